// Threat expansion of the four-only search: play a four and its single reply
// with full moves, so that the five cells of both sides are visible in
// ThreatCells, and grow the new fours along the move's lines depth first.
// The depth bound shrinks to the level of every win, so the shortest win of
// the search is the one left in winNode.

#include "board/board.h"
#include "tss/line_scan.h"

namespace {

constexpr int NoCell = 255;

// The calling ExpandFour's frame, as CheckFourCell sees it.
struct TFourStep {
  TBoard& B;
  TTSS_BUF& Pool;
  int32_t Node;
  TStoneList* LineList;
  int Level;
  CellMask& FoundCells;
  CellMask& ReplyCells;
  CellMask& AttackCells;
  int Side, SideIndex, OtherIndex;
  int32_t& WinNode;
  int& Depth;
  int32_t Prev = 0;
  bool Win = false;
};

void CheckFourCell(TFourStep& st, TStone& c, int dir, int oldCode, int extra, int prevX, int prevY) {
  // 1. Empty cells only, within the depth bound.
  if (c.Side != 0 || st.Level >= st.Depth) return;
  // 2. The code along dir must have risen to a closed three or better.
  const int si = st.SideIndex;
  const int now = c.Code[dir][si];
  if (oldCode >= now || now < PC_THREE_CLOSED) return;
  // 3. Considered.
  st.FoundCells.Set(c.X, c.Y);
  // 4. Only fours are followed.
  const int best = c.BestLevel[si];
  if (best < TL_FOUR) return;
  // 5. With a defender five cell on the board the four must block it.
  const TStoneList& defFives = st.B.ThreatCells[st.OtherIndex][TL_FIVE];
  if (!defFives.empty() && (defFives.size() != 1 || defFives[0] != &c)) return;
  // 6. An open four wins already.
  ThreatNode* nodes = st.Pool.Nodes;
  if (best >= TL_OPEN_FOUR) nodes[st.Node].Flags |= WinPath;
  // 7. The new four.
  int32_t child;
  if (!st.B.AddThreatNode(st.Pool, c.X, c.Y, si, st.Node, st.Prev, child)) return;
  st.Prev = child;
  // 8. Expand it; a win ends the caller's scans.
  if (st.B.ExpandFour(child, st.LineList, st.Level + 1, extra, prevX, prevY, st.Pool, st.FoundCells,
                      st.ReplyCells, st.AttackCells, st.Side, st.WinNode, st.Depth)) {
    nodes[st.Node].Flags |= WinPath;
    st.Win = true;
  }
}

}  // namespace

bool TBoard::ExpandFour(int32_t node, TStoneList* lineList, int level, int extra, int prevX, int prevY,
                        TTSS_BUF& pool, CellMask& foundCells, CellMask& replyCells, CellMask& attackCells,
                        int side, int32_t& winNode, int& depth) {
  // 1. Depth bound.
  if (level >= depth) return false;
  // 2. Sides.
  const int s = side, si = s - 1, o = 3 - s, oi = 1 - si;
  ThreatNode* nodes = pool.Nodes;
  // 3. A five cell of the attacker wins now.
  if (!ThreatCells[si][TL_FIVE].empty()) {
    depth = level;
    TStone& f = *ThreatCells[si][TL_FIVE][0];
    foundCells.Set(f.X, f.Y);
    int32_t five;
    if (AddThreatNode(pool, f.X, f.Y, si, node, 0, five)) {
      nodes[five].Flags |= WinPath;
      winNode = five;
    } else {
      winNode = node;
    }
    if (lineList) CollectLineStones(winNode, *lineList, &ThreatCells[si][TL_FIVE], pool);
    return true;
  }
  // 4. Codes of the empty cells along the eight half-lines (stones do not
  //    end them).
  const ThreatNode n = nodes[node];
  const int x = ThreatX(n), y = ThreatY(n);
  uint32_t scan[32];
  TStone* const cells = &Cells[0][0];
  const int count = ScanHalfLines<false, false>(cells, x, y, si, o, scan);
  // 5. The four.
  Make(s, x, y);
  bool win = false;
  // 6. A defender five cell: not a threat.
  // 7. Two or more five cells of the attacker: a double four or an open four.
  // A node without a reply that leaves a single five cell cannot be answered
  // in this search; it is left out like any other non-threat.
  if (ThreatCells[oi][TL_FIVE].empty()) {
    if (ThreatCells[si][TL_FIVE].size() > 1) {
      if (lineList) CollectLineStones(node, *lineList, &ThreatCells[si][TL_FIVE], pool);
      win = true;
      depth = level;
      winNode = node;
    } else if (PackedHas(n.Replies, 0)) {
      // 8. The defender's forced reply.
      attackCells.Set(x, y);
      const int rx = PackedX(n.Replies, 0), ry = PackedY(n.Replies, 0);
      replyCells.Set(rx, ry);
      Make(o, rx, ry);
      TFourStep st{*this, pool, node, lineList, level, foundCells, replyCells, attackCells, side, si, oi,
                   winNode, depth};
      // 9. A reply that made a defender four must be answered at its five
      //    cell, and only by a four there.
      const TStoneList& defFives = ThreatCells[oi][TL_FIVE];
      if (defFives.size() == 1 && defFives[0]->BestLevel[si] >= TL_FOUR) {
        TStone& f = *defFives[0];
        for (int dir = 0; dir < 4 && !st.Win; ++dir) CheckFourCell(st, f, dir, 0, extra, x, y);
      } else {
        // Only cells still empty whose code rose to a closed three or better
        // are considered. The test reads only Side and Code, which for an
        // empty cell describe the position, and every child expanded below
        // puts the position back as it found it: so those cells are all
        // found first, without a branch, and then visited in scan order.
        uint32_t rising[32];
        int risen = 0;
        for (int i = 0; i < count; ++i) {
          const uint32_t e = scan[i];
          const TStone& c = cells[ScanIndex(e)];
          const int now = c.Code[ScanDir(e)][si];
          rising[risen] = e;
          risen += (c.Side == 0) & (now > ScanValue(e)) & (now >= PC_THREE_CLOSED);
        }
        for (int i = 0; i < risen && !st.Win; ++i) {
          const uint32_t e = rising[i];
          CheckFourCell(st, cells[ScanIndex(e)], ScanDir(e), ScanValue(e), extra, NoCell, 0);
        }
        // After a forced answer, new fours may also come from the attacker
        // move that preceded it: one extra scan around that move.
        if (!st.Win && extra <= 0 && prevX != NoCell) {
          for (const THalfLine& h : HalfLines) {
            const int reach = EdgeReach[prevX][prevY][h.Slot];
            for (int k = 1; k <= reach && !st.Win; ++k)
              CheckFourCell(st, Cells[prevX + k * h.DX][prevY + k * h.DY], h.Dir, 0, extra + 1, NoCell, 0);
            if (st.Win) break;
          }
        }
      }
      win = st.Win;
      // 10. Take the reply away.
      Unmake(o, rx, ry);
    }
  }
  // 11. Take the four away.
  Unmake(s, x, y);
  return win;
}
