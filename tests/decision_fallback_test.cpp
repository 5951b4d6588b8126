// The fallback moves: the best cell by static weight, with its tie order,
// and the random move among own fours or near a corner.
#include <algorithm>
#include <set>

#include "decision_fixture.h"

namespace {

bool InCornerSquare(int x, int y) { return (x < 5 || x >= 15) && (y < 5 || y >= 15); }

void SortCellListByIndex(bool reversed) {
  auto& list = Board->CellList;
  std::sort(list.begin(), list.end(), [&](const TStone* a, const TStone* b) {
    return reversed ? a->Index() > b->Index() : a->Index() < b->Index();
  });
}

// The first empty cell of CellList with the highest weight, and how many
// empty cells share that weight.
int ExpectedStaticBest(int& ties) {
  int best = -1, bestWeight = 0;
  ties = 0;
  for (const TStone* cell : Board->CellList) {
    if (cell->Side != 0) continue;
    const int w = Board->CellWeight(*cell);
    if (best < 0 || w > bestWeight) {
      best = cell->Index();
      bestWeight = w;
      ties = 1;
    } else if (w == bestWeight) {
      ++ties;
    }
  }
  return best;
}

using StaticBestCellTest = DecisionTest;

TEST_F(StaticBestCellTest, TiesGoToTheCellMetFirstInCellList) {
  Place({{SideOwn, 9, 9}});
  Board->WeightMover = 0;
  Board->WeightOpponent = 1;
  int found[2];
  for (int reversed = 0; reversed < 2; ++reversed) {
    SortCellListByIndex(reversed);
    int ties;
    const int expected = ExpectedStaticBest(ties);
    ASSERT_GE(ties, 2) << "the symmetric position must tie";
    int x = -1, y = -1;
    ASSERT_TRUE(Board->StaticBestCell(x, y));
    EXPECT_EQ(x * BoardSize + y, expected);
    found[reversed] = x * BoardSize + y;
  }
  // In index order the smaller index wins, in reversed order the larger.
  EXPECT_LT(found[0], found[1]);
  SortCellListByIndex(false);
}

TEST_F(StaticBestCellTest, PicksTheFirstHeaviestEmptyCellOfAnyListOrder) {
  for (int trial = 0; trial < 40; ++trial) {
    Board->NewGame();
    SeedRandom(100 + trial);
    const int stones = 3 + Random(30);
    for (int i = 0; i < stones; ++i) {
      const int x = Random(BoardSize), y = Random(BoardSize);
      if (Board->Cells[x][y].Side == 0) Board->PlaceStone(1 + i % 2, x, y);
    }
    Board->WeightMover = uint8_t(trial % 2);
    Board->WeightOpponent = uint8_t(1 - trial % 2);
    auto& list = Board->CellList;
    for (size_t i = list.size() - 1; i > 0; --i) std::swap(list[i], list[Random(int32_t(i + 1))]);
    int ties;
    const int expected = ExpectedStaticBest(ties);
    int x = -1, y = -1;
    ASSERT_TRUE(Board->StaticBestCell(x, y));
    EXPECT_EQ(x * BoardSize + y, expected) << "trial " << trial;
  }
  Board->WeightMover = 0;
  Board->WeightOpponent = 1;
  SortCellListByIndex(false);
}

using RandomFallbackTest = DecisionTest;

TEST_F(RandomFallbackTest, WithoutOwnThreatsDrawsFromTheFourCornerSquares) {
  Place({{SideOpponent, 9, 9}, {SideOwn, 10, 10}, {SideOpponent, 2, 2}, {SideOpponent, 17, 3}});
  ASSERT_TRUE(Board->ThreatCells[0][2].empty() && Board->ThreatCells[0][3].empty());
  std::set<int> corners;
  for (int seed = 0; seed < 400; ++seed) {
    SeedRandom(seed);
    int x = -1, y = -1;
    ASSERT_TRUE(Board->RandomFallbackMove(x, y));
    ASSERT_TRUE(InCornerSquare(x, y)) << x << "," << y;
    ASSERT_EQ(Board->Cells[x][y].Side, 0);
    corners.insert((x >= 15) * 2 + (y >= 15));
  }
  EXPECT_EQ(corners.size(), 4u);
}

TEST_F(RandomFallbackTest, WithAllCornerSquaresTakenDrawsFromTheWholeBoard) {
  // Two of every five cells along any line ours, the rest the opponent's:
  // neither side gets a five cell and we get no four.
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y)
      if (InCornerSquare(x, y)) Board->PlaceStone((x + 2 * y) % 5 < 2 ? SideOwn : SideOpponent, x, y);
  ASSERT_TRUE(Board->ThreatCells[1][4].empty());
  ASSERT_TRUE(Board->ThreatCells[0][2].empty() && Board->ThreatCells[0][3].empty());
  for (int seed = 0; seed < 50; ++seed) {
    SeedRandom(seed);
    int x = -1, y = -1;
    ASSERT_TRUE(Board->RandomFallbackMove(x, y));
    EXPECT_FALSE(InCornerSquare(x, y)) << x << "," << y;
    EXPECT_EQ(Board->Cells[x][y].Side, 0);
  }
}

TEST_F(RandomFallbackTest, PrefersFourMakingCellsToOpenFourCells) {
  // An open three of ours: its ends make open fours, the cells one further
  // out make fours.
  Place({{SideOwn, 5, 5}, {SideOwn, 6, 5}, {SideOwn, 7, 5}, {SideOpponent, 12, 14}, {SideOpponent, 15, 9}});
  const TStoneList& fours = Board->ThreatCells[0][2];
  const TStoneList& openFours = Board->ThreatCells[0][3];
  ASSERT_FALSE(fours.empty());
  ASSERT_FALSE(openFours.empty());
  std::set<const TStone*> drawn;
  for (int seed = 0; seed < 200; ++seed) {
    SeedRandom(seed);
    int x = -1, y = -1;
    ASSERT_TRUE(Board->RandomFallbackMove(x, y));
    const TStone* cell = &Board->Cells[x][y];
    ASSERT_NE(std::find(fours.begin(), fours.end(), cell), fours.end()) << x << "," << y;
    drawn.insert(cell);
  }
  EXPECT_EQ(drawn.size(), fours.size());
}

TEST_F(RandomFallbackTest, AFullBoardHasNoMove) {
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) Board->PlaceStone(((x / 2) + y) % 2 ? SideOwn : SideOpponent, x, y);
  int x = -7, y = -7;
  EXPECT_FALSE(Board->StaticBestCell(x, y));
  EXPECT_EQ(x, -7);
  EXPECT_TRUE(Board->ThreatCells[0][2].empty() && Board->ThreatCells[0][3].empty());
  EXPECT_FALSE(Board->RandomFallbackMove(x, y));
}

}  // namespace
