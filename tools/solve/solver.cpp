#include "solver.h"

#include <algorithm>
#include <map>

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "board/geometry.h"
#include "hash_table/hash_table.h"

namespace kavrin::solve {

namespace {

// The depth bound the engine gives its three-and-four search.
constexpr int ThreatDepthBound = 20;
// A four-only line never has more attacker moves than there are cells; the
// bound only guards the walk against a search that stops shrinking.
constexpr int MaxFourLineMoves = 200;
// Proofs one walk may run before it gives up.
constexpr int MaxWalkProofs = 20000;
// Defender fours in a row against one threat that a walk follows; a threat
// met with more is given up (no line, so no win reported).
constexpr int MaxCounterFours = 8;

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
// no result. The searches grow their trees in pool with the roots given.
bool FourLine(TBoard& b, int attacker, TTSS_BUF& pool, TTSSRoot* roots, std::vector<TLineMove>& line) {
  const int a = attacker - 1, d = 2 - attacker, defender = 3 - attacker;
  line.clear();
  std::vector<TLineMove> made;  // the moves to take back, in order
  bool ok = false;
  for (int step = 0; step < MaxFourLineMoves; ++step) {
    if (!b.ThreatCells[a][TL_FIVE].empty()) {
      const TStone& f = *b.ThreatCells[a][TL_FIVE][0];
      line.push_back({f.X, f.Y, true, {}, {}});
      ok = true;
      break;
    }
    int x = -1, y = -1, rootCount = 0, depth = 0;
    int32_t winNode = 0;
    CellMask found, replies;
    pool.NodeCount = 0;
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
    } else if (!b.FindFourWin(nullptr, attacker, x, y, found, replies, pool, roots, rootCount, false, winNode, depth)) {
      break;
    }
    if (x < 0 || x >= BoardSize || y < 0 || y >= BoardSize || b.Cells[x][y].Side != 0) break;
    b.Make(attacker, x, y);
    made.push_back({x, y, true, {}, {}});
    const TStoneList& fives = b.ThreatCells[a][TL_FIVE];
    if (!b.ThreatCells[d][TL_FIVE].empty() || fives.empty()) break;
    const TLineCell reply{fives[0]->X, fives[0]->Y};
    line.push_back({x, y, true, CellsOf(fives), {}});
    line.push_back({reply.X, reply.Y, false, {}, {}});
    b.Make(defender, reply.X, reply.Y);
    made.push_back({reply.X, reply.Y, false, {}, {}});
  }
  for (auto m = made.rbegin(); m != made.rend(); ++m) b.Unmake(m->Attacker ? attacker : defender, m->X, m->Y);
  if (!ok) line.clear();
  return ok;
}

// The three-and-four line: a walk over the threat tree the prover confirmed.
// At an attacker node the move is the node's. Against a three the defender
// may play each defence point of the threat, and each four of its own that
// gains a tempo (the attacker blocks it, and the defender faces the same
// threat again); after a defence point the first child the prover confirms
// there is walked on, as the proof itself does. Where a move leaves the
// attacker a five cell the defender's only reply is to block it; when that
// block is no defence point the threat still stands with the attacker to
// move, and the four-only line goes on from there. Every branch must hold,
// and the line follows the one that holds out longest.
class TThreatWalk {
 public:
  TThreatWalk(TBoard& board, int attacker, double deadline, double proofDays)
      : B(board),
        Attacker(attacker),
        Defender(3 - attacker),
        A(attacker - 1),
        D(2 - attacker),
        Deadline(deadline),
        ProofDays(proofDays) {}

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
      line = {{x, y, true, {}, {}}};
      return true;
    }
    // The defence points are the key squares of the threat before the move.
    const uint32_t keys = cell.Keys(ThreatDir(tn), A);
    const TScopedMove move(B, Attacker, x, y);
    if (!B.ThreatCells[D][TL_FIVE].empty()) return false;
    std::vector<TLineCell> points;
    for (int slot = 0; slot < 3 && PackedHas(keys, slot); ++slot)
      points.push_back({PackedX(keys, slot), PackedY(keys, slot)});
    if (!B.ThreatCells[A][TL_FIVE].empty()) {
      line = {{x, y, true, CellsOf(B.ThreatCells[A][TL_FIVE]), {}}};
      return BlockFive(node, level, points, line);
    }
    if (points.empty()) return false;
    line = {{x, y, true, points, {}}};
    return Defend(node, level, points, 0, line);
  }

  bool Stopped = false;

 private:
  // The defender to move against the threat of node, whose defence points
  // are given, the attacker without a five cell; counters fours of the
  // defender's own played before. Appends the longest branch to line, and
  // to the attacker move at the end of line the defender fours walked.
  bool Defend(int32_t node, int level, const std::vector<TLineCell>& points, int counters,
              std::vector<TLineMove>& line) {
    for (const TLineCell& p : points)
      if (B.Cells[p.X][p.Y].Side != 0) return false;
    // The same position against the same threat is reached by fours played
    // in another order: walked once.
    const auto key = std::make_pair(B.PositionHash, node);
    if (auto known = Walked.find(key); known != Walked.end()) {
      line.back().CounterFours = known->second.first;
      line.insert(line.end(), known->second.second.begin(), known->second.second.end());
      return true;
    }
    std::vector<TLineMove> longest;
    auto keep = [&](std::vector<TLineMove>& branch) {
      if (longest.empty() || AttackerMoves(branch) > AttackerMoves(longest)) longest = std::move(branch);
    };
    // Each defence point, answered by the first child the prover confirms.
    for (const TLineCell& p : points) {
      const TScopedMove reply(B, Defender, p.X, p.Y);
      std::vector<TLineMove> branch{{p.X, p.Y, false, {}, {}}};
      if (!Continue(node, level, branch)) return false;
      keep(branch);
    }
    // Against a three, each four of the defender that is not a defence point:
    // the attacker blocks its five cell, and the threat stands again.
    std::vector<TLineCell> counterFours;
    if (points.size() > 1)
      for (const TStone* g : B.ThreatCells[D][TL_FOUR])
        if (std::none_of(points.begin(), points.end(), [&](const TLineCell& p) { return p.X == g->X && p.Y == g->Y; }))
          counterFours.push_back({g->X, g->Y});
    if (!counterFours.empty() && counters >= MaxCounterFours) return false;
    for (const TLineCell& g : counterFours) {
      const TScopedMove four(B, Defender, g.X, g.Y);
      if (B.ThreatCells[D][TL_FIVE].size() != 1) return false;
      const TLineCell f{B.ThreatCells[D][TL_FIVE][0]->X, B.ThreatCells[D][TL_FIVE][0]->Y};
      const TScopedMove block(B, Attacker, f.X, f.Y);
      std::vector<TLineMove> branch{{g.X, g.Y, false, {}, {}}};
      if (B.ThreatCells[A][TL_FIVE].empty()) {
        branch.push_back({f.X, f.Y, true, points, {}});
        if (!Defend(node, level, points, counters + 1, branch)) return false;
      } else {
        // The block is a four of the attacker's own.
        branch.push_back({f.X, f.Y, true, CellsOf(B.ThreatCells[A][TL_FIVE]), {}});
        if (!BlockFive(node, level, points, branch)) return false;
      }
      keep(branch);
    }
    Walked[key] = {counterFours, longest};
    line.back().CounterFours = counterFours;
    line.insert(line.end(), longest.begin(), longest.end());
    return true;
  }

  // The defender to move while the attacker has a five cell: it must block
  // (two cells cannot be blocked). A block on a defence point is answered as
  // the proof answers that point; any other block leaves the threat of node
  // standing with the attacker to move: the four-only line goes on, or else
  // a continuation of the threat that the prover confirms there.
  bool BlockFive(int32_t node, int level, const std::vector<TLineCell>& points, std::vector<TLineMove>& line) {
    if (!B.ThreatCells[D][TL_FIVE].empty()) return false;
    const std::vector<TLineCell> fives = CellsOf(B.ThreatCells[A][TL_FIVE]);
    if (fives.size() >= 2) {
      line.push_back({fives[0].X, fives[0].Y, false, {}, {}});
      line.push_back({fives[1].X, fives[1].Y, true, {}, {}});
      return true;
    }
    const TLineCell f = fives[0];
    const TScopedMove reply(B, Defender, f.X, f.Y);
    line.push_back({f.X, f.Y, false, {}, {}});
    if (std::any_of(points.begin(), points.end(), [&](const TLineCell& p) { return p.X == f.X && p.Y == f.Y; }))
      return Continue(node, level, line);
    // The threat tree being walked lives in TssPool; the four-only search
    // grows its trees in the prover's pool, which no proof holds between
    // two proofs of the walk.
    std::vector<TLineMove> rest;
    if (FourLine(B, Attacker, B.VerifyPool, B.VerifyRoots[0], rest)) {
      line.insert(line.end(), rest.begin(), rest.end());
      return true;
    }
    // No fours win: the threat's own continuations, with the block standing
    // where a defence point would.
    return Continue(node, level, line);
  }

  // After the defender's reply to node: the first child the prover confirms
  // here, walked on; appended to line.
  bool Continue(int32_t node, int level, std::vector<TLineMove>& line) {
    for (int32_t c = B.TssPool.Nodes[node].FirstChild; c != 0; c = B.TssPool.Nodes[c].NextSibling) {
      std::vector<TLineMove> rest;
      if (Prove(c, level + 1) && Walk(c, level + 1, rest)) {
        line.insert(line.end(), rest.begin(), rest.end());
        return true;
      }
      if (Stopped) return false;
    }
    return false;
  }

  TBoard& B;
  const int Attacker, Defender, A, D;
  const double Deadline, ProofDays;
  int Proofs = 0;
  TStoneList Cells;
  // Positions against a threat node already walked: the defender fours
  // listed there and the longest branch.
  std::map<std::pair<uint64_t, int32_t>, std::pair<std::vector<TLineCell>, std::vector<TLineMove>>> Walked;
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

}  // namespace

