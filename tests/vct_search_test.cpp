// The three-and-four driver FindThreatWin: its edge cases, the board left as
// found on many random positions, and the soundness of every win it confirms,
// judged by the independent referee of tests/vct_checker.h.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "tests/prover_fixture.h"
#include "tests/vct_checker.h"

using namespace prover_test;

namespace {

// The cost of a search grows with the attacker's open-three and four cells
// (one expansion may fill the whole pool), so the quick runs keep to
// positions with few of them. Sanitizer builds run half as many.
constexpr int Scale = SanitizedBuild ? 2 : 1;
constexpr size_t MaxRoots = 14;
constexpr int64_t RefereeBudget = SanitizedBuild ? 100000 : 400000;

// KAVRIN_LONG_TESTS=<factor> multiplies the random positions of the soundness
// run (the CI runs the default of seconds).
int LongFactor() {
  const char* v = std::getenv("KAVRIN_LONG_TESTS");
  const int f = v ? std::atoi(v) : 1;
  return f > 1 ? f : 1;
}

struct TThreatResult {
  bool Win, Found;
  int Depth, X, Y;
  CellMask Attack, Reply;
};

TThreatResult FindThreat(int side, int passes, double budgetMs = 100) {
  TThreatResult r{};
  r.Depth = 20;
  r.X = r.Y = -1;
  r.Win = Board->FindThreatWin(r.Depth, side, r.X, r.Y, r.Attack, r.Reply, r.Found, passes, budgetMs);
  return r;
}

int JoinedNodes() {
  int n = 0;
  for (int32_t i = 1; i <= Board->TssPool.NodeCount; ++i)
    if (Board->TssPool.Nodes[i].Flags & Joined) ++n;
  return n;
}

// A random position that a search could meet: neither side has a five cell
// (the move generator settles those before it looks for threat wins).
bool RandomPosition(std::mt19937& rng, int stones) {
  EnsureEngineStartup();
  Board->NewGame();
  for (const TMove& m : PlayRandomMoves(stones, rng)) (void)m;
  return Board->ThreatCells[0][TL_FIVE].empty() && Board->ThreatCells[1][TL_FIVE].empty();
}

int SideToMove() { return Board->StoneCount % 2 == 0 ? SideOwn : SideOpponent; }

size_t RootCells(int side) {
  return Board->ThreatCells[side - 1][TL_THREE].size() + Board->ThreatCells[side - 1][TL_FOUR].size();
}

TEST(VctSearch, NoThreeOrFourCellsMeansNoSearch) {
  SetUpPosition({"", "", "", "", "", ".....X.....O........"});
  Board->TssPool.NodeCount = 77;
  TThreatResult r = FindThreat(SideOwn, 2);
  EXPECT_FALSE(r.Win);
  EXPECT_EQ(Board->TssPool.NodeCount, 77) << "nothing was started";
  for (uint32_t row : r.Attack.Rows) EXPECT_EQ(row, 0u);
}

// The first pass stops at the first root whose win is proven; roots are the
// open-three cells first, then the four cells, so here a three around the
// double four (3, 3) wins before the double four itself is tried.
TEST(VctSearch, FirstProvenRootWins) {
  SetUpPosition({
      "....................",  // 0
      "....................",  // 1
      "....................",  // 2
      "....XXXO............",  // 3
      "...X................",  // 4
      "...X................",  // 5
      "...X................",  // 6
      "...O................",  // 7
  });
  ASSERT_FALSE(Board->ThreatCells[0][TL_THREE].empty());
  const TStone* firstThree = Board->ThreatCells[0][TL_THREE][0];
  TBoardSnapshot before;
  before.Take();
  TThreatResult r = FindThreat(SideOwn, 2);
  EXPECT_EQ(before.Diff(), "");
  ASSERT_TRUE(r.Win);
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(r.X, firstThree->X);
  EXPECT_EQ(r.Y, firstThree->Y);
  EXPECT_GE(r.Depth, 1);
  EXPECT_TRUE(r.Attack.Test(r.X, r.Y));
  int distance = -1;
  ASSERT_TRUE(StoredDistance(distance)) << "a proven top-level win is stored";
  EXPECT_EQ(distance, r.Depth);
  TVctChecker referee(*Board);
  EXPECT_EQ(referee.Check(SideOwn, r.Depth + 1, 100000), TVctChecker::Win);
}

// Every candidate win of the attacker (a double three at (9, 10) and the
// threes around it) is refuted: the defender wins first with its double four
// (13, 3) far away.
TEST(VctSearch, RefutedCandidateWinsGiveNoWinButFound) {
  for (int passes : {0, 2}) {
    SetUpPosition({
        "....................",  // 0
        "....................",  // 1
        "....................",  // 2
        "..............OOOX..",  // 3
        ".............O......",  // 4
        ".............O......",  // 5
        ".............O......",  // 6
        ".............X......",  // 7
        ".........X..........",  // 8
        ".........X..........",  // 9
        ".......XX...........",  // 10
    });
    TThreatResult r = FindThreat(SideOwn, passes);
    EXPECT_FALSE(r.Win) << "passes " << passes;
    EXPECT_TRUE(r.Found) << "passes " << passes;
    int refuted = 0;
    for (int32_t i = 1; i <= Board->TssPool.NodeCount; ++i)
      if (Board->TssPool.Nodes[i].Flags & Refuted) ++refuted;
    EXPECT_GT(refuted, 0);
    int distance;
    EXPECT_FALSE(StoredDistance(distance));
  }
}

// Passes 0 never joins: seeded random positions (small, so that their first
// pass ends well inside the budget) on which two passes make joined roots
// make none without passes.
TEST(VctSearch, NoPassesNeverJoins) {
  for (int seed : {21, 23, 34, 40}) {
    std::mt19937 rng(seed);
    ASSERT_TRUE(RandomPosition(rng, 10 + seed % 16));
    const int side = SideToMove();
    TThreatResult two = FindThreat(side, 2, 10000);
    ASSERT_FALSE(two.Win) << "seed " << seed;
    ASSERT_GT(JoinedNodes(), 0) << "seed " << seed << ": two passes join something here";
    TThreatResult none = FindThreat(side, 0, 10000);
    EXPECT_FALSE(none.Win);
    EXPECT_TRUE(!none.Found || two.Found) << "the first pass is the same with and without passes";
    EXPECT_EQ(JoinedNodes(), 0) << "seed " << seed << "\n" << BoardPicture();
  }
}

TEST(VctSearch, BoardIsLeftAsFoundOnRandomPositions) {
  std::mt19937 rng(4242);
  int searched = 0, wins = 0;
  for (int i = 0; i < 60 / Scale; ++i) {
    const int stones = 10 + int(rng() % 50);
    if (!RandomPosition(rng, stones)) continue;
    for (int side : {SideOwn, SideOpponent}) {
      if (RootCells(side) > MaxRoots) continue;
      TBoardSnapshot before;
      before.Take();
      TThreatResult r = FindThreat(side, int(rng() % 3), 10);
      ++searched;
      wins += r.Win;
      ASSERT_EQ(before.Diff(), "") << "after FindThreatWin for side " << side << "\n" << BoardPicture();
      ASSERT_TRUE(BoardIsSound());
    }
  }
  EXPECT_GT(wins, 0);
  std::printf("[          ] %d searches, %d wins, board unchanged after each\n", searched, wins);
}

// Found by the long soundness run: O's three (6, 6) was confirmed as a win of
// length 3, but against O's later double three (4, 9) X has the counter-four
// (7, 7), whose continuation (5, 9) is another four on a defence point. The
// first four lies outside the area of the winning lines, and the prover used
// to skip its whole tree for that.
TEST(VctSearch, CounterFourOutsideTheLinesThatLeadsOntoADefencePoint) {
  SetUpPosition({
      ".....O..............",  // 0
      "....................",  // 1
      "....................",  // 2
      "....................",  // 3
      "..........X.........",  // 4
      "....................",  // 5
      ".........O..........",  // 6
      "......O.X...O.......",  // 7
      "....................",  // 8
      "......OO............",  // 9
      "..........X...OO....",  // 10
      "....X..X..X.........",  // 11
      "......XX...X....X...",  // 12
      "....X...............",  // 13
      "...O................",  // 14
      "......O.............",  // 15
      "X...................",  // 16
      "............O.......",  // 17
  });
  {
    // The refutation, checked by the referee: after O (6, 6), X (6, 8),
    // O (7, 6), X (8, 6), O (4, 9) and X's counter-four (7, 7), O has no win.
    const TMove line[] = {{SideOpponent, 6, 6}, {SideOwn, 6, 8}, {SideOpponent, 7, 6},
                          {SideOwn, 8, 6},      {SideOpponent, 4, 9}, {SideOwn, 7, 7}};
    for (const TMove& m : line) Board->Make(m.Side, m.X, m.Y);
    TVctChecker referee(*Board);
    EXPECT_EQ(referee.Check(SideOpponent, 2, 1000000), TVctChecker::NoWin);
    for (int i = 5; i >= 0; --i) Board->Unmake(line[i].Side, line[i].X, line[i].Y);
  }
  TThreatResult r = FindThreat(SideOpponent, 2, 1000);
  if (r.Win) {
    TVctChecker referee(*Board);
    EXPECT_EQ(referee.Check(SideOpponent, r.Depth + 1, 2000000), TVctChecker::Win)
        << "confirmed (" << r.X << ", " << r.Y << ") length " << r.Depth;
  }
}

// Every win FindThreatWin confirms must be a win against every defence within
// the reported length.
TEST(VctSearch, ConfirmedWinsAreRealWins) {
  // KAVRIN_TEST_SEED=<n> draws another set of positions.
  const char* seed = std::getenv("KAVRIN_TEST_SEED");
  std::mt19937 rng(seed ? unsigned(std::atoi(seed)) : 90210u);
  // The CI run: short budgets and positions of up to 40 stones, a few
  // seconds in all. KAVRIN_LONG_TESTS=<factor> runs more and larger ones with
  // the engine's budget of 100 ms.
  const bool longRun = LongFactor() > 1;
  const int positions = longRun ? 300 * LongFactor() : 160 / Scale;
  const size_t maxRoots = longRun ? CellCount : MaxRoots;
  const double budgetMs = longRun ? 100 : 20;
  const int maxExtraStones = longRun ? 60 : 28;
  int searched = 0, confirmed = 0, agree = 0, disagree = 0, unknown = 0;
  int64_t refereeNodes = 0;
  double searchMs = 0, refereeMs = 0;
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < positions; ++i) {
    const int stones = 12 + int(rng() % maxExtraStones);
    if (!RandomPosition(rng, stones)) continue;
    const int side = SideToMove();
    if (RootCells(side) > maxRoots) continue;
    ++searched;
    const auto t0 = Clock::now();
    TThreatResult r = FindThreat(side, 2, budgetMs);
    const auto t1 = Clock::now();
    searchMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    if (!r.Win) continue;
    ++confirmed;
    TVctChecker referee(*Board);
    const TVctChecker::TVerdict v = referee.Check(side, r.Depth + 1, RefereeBudget);
    refereeMs += std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
    refereeNodes += referee.Nodes;
    if (v == TVctChecker::Win) {
      ++agree;
    } else if (v == TVctChecker::Unknown) {
      ++unknown;
    } else {
      ++disagree;
      ADD_FAILURE() << "confirmed win of side " << side << " at (" << r.X << ", " << r.Y << ") length " << r.Depth
                    << " is no win for the referee\n"
                    << BoardPicture();
    }
  }
  std::printf("[          ] %d positions, %d confirmed wins: %d agree, %d disagree, %d undecided\n"
              "[          ] searches %.0f ms, referee %.0f ms for %lld nodes\n",
              searched, confirmed, agree, disagree, unknown, searchMs, refereeMs, (long long)refereeNodes);
  EXPECT_GT(confirmed, 0);
  EXPECT_EQ(disagree, 0);
}

