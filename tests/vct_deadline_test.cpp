// The three-and-four search's own deadline: past it the expansion grows no
// further nodes, and FindThreatWin arms it only for the length of its call.
// Checked without timing anything: a deadline already in the past must cut a
// large expansion down to the few hundred expansions between clock reads.

#include <gtest/gtest.h>

#include <random>

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "tests/board_fixture.h"

namespace {

// Expands the open-three and four cells of side as first-level roots and
// gives the nodes grown in all; the board is left as found.
int32_t ExpandAllRoots(int side) {
  TTSS_BUF& pool = Board->TssPool;
  pool.NodeCount = 0;
  std::vector<int32_t> roots;
  int32_t prev = 0;
  for (int level : {TL_THREE, TL_FOUR})
    for (TStone* cell : Board->ThreatCells[side - 1][level]) {
      int32_t node;
      if (Board->AddThreatNode(pool, cell->X, cell->Y, side - 1, 0, prev, node)) roots.push_back(prev = node);
    }
  CellMask attack, reply;
  for (int32_t node : roots) {
    attack.Clear();
    reply.Clear();
    Board->ExpandThreat(node, 0, 20, side, attack, reply, pool);
  }
  return pool.NodeCount;
}

}  // namespace

TEST(VctDeadline, APassedDeadlineStopsTheExpansion) {
  EnsureEngineStartup();
  // A position whose unbounded expansion grows a large tree.
  std::mt19937 rng(4242);
  int32_t unbounded = 0;
  for (int attempt = 0; attempt < 200 && unbounded < 20000; ++attempt) {
    Board->NewGame();
    PlayRandomMoves(30 + int(rng() % 40), rng);
    unbounded = ExpandAllRoots(SideOwn);
  }
  ASSERT_GE(unbounded, 20000) << "no position with a large threat tree found";

  TBoardSnapshot before;
  before.Take();
  Board->ThreatDeadline = ClockDays() - 1.0;  // a day ago
  Board->ThreatTimeUp = false;
  Board->ThreatExpansions = 0;
  const int32_t bounded = ExpandAllRoots(SideOwn);
  Board->ThreatDeadline = NoThreatDeadline;
  Board->ThreatTimeUp = false;
  // At most 256 expansions before the first clock read, each adding at most
  // one child per cell of its eight half-lines.
  EXPECT_LE(bounded, 256 * 32 + int32_t(Board->ThreatCells[0][TL_THREE].size() + Board->ThreatCells[0][TL_FOUR].size()));
  EXPECT_LT(bounded, unbounded);
  EXPECT_TRUE(BoardAsBefore(before));

  // FindThreatWin disarms the deadline on its way out, win or no win.
  int depth = 20, x = -1, y = -1;
  bool found = false;
  CellMask attack, reply;
  Board->FindThreatWin(depth, SideOwn, x, y, attack, reply, found, 2, 0.001);
  EXPECT_EQ(Board->ThreatDeadline, NoThreatDeadline);
  EXPECT_FALSE(Board->ThreatTimeUp);
  EXPECT_TRUE(BoardAsBefore(before));
}