std::string TSideSolution::Text() const {
  switch (Kind) {
    case TWinKind::Fours:
      return "win by fours in " + std::to_string(Length);
    case TWinKind::Threes:
      return "win by threes and fours in " + std::to_string(Length);
    case TWinKind::None:
      break;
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
    return finish(TWinKind::Fours, {{f.X, f.Y, true, {}, {}}});
  }
  // Two five cells of the defender: one block cannot stop both.
  if (b.ThreatCells[d][TL_FIVE].size() >= 2) return finish(TWinKind::None, {});
  // Fours only; the search respects a defender five cell (only a four that
  // blocks it counts).
  std::vector<TLineMove> line;
  if (FourLine(b, attacker, b.TssPool, b.TssRoots, line)) return finish(TWinKind::Fours, line);
  // Threes and fours, each candidate win confirmed by the prover.
  int depth = ThreatDepthBound, x = -1, y = -1;
  bool found = false;
  CellMask attackMask, replyMask;
  if (b.FindThreatWin(depth, attacker, x, y, attackMask, replyMask, found, 2, budgetMs)) {
    if (ThreatLine(b, attacker, x, y, budgetMs, line)) return finish(TWinKind::Threes, line);
    s.UnwalkedWin = true;
  }
  return finish(TWinKind::None, {});
}

TSolveReport SolvePosition(const TSolvePosition& position, const TSolveSettings& settings) {
  TSolveReport report;
  report.Mover = SolveSide(position, SideOwn, settings.Ms);
  if (settings.Both) report.Other = SolveSide(position, SideOpponent, settings.Ms);
  return report;
}

int RunSolve(const TSolveSettings& settings, const std::string& input, std::string& out, std::string& err) {
  TSolvePosition position;
  std::string why;
  if (!ReadSolvePosition(input, settings.Format, settings.ToMove, position, why)) {
    err = "kavrin-solve: " + why + "\n";
    return 2;
  }
  if (settings.Threats) {
    out = ThreatsJson(PositionThreats(position));
    return 0;
  }
  const TSolveReport report = SolvePosition(position, settings);
  out = settings.Json ? ReportJson(report) : ReportText(report);
  return 0;
}

}  // namespace kavrin::solve
