/*
 * Reads the text of a thinking brain, the solver and the reviewer into the page's layers, and
 * writes those layers as JSON. ReadThinkingLine is called once per line on the same TAnalysis, so
 * its state builds up: Depth holds the last completed iteration, Progress a deeper one still
 * running, and each new line of either kind is weighed against the other. An analysis that carries
 * a Win becomes a TSolution through SolutionFromEngine, the same type ReadSolverAnswer fills from
 * the solver's JSON. ReadReviewResult turns scores to black's view on the way in. A thinking line
 * that does not fit gives false, while the JSON readers throw TBadRequest.
 */
#include "web_analysis.h"

#include <algorithm>
#include <limits>
#include <sstream>

#include "game_rules.h"
#include "lib/proven.h"

namespace kavrin::web {

using manager::MatchBoardSize;
using manager::ParseMove;

namespace {

// Colours are 1 for black and 2 for white; any value but 1 reads as white here.
const char* ColourWord(int colour) { return colour == 1 ? "black" : "white"; }
const char* ColourTitle(int colour) { return colour == 1 ? "Black" : "White"; }

// True only for a point on the board, so callers can store it without a range check of their own.
bool ReadPoint(const std::string& token, TPoint& point) {
  return ParseMove(token, point.X, point.Y) && point.X >= 0 && point.Y >= 0 && point.X < MatchBoardSize &&
         point.Y < MatchBoardSize;
}

// Takes the token only when stoll consumed all of it: "12x" stops after two of three characters
// and is refused. Text without a number and values beyond long long make stoll throw, which also
// ends as false. value may already be overwritten when the result is false.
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

// The words of a line, split at blanks.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// "REALTIME POS x,y" and its kin.
bool ReadRealtime(const std::string& text, TAnalysis& analysis) {
  std::istringstream in(text);
  std::string lead, kind, where, rest;
  TPoint point;
  // The read into rest must fail: a fourth word makes the line malformed. All checks come before
  // the first change to analysis.
  if (!(in >> lead >> kind >> where) || lead != "REALTIME" || (in >> rest) || !ReadPoint(where, point)) return false;
  if (kind == "POS") {
    analysis.Searching = point;
  } else if (kind == "DONE") {
    // Only the move now shown as searched is cleared, so a DONE for an earlier move does not wipe
    // out a newer POS.
    if (analysis.Searching == point) analysis.Searching.reset();
  } else if (kind == "BEST") {
    analysis.Best = point;
  } else if (kind == "LOST") {
    // A move reported lost again is kept once, in the order of first arrival.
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
  const std::vector<std::string> tokens = Words(text);
  // Eight words of fixed fields, "pv" and one point make ten, the shortest valid line. This check
  // also makes the fixed indexes below valid, tokens[8] included.
  if (tokens.size() < 10) return false;
  long long depth, score, nodes, ms;
  if (tokens[0] != "depth" || !ReadNumber(tokens[1], depth) || tokens[2] != "ev" || !ReadNumber(tokens[3], score) ||
      tokens[4] != "n" || !ReadNumber(tokens[5], nodes) || tokens[6] != "tm" || !ReadNumber(tokens[7], ms))
    return false;
  size_t at = 8;
  std::string win;
  if (tokens[at] == "win") {
    // The optional mark takes two words, so with it "pv" is expected at index 10 instead of 8. The
    // size is tested again before each further index, because ten words no longer guarantee a
    // point after "pv".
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
  // Progress survives only if it is deeper than the iteration just completed: with depth 9
  // running, a line for depth 8 leaves it and a line for depth 9 drops it.
  if (analysis.Progress && analysis.Progress->Depth <= depth) analysis.Progress.reset();
  analysis.Depth = int(depth);
  analysis.Score = score;
  analysis.Nodes = nodes;
  analysis.Ms = ms;
  analysis.Pv = pv;
  analysis.Win = win;
  // A win mark counts as proven whatever the score says; without one the score alone decides
  // between win, loss and nothing. The condition of the first choice is the whole "or" expression.
  analysis.Proven = !win.empty() || IsProvenWin(score) ? "win" : IsProvenLoss(score) ? "loss" : "";
  analysis.ScoreText = !win.empty() ? std::string(ColourTitle(analysis.Side)) + " wins by force with " +
                                          (win == "fours" ? "fours" : "threes and fours")
                                    : ScoreText(score, analysis.Side);
  return true;
}

// "searching depth D n N tm T": the iteration of depth D is running.
bool ReadProgress(const std::string& text, TAnalysis& analysis) {
  const std::vector<std::string> tokens = Words(text);
  long long depth, nodes, ms;
  // The word count is tested first, so the indexes after it are valid. The depth must fit an int
  // because it is narrowed when stored.
  if (tokens.size() != 7 || tokens[0] != "searching" || tokens[1] != "depth" || !ReadNumber(tokens[2], depth) ||
      tokens[3] != "n" || !ReadNumber(tokens[4], nodes) || tokens[5] != "tm" || !ReadNumber(tokens[6], ms) ||
      depth < 0 || depth > std::numeric_limits<int>::max() || nodes < 0 || ms < 0)
    return false;
  // Still true, since the line was well formed. With depth 8 completed, a late line for depth 8 is
  // dropped here and one for depth 9 goes on to be stored.
  if (analysis.Depth && depth <= *analysis.Depth) return true;
  analysis.Progress = TAnalysis::TProgress{int(depth), nodes, ms};
  return true;
}

// A winning line starts with the attacker's move and the sides alternate, so even indexes are the
// attacker's.
std::string StepSide(size_t index) { return index % 2 == 0 ? "attacker" : "defender"; }

}  // namespace

// Proven scores are worded first and without a number. Otherwise the size picks the words and the
// sign picks the side: -350 for side 1 gives "somewhat better for White (-350 for Black)". The
// other colour is 3 - side, which needs side to be 1 or 2. A zero score takes no plus sign and
// names no side as ahead.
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

// rfind with position 0 can match only at the start, so each test is a prefix test. The blank in
// the prefix keeps longer words such as "depths" out.
bool ReadThinkingLine(const std::string& text, TAnalysis& analysis) {
  if (text.rfind("REALTIME ", 0) == 0) return ReadRealtime(text, analysis);
  if (text.rfind("depth ", 0) == 0) return ReadIteration(text, analysis);
  if (text.rfind("searching ", 0) == 0) return ReadProgress(text, analysis);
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
  // The iteration in progress belongs to a brain still thinking only.
  out["progress"] = a.Running && a.Progress
                        ? TJson{{"depth", a.Progress->Depth}, {"nodes", a.Progress->Nodes}, {"ms", a.Progress->Ms}}
                        : TJson(nullptr);
  // Measured when the JSON is written, on the steady clock, so a change of the system time does
  // not disturb it. The field is absent once the thinking has stopped.
  if (a.Running)
    out["elapsedMs"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - a.Began)
                           .count();
}

// The replies are written as [x, y] pairs, the form from_json reads back, and only for attacker
// steps; a defender step has neither field.
void to_json(TJson& out, const TSolutionStep& step) {
  out = TJson{{"x", step.X}, {"y", step.Y}, {"side", step.Side}};
  if (step.Side == "attacker") {
    TJson defences = TJson::array();
    for (const TPoint& d : step.Defences) defences.push_back({d.X, d.Y});
    out["defences"] = defences;
    TJson fours = TJson::array();
    for (const TPoint& d : step.CounterFours) fours.push_back({d.X, d.Y});
    out["counterFours"] = fours;
  }
}

// x, y and side are required, and a missing one throws a JSON exception. The two reply lists are
// optional and are cleared first, so a reused step keeps nothing of its former contents.
void from_json(const TJson& in, TSolutionStep& step) {
  in.at("x").get_to(step.X);
  in.at("y").get_to(step.Y);
  in.at("side").get_to(step.Side);
  if (step.Side != "attacker" && step.Side != "defender") throw TBadRequest("a step's side is " + step.Side);
  step.Defences.clear();
  if (in.contains("defences"))
    for (const TJson& d : in.at("defences")) step.Defences.push_back({d.at(0).get<int>(), d.at(1).get<int>()});
  step.CounterFours.clear();
  if (in.contains("counterFours"))
    for (const TJson& d : in.at("counterFours"))
      step.CounterFours.push_back({d.at(0).get<int>(), d.at(1).get<int>()});
}

void to_json(TJson& out, const TSolution& s) {
  // Empty strings go out as null. The proof's root is the position itself and no move, hence one
  // less than the tree's size: a proof with only a root gives 0.
  out = TJson{{"running", s.Running},
              {"ply", s.Ply},
              {"side", ColourWord(s.Side)},
              {"verdict", s.Verdict.empty() ? TJson(nullptr) : TJson(s.Verdict)},
              {"text", s.Text},
              {"length", s.Length},
              {"ms", s.Ms},
              {"source", s.Source},
              {"line", s.Line},
              {"error", s.Error.empty() ? TJson(nullptr) : TJson(s.Error)},
              {"refused", s.Refused.empty() ? TJson(nullptr) : TJson(s.Refused)},
              {"proofMoves", s.Proof.Size() - 1}};
  if (!s.OtherVerdict.empty())
    out["other"] = TJson{{"verdict", s.OtherVerdict}, {"text", s.OtherText}, {"first", OrNull(s.OtherFirst)}};
}

void ReadSolverAnswer(const std::string& line, TSolution& solution) {
  try {
    const TJson answer = TJson::parse(line);
    const std::string verdict = answer.at("verdict").get<std::string>();
    if (verdict != "fours" && verdict != "threes" && verdict != "none")
      throw TBadRequest("the solver's verdict is '" + verdict + "'");
    // Verdict and steps are read into locals first, so a bad verdict or a malformed step throws
    // before solution is touched.
    std::vector<TSolutionStep> steps = answer.at("line").get<std::vector<TSolutionStep>>();
    solution.Verdict = verdict;
    solution.Text = answer.at("text").get<std::string>();
    // A missing length or ms falls back to 0, but one of the wrong type still throws and is
    // reported below.
    solution.Length = answer.value("length", 0);
    solution.Ms = answer.value("ms", 0LL);
    solution.Line = std::move(steps);
    if (answer.contains("other")) {
      const TJson& other = answer.at("other");
      solution.OtherVerdict = other.at("verdict").get<std::string>();
      solution.OtherText = other.at("text").get<std::string>();
      const TJson& line = other.at("line");
      // An empty line means the other side has no first move to show; OtherFirst is then left
      // alone.
      if (!line.empty()) solution.OtherFirst = TPoint{line[0].at("x").get<int>(), line[0].at("y").get<int>()};
    }
  } catch (const TJson::exception& e) {
    throw TBadRequest(std::string("the solver's answer cannot be read: ") + e.what());
  }
}

void to_json(TJson& out, const TReview& r) {
  TJson points = TJson::array(), marks = TJson::array();
  for (const TReviewPoint& p : r.Points)
    points.push_back({{"ply", p.Ply}, {"score", OrNull(p.Score)}, {"proven", p.Proven.empty() ? TJson(nullptr) : TJson(p.Proven)}});
  for (const TReviewMark& m : r.Marks)
    marks.push_back({{"ply", m.Ply}, {"move", m.Move}, {"colour", m.Colour}, {"kind", m.Kind}, {"text", m.Text},
                     {"fromPly", m.FromPly}, {"line", m.Line}});
  out = TJson{{"running", r.Running}, {"done", r.Done},   {"total", r.Total}, {"line", r.Line},
              {"points", points},     {"marks", marks},   {"error", r.Error.empty() ? TJson(nullptr) : TJson(r.Error)}};
}

void ReadReviewResult(const std::string& line, TReview& review) {
  try {
    const TJson result = TJson::parse(line);
    const TJson& games = result.at("games");
    if (games.size() != 1) throw TBadRequest("the review holds " + std::to_string(games.size()) + " games, not one");
    const TJson& game = games[0];
    // Points and marks are collected in locals and moved into review only at the end, so a result
    // that fails halfway leaves the review as it was.
    std::vector<TReviewPoint> points;
    for (const TJson& p : game.at("positions")) {
      TReviewPoint point;
      point.Ply = p.at("ply").get<int>();
      const bool black = p.at("toMove").get<std::string>() == "black";
      const TJson& engine = p.at("engine");
      // The engine entry may be null or lack an integer score; the point is still added, with
      // Score left empty, so its ply is not lost.
      if (!engine.is_null() && engine.contains("score") && engine.at("score").is_number_integer()) {
        const long long score = engine.at("score").get<long long>();
        // Scores arrive from the view of the side to move: 300 with white to move is stored as
        // -300.
        point.Score = black ? score : -score;
      }
      if (!engine.is_null() && engine.value("proven", TJson()).is_string()) {
        const bool win = engine.at("proven").get<std::string>() == "win";
        // The winner is black when black to move wins or white to move loses, which is when the
        // two flags are equal. With white to move and "loss", both are false, so black.
        point.Proven = win == black ? "black" : "white";
      }
      points.push_back(point);
    }
    std::vector<TReviewMark> marks;
    for (const TJson& m : game.at("marks")) {
      TReviewMark mark;
      mark.Ply = m.at("ply").get<int>();
      mark.Move = m.at("move").get<int>();
      mark.FromPly = m.at("fromPly").get<int>();
      mark.Colour = m.at("colour").get<std::string>();
      mark.Kind = m.at("kind").get<std::string>();
      mark.Text = m.at("text").get<std::string>();
      for (const TJson& c : m.at("line")) mark.Line.push_back({c.at(0).get<int>(), c.at(1).get<int>()});
      marks.push_back(mark);
    }
    review.Points = std::move(points);
    review.Marks = std::move(marks);
  } catch (const TJson::exception& e) {
    throw TBadRequest(std::string("the review's result cannot be read: ") + e.what());
  }
}

// Expects an analysis whose Win is set, since Win becomes the verdict and any value but "fours" is
// worded as threes and fours.
TSolution SolutionFromEngine(const TAnalysis& analysis) {
  TSolution solution;
  solution.Source = "engine";
  solution.Ply = analysis.Ply;
  solution.Side = analysis.Side;
  solution.Verdict = analysis.Win;
  // Counts the attacker's moves, every second one starting with the first: a line of 5 moves gives
  // 3, a line of 4 gives 2.
  solution.Length = int(analysis.Pv.size() + 1) / 2;
  solution.Ms = analysis.Ms.value_or(0);
  solution.Text = std::string(ColourTitle(analysis.Side)) + " wins by " +
                  (analysis.Win == "fours" ? "fours" : "threes and fours") + ": the engine's line";
  // The engine's line names no covered replies, so both reply lists stay empty.
  for (size_t i = 0; i < analysis.Pv.size(); ++i)
    solution.Line.push_back({analysis.Pv[i].X, analysis.Pv[i].Y, StepSide(i), {}, {}});
  return solution;
}

}  // namespace kavrin::web
