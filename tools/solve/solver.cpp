#include "solver.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "board/geometry.h"
#include "hash_table/hash_table.h"

namespace {

// The depth bound the engine gives its three-and-four search.
constexpr int ThreatDepthBound = 20;
// A four-only line never has more attacker moves than there are cells; the
// bound only guards the walk against a search that stops shrinking.
constexpr int MaxFourLineMoves = 200;
// Proofs one walk may run before it gives up.
constexpr int MaxWalkProofs = 20000;

// A move made to walk a line, unmade on every way out.
class TScopedMove {
 public:
  TScopedMove(TBoard& board, int side, int x, int y) : B(board), Side(side), X(x), Y(y) { B.Make(side, x, y); }
  ~TScopedMove() { B.Unmake(Side, X, Y); }
  TScopedMove(const TScopedMove&) = delete;
  TScopedMove& operator=(const TScopedMove&) = delete;

 private:
  TBoard& B;
  const int Side, X, Y;
};

int AttackerMoves(const std::vector<TLineMove>& line) {
  return int(std::count_if(line.begin(), line.end(), [](const TLineMove& m) { return m.Attacker; }));
}

std::vector<TLineCell> CellsOf(const TStoneList& list) {
  std::vector<TLineCell> cells;
  for (const TStone* s : list) cells.push_back({s->X, s->Y});
  return cells;
}

// The four-only line: at every attacker turn the four-only search names the
// move, which leaves the defender one cell to block (two or more cells: a
// win next move); the line ends with the five. Every step is checked on the
// board, so a search that named a move that is no four ends the line with
// no result.
bool FourLine(TBoard& b, int attacker, std::vector<TLineMove>& line) {
  const int a = attacker - 1, d = 2 - attacker, defender = 3 - attacker;
  line.clear();
  std::vector<TLineMove> made;  // the moves to take back, in order
  bool ok = false;
  for (int step = 0; step < MaxFourLineMoves; ++step) {
    if (!b.ThreatCells[a][TL_FIVE].empty()) {
      const TStone& f = *b.ThreatCells[a][TL_FIVE][0];
      line.push_back({f.X, f.Y, true, {}});
      ok = true;
      break;
    }
    int x = -1, y = -1, rootCount = 0, depth = 0;
    int32_t winNode = 0;
    CellMask found, replies;
    b.TssPool.NodeCount = 0;
    // An open-four cell wins at once, when the defender has no five cell
    // or it is that five cell. The four-only search starts from four cells
    // only: the engine's move generator settles open fours before it.
    const TStoneList& defenderFives = b.ThreatCells[d][TL_FIVE];
    const TStone* openFour = nullptr;
    for (const TStone* c : b.ThreatCells[a][TL_OPEN_FOUR])
      if (defenderFives.empty() || (defenderFives.size() == 1 && defenderFives[0] == c)) {
        openFour = c;
        break;
      }
    if (openFour) {
      x = openFour->X;
      y = openFour->Y;
    } else if (!b.FindFourWin(nullptr, attacker, x, y, found, replies, b.TssPool, b.TssRoots, rootCount, false,
                              winNode, depth)) {
      break;
    }
    if (x < 0 || x >= BoardSize || y < 0 || y >= BoardSize || b.Cells[x][y].Side != 0) break;
    b.Make(attacker, x, y);
    made.push_back({x, y, true, {}});
    const TStoneList& fives = b.ThreatCells[a][TL_FIVE];
    if (!b.ThreatCells[d][TL_FIVE].empty() || fives.empty()) break;
    const TLineCell reply{fives[0]->X, fives[0]->Y};
    line.push_back({x, y, true, CellsOf(fives)});
    line.push_back({reply.X, reply.Y, false, {}});
    b.Make(defender, reply.X, reply.Y);
    made.push_back({reply.X, reply.Y, false, {}});
  }
  for (auto m = made.rbegin(); m != made.rend(); ++m) b.Unmake(m->Attacker ? attacker : defender, m->X, m->Y);
  if (!ok) line.clear();
  return ok;
}

// The three-and-four line: a walk over the threat tree the prover confirmed.
// At an attacker node the move is the node's; against it every defence point
// of the threat is played and the first child the prover confirms there is
// walked on, as the proof itself does. The line follows the defence whose
// continuation is longest.
class TThreatWalk {
 public:
  TThreatWalk(TBoard& board, int attacker, double deadline, double proofDays)
      : B(board), Attacker(attacker), Defender(3 - attacker), A(attacker - 1), D(2 - attacker),
        Deadline(deadline), ProofDays(proofDays) {}

