#include "web_analysis.h"

#include <algorithm>
#include <sstream>

#include "game_rules.h"
#include "lib/proven.h"

namespace kavrin::web {

using manager::MatchBoardSize;
using manager::ParseMove;

namespace {

const char* ColourWord(int colour) { return colour == 1 ? "black" : "white"; }
const char* ColourTitle(int colour) { return colour == 1 ? "Black" : "White"; }

bool ReadPoint(const std::string& token, TPoint& point) {
  return ParseMove(token, point.X, point.Y) && point.X >= 0 && point.Y >= 0 && point.X < MatchBoardSize &&
         point.Y < MatchBoardSize;
}

bool ReadNumber(const std::string& token, long long& value) {
  if (token.empty()) return false;
  size_t used = 0;
  try {
    value = std::stoll(token, &used);
  } catch (...) {
    return false;
  }
  return used == token.size();
}

// "REALTIME POS x,y" and its kin.
bool ReadRealtime(const std::string& text, TAnalysis& analysis) {
  std::istringstream in(text);
  std::string lead, kind, where, rest;
  TPoint point;
  if (!(in >> lead >> kind >> where) || lead != "REALTIME" || (in >> rest) || !ReadPoint(where, point)) return false;
  if (kind == "POS") {
    analysis.Searching = point;
  } else if (kind == "DONE") {
    if (analysis.Searching == point) analysis.Searching.reset();
  } else if (kind == "BEST") {
    analysis.Best = point;
  } else if (kind == "LOST") {
    if (std::find(analysis.Lost.begin(), analysis.Lost.end(), point) == analysis.Lost.end())
      analysis.Lost.push_back(point);
  } else {
    return false;
  }
  return true;
}

// "depth D ev E n N tm T [win fours|win threes] pv x,y ...": read whole
// into a copy, so that a malformed line changes nothing.
bool ReadIteration(const std::string& text, TAnalysis& analysis) {
  std::istringstream in(text);
  std::vector<std::string> tokens;
  for (std::string token; in >> token;) tokens.push_back(token);
  if (tokens.size() < 10) return false;
  long long depth, score, nodes, ms;
  if (tokens[0] != "depth" || !ReadNumber(tokens[1], depth) || tokens[2] != "ev" || !ReadNumber(tokens[3], score) ||
      tokens[4] != "n" || !ReadNumber(tokens[5], nodes) || tokens[6] != "tm" || !ReadNumber(tokens[7], ms))
    return false;
  size_t at = 8;
  std::string win;
  if (tokens[at] == "win") {
    if (at + 1 >= tokens.size() || (tokens[at + 1] != "fours" && tokens[at + 1] != "threes")) return false;
    win = tokens[at + 1];
    at += 2;
  }
  if (at >= tokens.size() || tokens[at] != "pv") return false;
  std::vector<TPoint> pv;
  for (++at; at < tokens.size(); ++at) {
    TPoint point;
    if (!ReadPoint(tokens[at], point)) return false;
    pv.push_back(point);
  }
  if (pv.empty()) return false;
  analysis.Depth = int(depth);
  analysis.Score = score;
  analysis.Nodes = nodes;
  analysis.Ms = ms;
  analysis.Pv = pv;
  analysis.Win = win;
  analysis.Proven = !win.empty() || IsProvenWin(score) ? "win" : IsProvenLoss(score) ? "loss" : "";
  analysis.ScoreText = !win.empty() ? std::string(ColourTitle(analysis.Side)) + " wins by force with " +
                                          (win == "fours" ? "fours" : "threes and fours")
                                    : ScoreText(score, analysis.Side);
  return true;
}

std::string StepSide(size_t index) { return index % 2 == 0 ? "attacker" : "defender"; }

}  // namespace

std::string ScoreText(long long score, int side) {
  const std::string me = ColourTitle(side), other = ColourTitle(3 - side);
  if (IsProvenWin(score)) return me + " wins by force";
  if (IsProvenLoss(score)) return other + " wins by force";
  const long long size = score < 0 ? -score : score;
  const std::string ahead = score > 0 ? me : other;
  const std::string words = size <= 200    ? "about even"
                            : size <= 2000 ? "somewhat better for " + ahead
                                           : "clearly better for " + ahead;
  return words + " (" + (score > 0 ? "+" : "") + std::to_string(score) + " for " + me + ")";
}

bool ReadThinkingLine(const std::string& text, TAnalysis& analysis) {
  if (text.rfind("REALTIME ", 0) == 0) return ReadRealtime(text, analysis);
  if (text.rfind("depth ", 0) == 0) return ReadIteration(text, analysis);
  return false;
}

void to_json(TJson& out, const TAnalysis& a) {
  out = TJson{{"kind", a.Kind},
              {"running", a.Running},
              {"ply", a.Ply},
              {"side", ColourWord(a.Side)},
              {"depth", OrNull(a.Depth)},
              {"score", OrNull(a.Score)},
              {"scoreText", a.ScoreText},
              {"nodes", OrNull(a.Nodes)},
              {"ms", OrNull(a.Ms)},
              {"searching", OrNull(a.Searching)},
              {"best", OrNull(a.Best)},
              {"lost", a.Lost},
              {"pv", a.Pv},
              {"proven", a.Proven.empty() ? TJson(nullptr) : TJson(a.Proven)},
              {"error", a.Error.empty() ? TJson(nullptr) : TJson(a.Error)}};
}

void to_json(TJson& out, const TSolutionStep& step) {
  out = TJson{{"x", step.X}, {"y", step.Y}, {"side", step.Side}};
  if (step.Side == "attacker") {
    TJson defences = TJson::array();
    for (const TPoint& d : step.Defences) defences.push_back({d.X, d.Y});
    out["defences"] = defences;
  }
}

void from_json(const TJson& in, TSolutionStep& step) {
  in.at("x").get_to(step.X);
  in.at("y").get_to(step.Y);
  in.at("side").get_to(step.Side);
  if (step.Side != "attacker" && step.Side != "defender") throw TBadRequest("a step's side is " + step.Side);
  step.Defences.clear();
  if (in.contains("defences"))
    for (const TJson& d : in.at("defences")) step.Defences.push_back({d.at(0).get<int>(), d.at(1).get<int>()});
}

void to_json(TJson& out, const TSolution& s) {
  out = TJson{{"running", s.Running},
              {"ply", s.Ply},
              {"side", ColourWord(s.Side)},
              {"verdict", s.Verdict.empty() ? TJson(nullptr) : TJson(s.Verdict)},
              {"text", s.Text},
              {"length", s.Length},
              {"ms", s.Ms},
              {"source", s.Source},
              {"line", s.Line},
              {"error", s.Error.empty() ? TJson(nullptr) : TJson(s.Error)}};
}

void ReadSolverAnswer(const std::string& line, TSolution& solution) {
  try {
    const TJson answer = TJson::parse(line);
    const std::string verdict = answer.at("verdict").get<std::string>();
    if (verdict != "fours" && verdict != "threes" && verdict != "none")
      throw TBadRequest("the solver's verdict is '" + verdict + "'");
    std::vector<TSolutionStep> steps = answer.at("line").get<std::vector<TSolutionStep>>();
    solution.Verdict = verdict;
    solution.Text = answer.at("text").get<std::string>();
    solution.Length = answer.value("length", 0);
    solution.Ms = answer.value("ms", 0LL);
    solution.Line = std::move(steps);
  } catch (const TJson::exception& e) {
    throw TBadRequest(std::string("the solver's answer cannot be read: ") + e.what());
  }
}

TSolution SolutionFromEngine(const TAnalysis& analysis) {
  TSolution solution;
  solution.Source = "engine";
  solution.Ply = analysis.Ply;
  solution.Side = analysis.Side;
  solution.Verdict = analysis.Win;
  solution.Length = int(analysis.Pv.size() + 1) / 2;
  solution.Ms = analysis.Ms.value_or(0);
  solution.Text = std::string(ColourTitle(analysis.Side)) + " wins by " +
                  (analysis.Win == "fours" ? "fours" : "threes and fours") + ": the engine's line";
  for (size_t i = 0; i < analysis.Pv.size(); ++i)
    solution.Line.push_back({analysis.Pv[i].X, analysis.Pv[i].Y, StepSide(i), {}});
  return solution;
}

}  // namespace kavrin::web
