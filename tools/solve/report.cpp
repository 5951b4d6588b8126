// The solver's reports: the plain text a person reads, the one-line JSON
// object a program reads, and the SGF tree of a proof, all written from the
// same records.

#include <nlohmann/json.hpp>

#include "solver.h"

namespace kavrin::solve {

namespace {

using TJson = nlohmann::ordered_json;

// Turns finished solve results into output strings; nothing here searches or changes a record.
// ReportText builds its lines through SideText, while ReportJson relies on the to_json overloads,
// which the JSON library finds by argument type and applies to nested records and vectors. Both
// show the single Line of a side. ProofSgf instead walks the whole Tree recursively, so its
// branches appear in neither of the other two reports.
const char* KindName(TWinKind kind) {
  switch (kind) {
    case TWinKind::Fours:
      return "fours";
    case TWinKind::Threes:
      return "threes";
    case TWinKind::Engine:
      return "engine";
    case TWinKind::Unwritten:
      return "unwritten";
    // Shares the final return, which also gives a value outside the enumerators a name.
    case TWinKind::None:
      break;
  }
  return "none";
}

TJson CellJson(const std::optional<TLineCell>& c) { return c ? TJson::array({c->X, c->Y}) : TJson(nullptr); }

// Starting from an explicit array makes an empty list come out as [] rather than null.
TJson CellsJson(const std::vector<TLineCell>& cells) {
  TJson j = TJson::array();
  for (const TLineCell& c : cells) j.push_back({c.X, c.Y});
  return j;
}

std::string CellText(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

}  // namespace

void to_json(TJson& j, const TLineMove& m) {
  j = TJson{{"x", m.X}, {"y", m.Y}, {"side", m.Attacker ? "attacker" : "defender"}};
  if (m.Attacker) {
    j["threat"] = m.Threat;
    j["defences"] = CellsJson(m.Defences);
    j["counterFours"] = CellsJson(m.CounterFours);
    // The key is left out when Proved is unset, so a reader can tell "not stated" from false.
    if (m.Proved) j["proved"] = *m.Proved;
  }
}

void to_json(TJson& j, const TFacing& f) {
  j = TJson{{"fiveCell", CellJson(f.FiveCell)},
            {"opponentWin", KindName(f.OpponentWin)},
            {"opponentLength", f.OpponentLength},
            {"opponentFirst", CellJson(f.OpponentFirst)},
            {"ownWinAnswers", f.OwnWinAnswers},
            {"text", f.Text()}};
}

// Empty strings become null, so these keys are present in every result. Ms is rounded to the
// nearest whole number: 12.6 gives 13.
void to_json(TJson& j, const TSideSolution& s) {
  j = TJson{{"toMove", s.ToMove.empty() ? TJson(nullptr) : TJson(s.ToMove)},
            {"verdict", KindName(s.Kind)},
            {"stage", s.Stage.empty() ? TJson(nullptr) : TJson(s.Stage)},
            {"length", s.Length},
            {"text", s.Text()},
            {"searched", s.Searched.empty() ? TJson(nullptr) : TJson(s.Searched)},
            {"line", s.Line},
            {"ms", int64_t(s.Ms + 0.5)},
            {"pnsNodes", s.PnsNodes}};
  // SolvePosition fills Faces for the mover only, so the object under "other" has no such key.
  if (s.Faces) j["faces"] = *s.Faces;
}

namespace {

std::string SideText(const TSideSolution& s) {
  std::string out = s.Text() + "\n";
  if (s.Faces) out += s.Faces->Text() + "\n";
  for (const TLineMove& m : s.Line) {
    out += (m.Attacker ? "attacker " : "defender ") + CellText(m.X, m.Y);
    if (m.Attacker && !m.Threat.empty()) out += " " + m.Threat;
    if (!m.Defences.empty()) {
      out += " defences";
      for (const TLineCell& c : m.Defences) out += " " + CellText(c.X, c.Y);
    }
    if (!m.CounterFours.empty()) {
      out += " counter-fours";
      for (const TLineCell& c : m.CounterFours) out += " " + CellText(c.X, c.Y);
    }
    if (m.Proved) out += *m.Proved ? " (a threat stage proves the rest)" : " (no threat stage proves the rest)";
    out += "\n";
  }
  return out;
}

std::string SgfText(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A bare ] would end the property value early, and a bare backslash would swallow the
    // character after it.
    if (c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Letters count from a, so (3, 15) gives "dp". The first letter is made a string because adding
// two chars would yield an integer.
std::string Point(int x, int y) { return std::string(1, char('a' + x)) + char('a' + y); }

// One move of the tree and everything below it: a sequence while a move has
// one reply, a variation for each reply otherwise.
void WriteMoves(const TProofMove& m, const std::string& attacker, const std::string& defender, std::string& out) {
  out += ";" + (m.Attacker ? attacker : defender) + "[" + Point(m.X, m.Y) + "]";
  if (m.Attacker && !m.Threat.empty()) out += "C[" + SgfText(m.Threat) + "]";
  if (!m.Attacker && m.CounterFour) out += "C[counter-four]";
  // A single reply continues the sequence without parentheses; a leaf falls through to the loop,
  // which then writes nothing.
  if (m.Next.size() == 1) {
    WriteMoves(m.Next[0], attacker, defender, out);
    return;
  }
  for (const TProofMove& reply : m.Next) {
    out += "(";
    WriteMoves(reply, attacker, defender, out);
    out += ")";
  }
}

}  // namespace

std::string ReportText(const TSolveReport& report) {
  std::string out = SideText(report.Mover);
  if (report.Other) out += "other side: " + SideText(*report.Other);
  return out;
}

std::string ReportJson(const TSolveReport& report) {
  TJson j = report.Mover;
  if (report.Other) j["other"] = *report.Other;
  return j.dump() + "\n";
}

std::string ProofSgf(const TSolvePosition& position, const TSideSolution& solution) {
  // Colours: the attacker's, when the position names them; else the
  // attacker plays black.
  const bool attackerWhite = solution.ToMove == "white";
  const int attackerSide = solution.Attacker;
  const std::string attacker = attackerWhite ? "W" : "B", defender = attackerWhite ? "B" : "W";
  std::string black, white;
  for (const TPlacedStone& s : position.Stones) {
    // With a black attacker, its stones give true != false and go to black; with a white one, true
    // != true sends them to white and the defender's to black.
    const bool isAttacker = s.Side == attackerSide;
    ((isAttacker != attackerWhite) ? black : white) += "[" + Point(s.X, s.Y) + "]";
  }
  std::string out = "(;FF[4]GM[4]SZ[20]PL[" + attacker + "]C[" + SgfText(solution.Text()) + "]";
  // Skipped when empty, since an SGF property needs at least one value.
  if (!black.empty()) out += "AB" + black;
  if (!white.empty()) out += "AW" + white;
  // Without a tree the result is still a complete game: the root with its stones and verdict.
  if (solution.Tree) WriteMoves(*solution.Tree, attacker, defender, out);
  return out + ")\n";
}

}  // namespace kavrin::solve
