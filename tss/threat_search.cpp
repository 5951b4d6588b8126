// The three-and-four driver: a forced win by continuous threes and fours for
// one side. Every first-level threat is expanded on its own and each candidate
// win is confirmed by the threat-sequence prover; then, while time allows,
// combination passes join sequences that do not win alone. The budget is
// spent as: each first-level threat grows its tree within its share of the
// time and of the pool left (so that one tree that grows without end cannot
// starve the threats after it), no combination pass starts after half of the
// budget, a pass is abandoned when a failed proof finds the whole budget
// spent, and each proof gets a fifth of it for its counter-four checks.

#include "HighPerformance/clock.h"
#include "board/board.h"

bool TBoard::ExpandRoot(TTSSRoot& root, int limit, int side) {
  root.AttackCells.Clear();
  root.ReplyCells.Clear();
  return ExpandThreat(root.Node, 0, limit, side, root.AttackCells, root.ReplyCells, TssPool);
}

namespace {

// Arms the expansion's deadline for one FindThreatWin call and disarms it on
// every way out, so that expansions started by anything else run unbounded.
class TThreatDeadline {
 public:
  TThreatDeadline(TBoard& board, double deadline) : Board(board) {
    Board.ThreatDeadline = deadline;
    Board.ThreatTimeUp = false;
  }
  ~TThreatDeadline() {
    Board.ThreatDeadline = NoThreatDeadline;
    Board.ThreatNodeLimit = TTSS_BUF::Capacity;
    Board.ThreatTimeUp = false;
  }

 private:
  TBoard& Board;
};

void OrRootMasks(const TTSSRoot& root, CellMask& attackMask, CellMask& replyMask) {
  attackMask.OrWith(root.AttackCells);
  replyMask.OrWith(root.ReplyCells);
}

// A budget of an hour or more is that of a search without a clock: a
// fixed-depth search lifts the turn's NodeThreatMs to a day (the node's
// search gets that or what is left of the day-long turn), the benchmarks'
// signatures pass more. Such a search never cuts a tree, and its roots get no
// shares, so that its results cannot depend on the speed of the machine.
constexpr double UntimedBudgetMs = 3600000.0;

// Arms the expansion's deadline and node limit for the next of rootsLeft
// roots of a timed first pass: an equal part of the time left until end and
// of the pool's free nodes, so that what a root leaves unused is shared by
// the roots after it, and the last one gets all that is left.
void ArmRootShare(TBoard& b, double end, int rootsLeft) {
  const double now = ClockDays();
  const int32_t used = b.TssPool.NodeCount;
  b.ThreatDeadline = now + (end - now) / rootsLeft;
  b.ThreatNodeLimit = used + (TTSS_BUF::Capacity - used) / rootsLeft;
  b.ThreatTimeUp = false;
}

}  // namespace

