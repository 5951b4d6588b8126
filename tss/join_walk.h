#pragma once
#include <cstdint>

#include "board/board.h"

// Pieces shared by the two combination stages, which join two independent
// threat sequences into one chain: the masks of the tree walks, the overlap
// test, the five-cell window between a main cell and a partner cell, and the
// building and marking of a joined chain.

// Number of defender replies a node really has (0 for a five).
inline int ThreatReplyCount(const ThreatNode& n) {
  if (!PackedHas(n.Replies, 0)) return 0;
  if (!PackedHas(n.Replies, 1)) return 1;
  return PackedHas(n.Replies, 2) ? 3 : 2;
}

// True when the move or a reply of n lies on a cell of either mask.
inline bool ThreatCollides(const ThreatNode& n, const CellMask& moves, const CellMask& replies) {
  auto used = [&](int x, int y) { return moves.Test(x, y) || replies.Test(x, y); };
  if (used(ThreatX(n), ThreatY(n))) return true;
  const int count = ThreatReplyCount(n);
  for (int k = 0; k < count; ++k)
    if (used(PackedX(n.Replies, k), PackedY(n.Replies, k))) return true;
  return false;
}

// Marks the move of n in moves and its replies in replies.
inline void MarkThreatCells(const ThreatNode& n, CellMask& moves, CellMask& replies) {
  const int count = ThreatReplyCount(n);
  for (int k = 0; k < count; ++k) replies.Set(PackedX(n.Replies, k), PackedY(n.Replies, k));
  moves.Set(ThreatX(n), ThreatY(n));
}

// Walks the children of n, each from fresh copies of the masks as they are
// now (the path down to n and n itself), and ORs every child's marks back in:
// afterwards the masks also hold n's whole visited subtree. walk(child,
// moves, replies) visits one child and says whether it reached a win.
template <class Walk>
bool WalkChildren(const TTSS_BUF& pool, const ThreatNode& n, CellMask& moves, CellMask& replies, Walk walk) {
  bool win = false;
  const CellMask savedMoves = moves, savedReplies = replies;
  for (int32_t c = n.FirstChild; c != 0; c = pool.Nodes[c].NextSibling) {
    CellMask childMoves = savedMoves, childReplies = savedReplies;
    win |= walk(c, childMoves, childReplies);
    moves.OrWith(childMoves);
    replies.OrWith(childReplies);
  }
  return win;
}

// True when some cell of the partner's masks is also a cell of the main's.
inline bool PathsOverlap(const CellMask& partnerMoves, const CellMask& partnerReplies, const CellMask& mainMoves,
                         const CellMask& mainReplies) {
  for (int w = 0; w < BoardSize; ++w)
    if ((partnerMoves.Rows[w] | partnerReplies.Rows[w]) & (mainMoves.Rows[w] | mainReplies.Rows[w])) return true;
  return false;
}

// The cells from a main cell m towards a partner cell p that hold every
// five-cell window containing both: 9 - dist cells along the step from m to
// p, starting 4 - dist steps behind m and ending 4 steps beyond it.
struct TJoinWindow {
  int StartX, StartY;  // first cell (may lie off the board)
  int SX, SY;          // step from m towards p
  int Cells;           // 9 - dist
  int Dir;             // direction index of the step
};

// Direction index of a step, [sx + 1][sy + 1]; -1 for the null step.
constexpr int StepDirection[3][3] = {{2, 0, 3}, {1, -1, 1}, {3, 0, 2}};

// Fills w for cells m and p. False when they share no line within reach 4
// (equal cells, more than four apart, or not on one line).
inline bool JoinWindowOf(int mx, int my, int px, int py, TJoinWindow& w) {
  const int dx = px - mx, dy = py - my;
  const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (adx > 4 || ady > 4) return false;
  if (adx == 0 && ady == 0) return false;
  if (adx != 0 && ady != 0 && adx != ady) return false;
  w.SX = (dx > 0) - (dx < 0);
  w.SY = (dy > 0) - (dy < 0);
  const int dist = adx > ady ? adx : ady;
  w.Cells = 9 - dist;
  w.StartX = mx - (4 - dist) * w.SX;
  w.StartY = my - (4 - dist) * w.SY;
  w.Dir = StepDirection[w.SX + 1][w.SY + 1];
  return true;
}

// True when a run of five consecutive cells of the window is free: on the
// board and not rejected by blocked(x, y).
template <class Blocked>
bool WindowHasFreeRun(const TJoinWindow& w, Blocked blocked) {
  int run = 0;
  for (int i = 0; i < w.Cells; ++i) {
    const int x = w.StartX + i * w.SX, y = w.StartY + i * w.SY;
    if (!OnBoard(x, y) || blocked(x, y)) {
      run = 0;
    } else if (++run > 4) {
      return true;
    }
  }
  return false;
}

// Capacity of a root table: TssRoots or one row of VerifyRoots.
inline int RootTableCapacity(const TBoard& b, const TTSSRoot* roots) {
  return roots == b.TssRoots ? TssRootCount : VerifyRootCount;
}

// Sets WinPath on node and on every node above it.
void MarkWinPath(TTSS_BUF& pool, int32_t node);

// Builds a joined chain for root table entry total: copies of the partner's
// threats from the top, then of the main's, ending in newLeaf, a copy of the
// main node and the only copy open to new children. Interior copies carry
// flags (which should include Joined); newLeaf carries flags without Joined.
// Links the chain after the previous root, takes roots[total] into use
// (Node, Index, Components) and clears its masks, then raises total.
// False (nothing taken into use) when the pool or the root table is full.
bool JoinChains(TBoard& b, TTSS_BUF& pool, TTSSRoot* roots, int& total, int mainRoot, int partnerRoot,
                int32_t mainNode, int32_t partnerNode, uint8_t flags, int32_t& newLeaf);
