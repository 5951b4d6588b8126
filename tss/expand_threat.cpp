// Threat expansion of the three-and-four search: play a threat and its
// replies with light moves, find the cells along the move's four lines where
// the attacker's threat level has just risen, and grow them into child
// threats depth first. Fours do not use up depth.

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "tss/line_scan.h"

namespace {

struct TThreatStep {
  TBoard& B;
  TTSS_BUF& Pool;
  int32_t Node;
  int Level, NewLimit, Side, SideIndex;
  CellMask& AttackCells;
  CellMask& ReplyCells;
  int32_t Prev = 0;
  bool Win = false;
};

// A cell of the scan that is empty and where the move raised the attacker's
// threat, or where the attacker can now make an open four or five.
void CheckThreatCell(TThreatStep& st, TStone& c) {
  const int si = st.SideIndex;
  const int best = c.BestLevel[si];
  ThreatNode* nodes = st.Pool.Nodes;
  // An open four or five at c wins; the branch ends there.
  if (best >= TL_OPEN_FOUR) {
    nodes[st.Node].Flags |= WinPath;
    int32_t child;
    if (st.B.AddThreatNode(st.Pool, c.X, c.Y, si, st.Node, st.Prev, child)) {
      nodes[child].Flags |= WinPath;
      st.Prev = child;  // keep the sibling chain whole for later children
    }
    st.Win = true;
    return;
  }
  // A new threat: expand it.
  int32_t child;
  if (!st.B.AddThreatNode(st.Pool, c.X, c.Y, si, st.Node, st.Prev, child)) return;
  st.Prev = child;
  if (st.B.ExpandThreat(child, st.Level + 1, st.NewLimit, st.Side, st.AttackCells, st.ReplyCells, st.Pool)) {
    nodes[st.Node].Flags |= WinPath;
    st.Win = true;
  }
}

}  // namespace

bool TBoard::ExpandThreat(int32_t node, int level, int limit, int side, CellMask& attackCells,
                          CellMask& replyCells, TTSS_BUF& pool) {
  // 1. Depth bound, and the search's deadline and node limit: one root can
  //    fill the whole pool, about a second of work, whatever the budget. Both
  //    are looked at once every 256 expansions.
  if (level > limit || ThreatTimeUp) return false;
  if ((++ThreatExpansions & 255) == 0 && (pool.NodeCount > ThreatNodeLimit || ClockDays() > ThreatDeadline)) {
    ThreatTimeUp = true;
    return false;
  }
  // 2. Sides and the threat.
  const int si = side - 1, o = 3 - side;
  const ThreatNode n = pool.Nodes[node];
  const int x = ThreatX(n), y = ThreatY(n), d = ThreatDir(n);
  // 3. A four or better is free, up to a limit of 30.
  const int lvl = PatternLevel[Cells[x][y].Code[d][si]];
  const int newLimit = (lvl >= TL_FOUR && limit < 30) ? limit + 1 : limit;
  // 4. Remember the empty cells of the eight half-lines, each up to the first
  //    defender stone, with their levels before the move and its replies.
  uint32_t scan[32];
  TStone* const cells = &Cells[0][0];
  const int count = ScanHalfLines<true, true>(cells, x, y, si, o, scan);
  // 5. and 6. The move and the defender's answers on all reply cells at once.
  LightMake(side, x, y);
  attackCells.Set(x, y);
  int replies = 0;
  while (replies < 3 && PackedHas(n.Replies, replies)) {
    const int rx = PackedX(n.Replies, replies), ry = PackedY(n.Replies, replies);
    LightMake(o, rx, ry);
    replyCells.Set(rx, ry);
    ++replies;
  }
  // 7. Every remembered cell; a win does not stop the scan.
  TThreatStep st{*this, pool, node, level, newLimit, side, si, attackCells, replyCells};
  //    A cell counts when it is still empty (replies fill some) and either
  //    the attacker can make an open four or five there, or its level along
  //    the half-line's direction rose above the one remembered. The test
  //    reads only Side, Code and BestLevel, which for an empty cell describe
  //    the position, and every child expanded below puts the position back
  //    as it found it: so the cells that count are all found first, without
  //    a branch, and only they are visited, in scan order.
  uint16_t counted[32];
  int counting = 0;
  for (int i = 0; i < count; ++i) {
    const uint32_t e = scan[i];
    const TStone& c = cells[ScanIndex(e)];
    counted[counting] = uint16_t(ScanIndex(e));
    counting += (c.Side == 0) &
                ((c.BestLevel[si] >= TL_OPEN_FOUR) | (PatternLevel[c.Code[ScanDir(e)][si]] > ScanValue(e)));
  }
  for (int i = 0; i < counting; ++i) CheckThreatCell(st, cells[counted[i]]);
  // 8. Take the replies away in the order they were put down, then the move.
  for (int k = 0; k < replies; ++k) LightUnmake(o, PackedX(n.Replies, k), PackedY(n.Replies, k));
  LightUnmake(side, x, y);
  return st.Win;
}