bool TBoard::FindThreatWin(int& depth, int side, int& x, int& y, CellMask& attackMask, CellMask& replyMask,
                           bool& found, int passes, double budgetMs) {
  // 1. No win yet, and empty result masks.
  bool win = false;
  int pass = 0;
  const int si = side - 1;
  attackMask.Clear();
  replyMask.Clear();

  // 2. Nothing to start from.
  if (ThreatCells[si][TL_FOUR].empty() && ThreatCells[si][TL_THREE].empty()) return false;

  // 3. A fresh pool, and the start time of the budget.
  found = false;
  TssPool.NodeCount = 0;
  int32_t prev = 0;
  int count = 0;
  const double t0 = ClockDays();

  // 4. Roots: the open-three cells, then the four cells.
  for (int level : {TL_THREE, TL_FOUR}) {
    for (TStone* cell : ThreatCells[si][level]) {
      if (count >= TssRootCount) break;
      int32_t node = 0;
      if (!AddThreatNode(TssPool, cell->X, cell->Y, si, 0, prev, node)) continue;
      prev = node;
      TTSSRoot& root = TssRoots[count];
      root.Node = node;
      root.Index = count;
      root.ResetComponents();
      root.AddComponent(count);
      // A root the first pass never reaches must not lend old masks.
      root.AttackCells.Clear();
      root.ReplyCells.Clear();
      ++count;
    }
  }

  // 5. No root fitted into the pool.
  if (count == 0) return false;

  // 6. The roots hang below the sentinel node; a depth bound of 20 and a
  //    fresh pool for the proofs.
  TssPool.Nodes[0].FirstChild = 1;
  depth = 20;
  VerifyPool.NodeCount = 0;

  // 7. Budget: a fifth for each proof, no pass after half, the whole at most.
  const double budget = MsToDays(budgetMs);
  const double tVerify = budget / 5;
  const double tEnd = t0 + budget;
  const double tHalf = t0 + budget / 2;
  const TThreatDeadline deadline(*this, tEnd);

  // 8. First pass: each root on its own. Expansions stop growing trees once
  //    the budget is spent, and no further root is started then. Under a
  //    clock each root's tree grows within its share only; a tree cut short
  //    is proven as far as it grew.
  const bool shared = budgetMs < UntimedBudgetMs;
  for (int r = 0; r < count; ++r) {
    if (r > 0 && ClockDays() > tEnd) break;
    if (shared) ArmRootShare(*this, tEnd, count - r);
    TTSSRoot& root = TssRoots[r];
    if (!ExpandRoot(root, depth, side)) continue;
    VerifyPool.NodeCount = 0;
    found = true;
    ProofCells[0].clear();
    int32_t winNode = 0;
    if (ProveThreat(root.Node, depth, winNode, 0, side, ProofCells[0], false, ClockDays() + tVerify)) {
      x = ThreatX(TssPool.Nodes[root.Node]);
      y = ThreatY(TssPool.Nodes[root.Node]);
      OrRootMasks(root, attackMask, replyMask);
      win = true;
      break;
    }
  }

  // 9. A single root won; otherwise every first-pass tree is the caller's area.
  if (win) return true;
  // The combination passes grow their trees against the whole budget.
  if (shared) {
    ThreatDeadline = tEnd;
    ThreatNodeLimit = TTSS_BUF::Capacity;
    ThreatTimeUp = false;
  }
  for (int r = 0; r < count; ++r) OrRootMasks(TssRoots[r], attackMask, replyMask);

  // 10. No pass allowed, or half of the budget gone.
  if (passes == 0 || ClockDays() > tHalf) return false;

  // 11. Each first-pass root is its own only component.
  for (int r = 0; r < count; ++r) {
    TssRoots[r].ResetComponents();
    TssRoots[r].AddComponent(r);
  }

  // 12. Combination passes. Roots appended during a pass are paired only in
  //     the next one.
  int total = count;
  int prevTotal = 0;
  int winRoot = 0;
  bool timedOut = false;
  while (!win && total > prevTotal && ClockDays() < tHalf && !timedOut && TssPool.NodeCount < TTSS_BUF::Capacity) {
    if (++pass > passes) break;
    const int prevStart = prevTotal;
    prevTotal = total;
    for (int i = 0; i <= prevTotal - 2; ++i) {
      const int jStart = i < prevStart ? prevStart : i + 1;
      const int oldTotal = total;
      if (JoinThreatRoots(depth, side, TssPool, TssRoots, total, i, jStart, prevTotal - 1)) {
        found = true;
        for (int k = oldTotal; k < total; ++k) {
          VerifyPool.NodeCount = 0;
          ProofCells[0].clear();
          int32_t winNode = 0;
          if (ProveThreat(TssRoots[k].Node, depth, winNode, 0, side, ProofCells[0], false, ClockDays() + tVerify)) {
            win = true;
            winRoot = k;
            x = ThreatX(TssPool.Nodes[TssRoots[k].Node]);
            y = ThreatY(TssPool.Nodes[TssRoots[k].Node]);
            OrRootMasks(TssRoots[i], attackMask, replyMask);
            break;
          }
          if (ClockDays() > tEnd) {
            timedOut = true;
            break;
          }
        }
      }
      // A pass without candidate wins would otherwise never look at the
      // clock; stop it, too, once the whole budget is spent.
      if (!win && ClockDays() > tEnd) timedOut = true;
      if (win || timedOut || TssPool.NodeCount >= TTSS_BUF::Capacity) break;
    }
  }

  // 13. The joined win's first move, or the area of the roots searched.
  if (win) {
    x = ThreatX(TssPool.Nodes[TssRoots[winRoot].Node]);
    y = ThreatY(TssPool.Nodes[TssRoots[winRoot].Node]);
  } else {
    const int masked = passes == 2 ? total : count;
    for (int r = 0; r < masked; ++r) OrRootMasks(TssRoots[r], attackMask, replyMask);
  }
  return win;
}