  // The prover's verdict on node at level, in the current position.
  bool Prove(int32_t node, int level) {
    const double now = ClockDays();
    if (now > Deadline || ++Proofs > MaxWalkProofs) {
      Stopped = true;
      return false;
    }
    B.VerifyPool.NodeCount = 0;
    int limit = ThreatDepthBound;
    int32_t winNode = 0;
    Cells.clear();
    return B.ProveThreat(node, limit, winNode, level, Attacker, Cells, false, std::min(now + ProofDays, Deadline));
  }

  // The line from node on, which the prover confirmed at this level.
  bool Walk(int32_t node, int level, std::vector<TLineMove>& line) {
    const ThreatNode tn = B.TssPool.Nodes[node];
    const int x = ThreatX(tn), y = ThreatY(tn);
    const TStone& cell = B.Cells[x][y];
    if (cell.Side != 0) return false;
    // The move completes five.
    if (cell.BestLevel[A] == TL_FIVE) {
      line = {{x, y, true, {}}};
      return true;
    }
    // The defence points are the key squares of the threat before the move.
    const uint32_t keys = cell.Keys(ThreatDir(tn), A);
    const TScopedMove move(B, Attacker, x, y);
    if (!B.ThreatCells[D][TL_FIVE].empty()) return false;
    const TStoneList& fives = B.ThreatCells[A][TL_FIVE];
    if (fives.size() >= 2) {
      // A double or open four: the defender blocks one cell, the other wins.
      const std::vector<TLineCell> both = CellsOf(fives);
      line = {{x, y, true, both}, {both[0].X, both[0].Y, false, {}}, {both[1].X, both[1].Y, true, {}}};
      return true;
    }
    std::vector<TLineCell> points;
    for (int slot = 0; slot < 3 && PackedHas(keys, slot); ++slot) {
      const TLineCell p{PackedX(keys, slot), PackedY(keys, slot)};
      if (B.Cells[p.X][p.Y].Side != 0) return false;
      points.push_back(p);
    }
    if (points.empty()) return false;
    std::vector<TLineMove> longest;
    TLineCell longestPoint{};
    for (const TLineCell& p : points) {
      const TScopedMove reply(B, Defender, p.X, p.Y);
      std::vector<TLineMove> branch;
      bool found = false;
      for (int32_t c = tn.FirstChild; c != 0 && !found; c = B.TssPool.Nodes[c].NextSibling)
        if (Prove(c, level + 1)) found = Walk(c, level + 1, branch);
      if (!found) return false;
      if (longest.empty() || AttackerMoves(branch) > AttackerMoves(longest)) {
        longest = std::move(branch);
        longestPoint = p;
      }
    }
    line.clear();
    line.push_back({x, y, true, points});
    line.push_back({longestPoint.X, longestPoint.Y, false, {}});
    line.insert(line.end(), longest.begin(), longest.end());
    return true;
  }

  bool Stopped = false;

 private:
  TBoard& B;
  const int Attacker, Defender, A, D;
  const double Deadline, ProofDays;
  int Proofs = 0;
  TStoneList Cells;
};

// After a confirmed three-and-four win with first move (x, y): the root of the
// proven tree is a first-level node, or the top of a joined chain, on that
// cell; the first one the prover confirms again is walked.
bool ThreatLine(TBoard& b, int attacker, int x, int y, double budgetMs, std::vector<TLineMove>& line) {
  const double proofDays = MsToDays(budgetMs / 5);
  TThreatWalk walk(b, attacker, ClockDays() + MsToDays(std::max(budgetMs / 2, 100.0)), proofDays);
  const TTSS_BUF& pool = b.TssPool;
  for (int32_t n = 1; n <= pool.NodeCount && !walk.Stopped; ++n) {
    const ThreatNode& tn = pool.Nodes[n];
    if (tn.Parent != 0 || !(tn.Flags & WinPath) || ThreatX(tn) != x || ThreatY(tn) != y) continue;
    if (walk.Prove(n, 0) && walk.Walk(n, 0, line)) return true;
  }
  line.clear();
  return false;
}

void PlacePosition(TBoard& b, const TSolvePosition& position) {
  b.NewGame();
  for (const TPlacedStone& s : position.Stones) b.PlaceStone(s.Side, s.X, s.Y);
  b.TssPool.NodeCount = 0;
  b.VerifyPool.NodeCount = 0;
}

const char* KindName(TWinKind kind) {
  return kind == TWinKind::Fours ? "fours" : kind == TWinKind::Threes ? "threes" : "none";
}

}  // namespace