// A win that only a combination pass finds: with no pass allowed the search
// reports none; with one pass it confirms one whose first move is on the proven
// line (the prover lists the moves of the line it proved), and the referee
// agrees that the position is won.
TEST(VctSearch, ACombinationPassFindsAWinAndReportsItsFirstMove) {
  // Starts at the first seed known to fit; a change of the search only makes
  // the loop look further.
  int tried = 0;
  for (uint32_t seed = 60; seed < 600; ++seed) {
    std::mt19937 rng(seed);
    const int stones = 12 + int(seed % 28);
    if (!RandomPosition(rng, stones)) continue;
    const int side = SideToMove();
    if (RootCells(side) > MaxRoots || RootCells(side) < 2) continue;
    if (FindThreat(side, 0, 1000).Win) continue;
    std::mt19937 again(seed);
    RandomPosition(again, stones);
    ++tried;
    const TThreatResult r = FindThreat(side, 1, 1000);
    if (!r.Win) continue;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("[ position ] seed %u: a joined win at (%d, %d), length %d, after %d tries\n", seed, r.X, r.Y,
                r.Depth, tried);
    ASSERT_TRUE(r.X >= 0 && r.X < BoardSize && r.Y >= 0 && r.Y < BoardSize);
    EXPECT_EQ(Board->Cells[r.X][r.Y].Side, 0);
    const TStoneList& line = Board->ProofCells[0];
    EXPECT_TRUE(std::find(line.begin(), line.end(), &Board->Cells[r.X][r.Y]) != line.end());
    TVctChecker referee(*Board);
    EXPECT_NE(referee.Check(side, r.Depth + 1, RefereeBudget), TVctChecker::NoWin) << BoardPicture();
    return;
  }
  FAIL() << "no win found by a combination pass alone";
}

}  // namespace
