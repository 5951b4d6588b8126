// Edge cases of the threat-sequence prover on small hand-built threat trees.
// Pictures: row r is y = r, column c is x = c; X own stones (side 1, the
// attacker here), O the opponent's.

#include <gtest/gtest.h>

#include "HighPerformance/clock.h"
#include "hash_table/hash_table.h"
#include "tests/prover_fixture.h"

using namespace prover_test;

namespace {

constexpr double FarFuture = 1e9;

// The attacker's double-four cell (3, 3): a closed three along row 3 and one
// along column 3, each blocked at its far end.
const std::vector<std::string> DoubleFourCorner = {
    "....................",  // 0
    "....................",  // 1
    "....................",  // 2
    "....XXXO............",  // 3
    "...X................",  // 4
    "...X................",  // 5
    "...X................",  // 6
    "...O................",  // 7
};

struct TProveResult {
  bool Ok;
  int Limit;
  int32_t WinNode;
  TStoneList Cells;
};

TProveResult Prove(int32_t node, int level, bool nested = false, double deadline = FarFuture, int limit = 20) {
  TProveResult r{false, limit, -1, {}};
  TBoardSnapshot before;
  before.Take();
  r.Ok = Board->ProveThreat(node, r.Limit, r.WinNode, level, SideOwn, r.Cells, nested, deadline);
  EXPECT_EQ(before.Diff(), "") << "the proof left the board changed";
  return r;
}

TEST(ProverEdge, MoveCompletingFiveIsProvenAtItsOwnLevel) {
  SetUpPosition({"", "", "", "", "", ".....XXXX..........."});
  const int32_t five = AddProofNode(0, 9, 5, 0, SideOwn);
  for (int level : {0, 3}) {
    TProveResult r = Prove(five, level);
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Limit, level);
    EXPECT_EQ(r.WinNode, five);
    EXPECT_TRUE(r.Cells.empty());
    int distance;
    EXPECT_FALSE(StoredDistance(distance)) << "a five is not stored";
  }
  // The bound is strict: a five at level 3 does not fit under limit 3.
  TProveResult r = Prove(five, 3, false, FarFuture, 3);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Limit, 3);
}

TEST(ProverEdge, NodeOffTheWinningLinesOrOnATakenCellFails) {
  SetUpPosition({"", "", "", "", "", ".....XXXX..........."});
  const int32_t five = AddProofNode(0, 9, 5, 0, SideOwn);
  Board->TssPool.Nodes[five].Flags = 0;
  EXPECT_FALSE(Prove(five, 0).Ok);
  const int32_t taken = AddProofNode(0, 8, 5, 0, SideOwn);
  EXPECT_FALSE(Prove(taken, 0).Ok);
}

TEST(ProverEdge, FourThatLeavesTheDefenderAFiveIsRefuted) {
  SetUpPosition({
      "", "", "", "", "",
      "....OXXX............",  // 5: the attacker's four at (8, 5)
      "", "", "", "",
      "....XOOOO...........",  // 10: the defender's five cell (9, 10)
  });
  const int32_t four = AddProofNode(0, 8, 5, 0, SideOwn);
  AddProofNode(four, 4, 10, 0, SideOwn);  // any follow-up; it is never reached
  TProveResult r = Prove(four, 0);
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(Board->TssPool.Nodes[four].Flags & Refuted);
  EXPECT_EQ(r.Limit, 20) << "a failed proof leaves the limit alone";
}

TEST(ProverEdge, ThreeAgainstADefenderOpenFourIsRefuted) {
  SetUpPosition({
      "", "", "", "", "",
      ".......XX...........",  // 5: the attacker's open three at (9, 5)
      "", "", "", "", "", "",
      "......OOO...........",  // 12: the defender's open-four cells
  });
  ASSERT_FALSE(Board->ThreatCells[1][TL_OPEN_FOUR].empty());
  const int32_t three = AddProofNode(0, 9, 5, 0, SideOwn);
  EXPECT_FALSE(Prove(three, 0).Ok);
  EXPECT_TRUE(Board->TssPool.Nodes[three].Flags & Refuted);
}

TEST(ProverEdge, DoubleFourAtLevelOneIsProvenListedAndStored) {
  for (bool nested : {false, true}) {
    SetUpPosition(DoubleFourCorner);
    const int32_t w = AddProofNode(0, 3, 3, 0, SideOwn);
    TProveResult r = Prove(w, 1, nested);
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Limit, 1);
    EXPECT_EQ(r.WinNode, w);
    EXPECT_EQ(r.Cells.size(), 3u);
    EXPECT_TRUE(ListHasCell(r.Cells, 2, 3));
    EXPECT_TRUE(ListHasCell(r.Cells, 3, 2));
    EXPECT_TRUE(ListHasCell(r.Cells, 3, 3));
    int distance = -1;
    if (nested) {
      EXPECT_FALSE(StoredDistance(distance)) << "a nested proof stores nothing";
    } else {
      ASSERT_TRUE(StoredDistance(distance));
      EXPECT_EQ(distance, 1);
    }
  }
}