std::string TSideSolution::Text() const {
  switch (Kind) {
    case TWinKind::Fours: return "win by fours in " + std::to_string(Length);
    case TWinKind::Threes: return "win by threes and fours in " + std::to_string(Length);
    case TWinKind::None: break;
  }
  return "no forced win found within the budget";
}

void SolverStartup() {
  ClockStartup();
  GeometryStartup();
  HashTableStartup();
  BoardStartup();
}

TSideSolution SolveSide(const TSolvePosition& position, int attacker, double budgetMs) {
  TBoard& b = *Board;
  PlacePosition(b, position);
  TSideSolution s;
  s.ToMove = attacker == SideOwn ? position.ToMove : position.OtherColour();
  const double t0 = ClockDays();
  const int a = attacker - 1, d = 2 - attacker;
  auto finish = [&](TWinKind kind, std::vector<TLineMove> line) {
    s.Kind = kind;
    s.Line = std::move(line);
    s.Length = AttackerMoves(s.Line);
    s.Ms = (ClockDays() - t0) * 86400000.0;
    return s;
  };
  // A five cell of the attacker: the win is one move.
  if (!b.ThreatCells[a][TL_FIVE].empty()) {
    const TStone& f = *b.ThreatCells[a][TL_FIVE][0];
    return finish(TWinKind::Fours, {{f.X, f.Y, true, {}}});
  }
  // Two five cells of the defender: one block cannot stop both.
  if (b.ThreatCells[d][TL_FIVE].size() >= 2) return finish(TWinKind::None, {});
  // Fours only; the search respects a defender five cell (only a four that
  // blocks it counts).
  std::vector<TLineMove> line;
  if (FourLine(b, attacker, line)) return finish(TWinKind::Fours, line);
  // Threes and fours, each candidate win confirmed by the prover.
  int depth = ThreatDepthBound, x = -1, y = -1;
  bool found = false;
  CellMask attackMask, replyMask;
  if (b.FindThreatWin(depth, attacker, x, y, attackMask, replyMask, found, 2, budgetMs) &&
      ThreatLine(b, attacker, x, y, budgetMs, line))
    return finish(TWinKind::Threes, line);
  return finish(TWinKind::None, {});
}

TSolveReport SolvePosition(const TSolvePosition& position, const TSolveSettings& settings) {
  TSolveReport report;
  report.Mover = SolveSide(position, SideOwn, settings.Ms);
  if (settings.Both) report.Other = SolveSide(position, SideOpponent, settings.Ms);
  return report;
}

// ---- Reports ----

void to_json(nlohmann::ordered_json& j, const TLineMove& m) {
  j = nlohmann::ordered_json{{"x", m.X}, {"y", m.Y}, {"side", m.Attacker ? "attacker" : "defender"}};
  if (m.Attacker) {
    nlohmann::ordered_json cells = nlohmann::ordered_json::array();
    for (const TLineCell& c : m.Defences) cells.push_back({c.X, c.Y});
    j["defences"] = cells;
  }
}

void to_json(nlohmann::ordered_json& j, const TSideSolution& s) {
  j = nlohmann::ordered_json{{"toMove", s.ToMove.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s.ToMove)},
                     {"verdict", KindName(s.Kind)},
                     {"length", s.Length},
                     {"text", s.Text()},
                     {"line", s.Line},
                     {"ms", int64_t(s.Ms + 0.5)}};
}

namespace {

std::string SideText(const TSideSolution& s) {
  std::string out = s.Text() + "\n";
  for (const TLineMove& m : s.Line) {
    out += (m.Attacker ? "attacker " : "defender ") + std::to_string(m.X) + "," + std::to_string(m.Y);
    if (!m.Defences.empty()) {
      out += " defences";
      for (const TLineCell& c : m.Defences) out += " " + std::to_string(c.X) + "," + std::to_string(c.Y);
    }
    out += "\n";
  }
  return out;
}

}  // namespace

std::string ReportText(const TSolveReport& report) {
  std::string out = SideText(report.Mover);
  if (report.Other) out += "other side: " + SideText(*report.Other);
  return out;
}

std::string ReportJson(const TSolveReport& report) {
  nlohmann::ordered_json j = report.Mover;
  if (report.Other) j["other"] = *report.Other;
  return j.dump() + "\n";
}

int RunSolve(const TSolveSettings& settings, const std::string& input, std::string& out, std::string& err) {
  TSolvePosition position;
  std::string why;
  if (!ReadSolvePosition(input, settings.Format, settings.ToMove, position, why)) {
    err = "kavrin-solve: " + why + "\n";
    return 2;
  }
  const TSolveReport report = SolvePosition(position, settings);
  out = settings.Json ? ReportJson(report) : ReportText(report);
  return 0;
}
