// The three-and-four driver's shares: under a clock each first-level threat
// grows its tree within its share of the time and of the pool left, so that
// one threat whose tree grows without end cannot starve the threats after it.
// A search without a clock has no shares and behaves as it always has.

#include <gtest/gtest.h>

#include "tests/prover_fixture.h"
#include "tests/vct_checker.h"

using namespace prover_test;

namespace {

// X to move. The tree of X's first open-three cell alone fills the whole
// pool, about half a second of work; X wins through a later open-three cell
// whose proof needs a tree of its own (it is no double four that wins with
// no node at all).
const std::vector<std::string> StarvingFirstRoot = {
    ".....X....O.........",  // 0
    "....................",  // 1
    "....................",  // 2
    "..................O.",  // 3
    ".......OO..O........",  // 4
    "...O.........X..O...",  // 5
    "........X...........",  // 6
    "X...X..XXO.O..X.....",  // 7
    "......O..X.O.X......",  // 8
    ".....O..O.XXO.......",  // 9
    "......XOOXO.....XX..",  // 10
    "...X.OO....X........",  // 11
    "........XO..OX......",  // 12
    "........O...........",  // 13
    "....XX..X...........",  // 14
    "..............X.....",  // 15
    "....................",  // 16
    ".....X.............O",  // 17
    "...O................",  // 18
};

struct TShareCase {
  const char* What;
  double BudgetMs;
  bool Shared;   // the roots get shares: the first tree stops short of the pool and a later one grows
  bool MustWin;  // the later root's win is found whatever the machine's speed
};

}  // namespace

TEST(VctShare, AStarvingRootNoLongerTakesTheWholeBudget) {
  const TShareCase cases[] = {
      // What a fixed-depth turn passes: a day less what the turn has used.
      {"no clock (a day less a minute)", 86400000.0 - 60000.0, false, false},
      // Time never runs short here: the pool's share is what binds.
      {"ten minutes", 600000.0, true, true},
      // The first tree would take ten times the budget: the time's share
      // binds. Whether the later root's proof fits in what is left depends
      // on the machine (a loaded one may not finish it), so only a win that
      // is found is checked.
      {"50 ms", 50.0, true, false},
  };
  for (const TShareCase& c : cases) {
    SCOPED_TRACE(c.What);
    SetUpPosition(StarvingFirstRoot);
    int depth = 20, x = -1, y = -1;
    bool found = false;
    CellMask attack, reply;
    const bool win = Board->FindThreatWin(depth, SideOwn, x, y, attack, reply, found, 2, c.BudgetMs);
    const TTSS_BUF& pool = Board->TssPool;
    const bool secondGrew = pool.Nodes[Board->TssRoots[1].Node].FirstChild != 0;
    if (!c.Shared) {
      // As always without a clock: the first tree took the whole pool, the
      // roots after it grew nothing, and no win was proven.
      EXPECT_FALSE(win);
      EXPECT_EQ(pool.NodeCount, TTSS_BUF::Capacity);
      EXPECT_FALSE(secondGrew);
      continue;
    }
    EXPECT_TRUE(secondGrew);
    EXPECT_LT(pool.NodeCount, TTSS_BUF::Capacity);
    if (c.MustWin) {
      ASSERT_TRUE(win);
    }
    if (!win) continue;
    const ThreatNode& first = pool.Nodes[Board->TssRoots[0].Node];
    EXPECT_FALSE(x == ThreatX(first) && y == ThreatY(first)) << "a later root wins";
    TVctChecker referee(*Board);
    EXPECT_EQ(referee.Check(SideOwn, depth + 1, 200000), TVctChecker::Win);
  }
}

// A timed search that runs out of time leaves no share behind: the search
// without a clock that follows it grows exactly the trees it grows on its own.
TEST(VctShare, ASearchCutByItsClockLeavesNoShareToTheNextSearch) {
  auto untimedNodes = [] {
    int depth = 20, x = -1, y = -1;
    bool found = false;
    CellMask attack, reply;
    Board->FindThreatWin(depth, SideOwn, x, y, attack, reply, found, 2, 86400000.0);
    return Board->TssPool.NodeCount;
  };
  SetUpPosition(StarvingFirstRoot);
  const int32_t alone = untimedNodes();

  // So short a budget that the first root's share is spent at the first look
  // at the clock and no later root is started.
  int depth = 20, x = -1, y = -1;
  bool found = false;
  CellMask attack, reply;
  Board->FindThreatWin(depth, SideOwn, x, y, attack, reply, found, 2, 1e-6);
  // Read by value: the pool's nodes are packed, and a reference to a field
  // may be misaligned.
  const int32_t laterRootChild = Board->TssPool.Nodes[Board->TssRoots[1].Node].FirstChild;
  ASSERT_EQ(laterRootChild, 0) << "the cut search grew a later root";
  EXPECT_EQ(untimedNodes(), alone);
}
