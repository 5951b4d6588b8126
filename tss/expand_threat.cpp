// Threat expansion of the three-and-four search: play a threat and its
// replies with light moves, find the cells along the move's four lines where
// the attacker's threat level has just risen, and grow them into child
// threats depth first. Fours do not use up depth.

#include "HighPerformance/clock.h"
#include "board/board.h"

namespace {

// One empty cell of a half-line through the move, packed in a word: bits
// 0..15 its index in the board's cell array, bits 16..23 the direction of the
// half-line, bits 24..31 its threat level along it before the move.
constexpr uint32_t ScanEntry(int index, int dir, int level) {
  return uint32_t(index) | uint32_t(dir) << 16 | uint32_t(level) << 24;
}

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
  // 1. Depth bound, and the search's deadline: one root can fill the whole
  //    pool, about a second of work, whatever the budget. The clock is read
  //    once every 256 expansions.
  if (level > limit || ThreatTimeUp) return false;
  if ((++ThreatExpansions & 255) == 0 && ClockDays() > ThreatDeadline) {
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
  //    defender stone, measured before the move and its replies. A cell
  //    holding an attacker stone is left out: it is still taken when the
  //    cells are checked, since the replies and the children's moves only
  //    fill cells that were empty. The scan has no branch that depends on
  //    the position: every half-line takes four steps, a step past the edge
  //    reads the move's own cell instead, `open` falls at the edge or at the
  //    first defender stone, and every cell is written but only an empty
  //    open one is kept, by advancing count past it.
  uint32_t scan[32];
  int count = 0;
  TStone* const cells = &Cells[0][0];
  const int centre = x * BoardSize + y;
#pragma GCC unroll 8
  for (const THalfLine& h : HalfLines) {
    const int reach = EdgeReach[x][y][h.Slot];
    const int step = h.DX * BoardSize + h.DY;
    bool open = true;
#pragma GCC unroll 4
    for (int k = 1; k <= 4; ++k) {
      const bool on = k <= reach;
      const int index = on ? centre + k * step : centre;
      const TStone& c = cells[index];
      open = open & on & (c.Side != o);
      scan[count] = ScanEntry(index, h.Dir, PatternLevel[c.Code[h.Dir][si]]);
      count += open & (c.Side == 0);
    }
  }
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
    const TStone& c = cells[e & 0xFFFF];
    const int dir = (e >> 16) & 0xFF, oldLevel = e >> 24;
    counted[counting] = uint16_t(e);
    counting += (c.Side == 0) & ((c.BestLevel[si] >= TL_OPEN_FOUR) | (PatternLevel[c.Code[dir][si]] > oldLevel));
  }
  for (int i = 0; i < counting; ++i) CheckThreatCell(st, cells[counted[i]]);
  // 8. Take the replies away in the order they were put down, then the move.
  for (int k = 0; k < replies; ++k) LightUnmake(o, PackedX(n.Replies, k), PackedY(n.Replies, k));
  LightUnmake(side, x, y);
  return st.Win;
}
