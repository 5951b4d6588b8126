// The four-only threat-space search (VCF): a win by continuous fours for one
// side. Every four cell of the attacker is a root; each root's tree is grown
// with ExpandFour, then up to two combination passes join sequences that do
// not win alone. The depth bound shrinks with every win, so the shortest win
// found is the one reported. The clock is never read.

#include "tss/join_walk.h"

namespace {
constexpr int NoCell = 255;
}

bool TBoard::FindFourWin(TStoneList* lineList, int side, int& x, int& y, CellMask& foundCells, CellMask& replyCells,
                         TTSS_BUF& pool, TTSSRoot* roots, int& rootCount, bool record, int32_t& winNode,
                         int& depth) {
  // 1. and 2. Empty line and masks; no four cell, no search.
  if (lineList) lineList->clear();
  bool win = false;
  const int si = side - 1;
  foundCells.Clear();
  replyCells.Clear();
  const TStoneList& fours = ThreatCells[si][TL_FOUR];
  if (fours.empty()) return false;
  // 3. An open depth bound and no win node yet.
  depth = 100;
  winNode = 0;
  int32_t prev = 0;
  int n = 0;
  // 4. One root per four cell while the pool has room. The list is read
  //    before any move is made, since the expansions reorder it.
  const int capacity = RootTableCapacity(*this, roots);
  for (TStone* f : fours) {
    if (n >= capacity) break;
    int32_t node;
    if (!AddThreatNode(pool, f->X, f->Y, si, 0, prev, node)) continue;
    prev = node;
    roots[n].Node = node;
    roots[n].Index = n;
    ++n;
  }
  if (n == 0) return false;
  // 5. Every root is searched; a later root wins only with a smaller depth,
  //    so (x, y) and winNode describe the shortest win.
  for (int k = 0; k < n; ++k) {
    TTSSRoot& r = roots[k];
    r.AttackCells.Clear();
    r.ReplyCells.Clear();
    r.ResetComponents();
    r.AddComponent(k);
    if (ExpandFour(r.Node, lineList, 0, 0, NoCell, 0, pool, foundCells, r.ReplyCells, r.AttackCells, side, winNode,
                   depth)) {
      win = true;
      x = ThreatX(pool.Nodes[r.Node]);
      y = ThreatY(pool.Nodes[r.Node]);
    }
    foundCells.OrWith(r.AttackCells);
    replyCells.OrWith(r.ReplyCells);
  }
  // 6. A win of a single root.
  if (win) {
    rootCount = n;
    if (record && side == SideOwn) {
      WinLineNode = winNode;
      StoreWinLine();
      if (!ForcedWinMoves.empty()) ForcedWinMoves.erase(ForcedWinMoves.begin());  // played now
    }
    return true;
  }
  // 7. Combination passes; roots appended in a pass are paired in the next.
  int total = n, prevTotal = 0, pass = 0;
  int winRoot = 0;
  while (!win && total > prevTotal && pass < 2) {
    ++pass;
    const int prevStart = prevTotal;
    prevTotal = total;
    for (int i = 0; i <= prevTotal - 2; ++i) {
      const int jStart = prevStart > i ? prevStart : i + 1;
      if (JoinFourRoots(lineList, depth, side, pool, roots, total, i, jStart, prevTotal - 1, winNode, winRoot))
        win = true;
      rootCount = total;
    }
  }
  // 8. Without a win the area of every tree is the caller's.
  if (!win)
    for (int k = 0; k < total; ++k) {
      foundCells.OrWith(roots[k].AttackCells);
      replyCells.OrWith(roots[k].ReplyCells);
    }
  // 9. A joined win: its first move comes from the stored line.
  if (win && record) {
    WinLineNode = winNode;
    StoreWinLine();
    if (!ForcedWinMoves.empty()) {
      x = ForcedWinMoves[0]->X;
      y = ForcedWinMoves[0]->Y;
      ForcedWinMoves.erase(ForcedWinMoves.begin());
    }
    if (side != SideOwn) ForcedWinMoves.clear();
  }
  return win;
}