TEST(ProverEdge, DeeperLevelsStoreNothing) {
  SetUpPosition(DoubleFourCorner);
  const int32_t w = AddProofNode(0, 3, 3, 0, SideOwn);
  TProveResult r = Prove(w, 2);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Limit, 2);
  int distance;
  EXPECT_FALSE(StoredDistance(distance));
}

// A split three at (8, 10) with the defence points (4, 10), (6, 10), (9, 10).
// After (4, 10) the move (9, 10) is a double four (row and column 9): level 3.
// After (6, 10) the row is dead and (9, 10) is only the column four; the line
// goes on with the four (14, 16) and the double four (3, 3): level 5.
// After (9, 10) the four (14, 16) and the double four (3, 3): level 4.
TEST(ProverEdge, ThreeWithThreeDefencePointsTakesTheLongestAnswer) {
  SetUpPosition({
      "....................",  // 0
      "....................",  // 1
      "....................",  // 2
      "....XXXO............",  // 3
      "...X................",  // 4
      "...X................",  // 5
      "...X................",  // 6
      "...O................",  // 7
      "....................",  // 8
      "....................",  // 9
      ".....X.X............",  // 10
      ".........X..........",  // 11
      ".........X..........",  // 12
      ".........X..........",  // 13
      ".........O..........",  // 14
      "....................",  // 15
      "...............XXXO.",  // 16
  });
  const int32_t three = AddProofNode(0, 8, 10, 0, SideOwn);
  const uint32_t keys = Board->TssPool.Nodes[three].Replies;
  ASSERT_EQ(PackedX(keys, 0), 4);
  ASSERT_EQ(PackedX(keys, 1), 6);
  ASSERT_EQ(PackedX(keys, 2), 9);
  const int32_t rowAndColumn = AddProofNode(three, 9, 10, 0, SideOwn);
  const int32_t column = AddProofNode(three, 9, 10, 1, SideOwn);
  const int32_t far = AddProofNode(three, 14, 16, 0, SideOwn);
  const int32_t columnFour = AddProofNode(column, 14, 16, 0, SideOwn);
  AddProofNode(columnFour, 3, 3, 0, SideOwn);
  AddProofNode(far, 3, 3, 0, SideOwn);
  (void)rowAndColumn;

  TProveResult r = Prove(three, 2);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Limit, 5);
  EXPECT_EQ(r.WinNode, three) << "against a three the win node is the three itself";
  EXPECT_TRUE(ListHasCell(r.Cells, 8, 10));

  // Each answer alone: take the later children away one by one.
  Board->TssPool.Nodes[three].FirstChild = rowAndColumn;
  Board->TssPool.Nodes[rowAndColumn].NextSibling = 0;
  EXPECT_FALSE(Prove(three, 2).Ok) << "(9, 10) is no answer to the defence (9, 10)";
}

// The straight three (9, 10) with the defence points (6, 10) and (10, 10); the
// double four (3, 3) answers both. The defender's fours (6, 13) and (6, 12)
// lie next to the first defence point, inside the area of the winning lines.
const std::vector<std::string> ThreeWithCounterFours = {
    "....................",  // 0
    "....................",  // 1
    "....................",  // 2
    "....XXXO............",  // 3
    "...X................",  // 4
    "...X................",  // 5
    "...X................",  // 6
    "...O................",  // 7
    "....................",  // 8
    "....................",  // 9
    ".......XX...........",  // 10
    "....................",  // 11
    "....................",  // 12
    "....................",  // 13
    "......O.............",  // 14
    "......O.............",  // 15
    "......O........XXXO.",  // 16
    "......X.............",  // 17
};

TEST(ProverEdge, CounterFoursThatCannotBreakTheLinesAreSurvived) {
  SetUpPosition(ThreeWithCounterFours);
  ASSERT_EQ(Board->ThreatCells[1][TL_FOUR].size(), 2u);
  const int32_t three = AddProofNode(0, 9, 10, 0, SideOwn);
  AddProofNode(three, 3, 3, 0, SideOwn);
  TProveResult r = Prove(three, 0);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Limit, 1);
}

TEST(ProverEdge, PastTheDeadlineAThreeWithCounterFoursFailsAndAFourIsStillProven) {
  SetUpPosition(ThreeWithCounterFours);
  const int32_t three = AddProofNode(0, 9, 10, 0, SideOwn);
  AddProofNode(three, 3, 3, 0, SideOwn);
  const double past = ClockDays() - MsToDays(1);
  TProveResult r = Prove(three, 0, false, past);
  EXPECT_FALSE(r.Ok);
  EXPECT_FALSE(Board->TssPool.Nodes[three].Flags & Refuted) << "running out of time refutes nothing";

  const int32_t four = AddProofNode(0, 14, 16, 0, SideOwn);
  AddProofNode(four, 3, 3, 0, SideOwn);
  TProveResult f = Prove(four, 0, false, past);
  EXPECT_TRUE(f.Ok);
  EXPECT_EQ(f.Limit, 1);
}

TEST(ProverEdge, CounterFourThatTakesADefencePointRefutesTheThree) {
  // The defender's four (6, 10) also takes a defence point of the three, and
  // its other four (6, 9) leaves the attacker's forced reply there: the three
  // is not proven (the prover is conservative; the attacker's double four
  // would win here without the three).
  SetUpPosition({
      "....................",  // 0
      "....................",  // 1
      "....................",  // 2
      "....XXXO............",  // 3
      "...X................",  // 4
      "...X................",  // 5
      "...X................",  // 6
      "...O................",  // 7
      "....................",  // 8
      "....................",  // 9
      ".......XX...........",  // 10
      "......O.............",  // 11
      "......O.............",  // 12
      "......O.............",  // 13
      "......X.............",  // 14
  });
  const int32_t three = AddProofNode(0, 9, 10, 0, SideOwn);
  AddProofNode(three, 3, 3, 0, SideOwn);
  EXPECT_FALSE(Prove(three, 0).Ok);
}

// A position from a seeded random game in which the defender (O) has a win by
// fours of length 7; the attacker's open three (16, 5) on the far right does
// not touch it.
TEST(ProverEdge, ThreeRefutedByADefenderFourSequenceStoresItsLength) {
  SetUpPosition({
      "....................",  // 0
      "....................",  // 1
      ".........O..........",  // 2
      "....................",  // 3
      "....................",  // 4
      "..O...........XX....",  // 5
      "...X..O....O........",  // 6
      "...........X........",  // 7
      "........O.O.X.......",  // 8
      "..........X...OX....",  // 9
      "....O..OO...........",  // 10
      "...............X....",  // 11
      ".........O........X.",  // 12
      ".....X...O.X........",  // 13
      ".........X..........",  // 14
      "...........O........",  // 15
      ".........X..........",  // 16
  });
  const int32_t three = AddProofNode(0, 16, 5, 0, SideOwn);
  AddProofNode(three, 17, 5, 0, SideOwn);
  AddProofNode(three, 13, 5, 0, SideOwn);

  // The defender's four sequence after the three, as the four search sees it.
  Board->Make(SideOwn, 16, 5);
  int x, y, roots = 0, length = 100;
  int32_t winNode;
  CellMask found, replies;
  ASSERT_TRUE(Board->FindFourWin(nullptr, SideOpponent, x, y, found, replies, Board->VerifyPool, Board->VerifyRoots[5],
                                 roots, false, winNode, length));
  ASSERT_EQ(length, 7);
  int distance;
  EXPECT_FALSE(StoredDistance(distance));
  Board->Unmake(SideOwn, 16, 5);
  Board->VerifyPool.NodeCount = 0;

  TProveResult r = Prove(three, 0);
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(Board->TssPool.Nodes[three].Flags & Refuted);
  EXPECT_FALSE(StoredDistance(distance)) << "the position before the three is no win";
  Board->Make(SideOwn, 16, 5);
  ASSERT_TRUE(StoredDistance(distance)) << "the defender, to move after the three, wins";
  EXPECT_EQ(distance, 7);
  Board->Unmake(SideOwn, 16, 5);
}

// A four forces its reply even while the defender could make an open four:
// only a three is refuted by the defender's open-four cells.
TEST(ProverEdge, FourAgainstADefenderOpenThreeStillForces) {
  std::vector<std::string> rows = DoubleFourCorner;
  rows.resize(16, "");
  rows[10] = "....OXXX............";  // the attacker's four at (8, 10), five cell (9, 10)
  rows[15] = "......OOO...........";  // the defender's open three
  SetUpPosition(rows);
  ASSERT_FALSE(Board->ThreatCells[1][TL_OPEN_FOUR].empty());
  const int32_t four = AddProofNode(0, 8, 10, 0, SideOwn);
  AddProofNode(four, 3, 3, 0, SideOwn);  // after the block, the double four
  TProveResult r = Prove(four, 0);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Limit, 1);
  EXPECT_FALSE(Board->TssPool.Nodes[four].Flags & Refuted);
}

}  // namespace
