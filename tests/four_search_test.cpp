// The four-only search on small hand-made positions: first move, length,
// winning node and line, the stored line for later turns, and the rules of
// the four expansion (defender fives, forced answers, the depth bound).

#include <gtest/gtest.h>

#include "tests/tss_fixture.h"

namespace {

struct TStonePut {
  int Side, X, Y;
};

// Stones in the given order after a fresh NewGame: the order in which cells
// join ThreatCells follows from it.
void SetUpStones(std::initializer_list<TStonePut> stones) {
  EnsureEngineStartup();
  Board->NewGame();
  for (const TStonePut& s : stones) Board->PlaceStone(s.Side, s.X, s.Y);
}

// Side 1 to win by a double four at depth 1:
//   row 9:    O(4) X(5) X(6) X(7) -(8) -(9) O(10)   four cells (8,9), (9,9)
//   column 9: X(9,7) X(9,8) above (9,9), O(9,10) below
//   row 6:    O(5) X(6) X(7) X(8) -(9) -(10)        four cells (9,6), (10,6)
// After (9,9) and the reply (8,9), (9,6) makes fours in row 6 and column 9.
void SetUpDoubleFour() {
  SetUpStones({{2, 4, 9}, {2, 10, 9}, {2, 9, 10}, {2, 5, 6}, {1, 5, 9}, {1, 6, 9}, {1, 7, 9}, {1, 9, 7},
               {1, 9, 8}, {1, 6, 6}, {1, 7, 6}, {1, 8, 6}});
}

struct TSearch {
  bool Win;
  int X = -1, Y = -1, Depth = -1, RootCount = -7;
  int32_t WinNode = -1;
  CellMask Found, Replies;
};

TSearch Search(int side, bool record, TStoneList* line) {
  TSearch s;
  Board->TssPool.NodeCount = 0;
  Board->ForcedWinMoves.clear();
  s.Win = Board->FindFourWin(line, side, s.X, s.Y, s.Found, s.Replies, Board->TssPool, Board->TssRoots,
                             s.RootCount, record, s.WinNode, s.Depth);
  return s;
}

std::vector<std::pair<int, int>> Cells(const TStoneList& list) {
  std::vector<std::pair<int, int>> cells;
  for (const TStone* s : list) cells.push_back({s->X, s->Y});
  return cells;
}

using TCells = std::vector<std::pair<int, int>>;

TEST(FourSearch, DoubleFourAtDepthOne) {
  SetUpDoubleFour();
  const TCells roots{{8, 9}, {9, 9}, {9, 6}, {10, 6}};
  ASSERT_EQ(Cells(Board->ThreatCells[0][TL_FOUR]), roots);
  TBoardSnapshot before;
  before.Take();
  TStoneList line{&Board->Cells[0][0]};
  const TSearch s = Search(1, false, &line);
  EXPECT_TRUE(BoardAsBefore(before));
  ASSERT_TRUE(s.Win);
  EXPECT_EQ(s.Depth, 1);
  EXPECT_EQ(std::make_pair(s.X, s.Y), std::make_pair(9, 9));
  EXPECT_EQ(s.RootCount, 4);
  const ThreatNode& g = Board->TssPool.Nodes[s.WinNode];
  EXPECT_EQ(std::make_pair(ThreatX(g), ThreatY(g)), std::make_pair(9, 6));
  EXPECT_EQ(Board->TssPool.Nodes[g.Parent].Move, Board->TssPool.Nodes[Board->TssRoots[1].Node].Move);
  // The two five cells, then g and its first reply, then f and its reply.
  const TCells expected{{10, 6}, {9, 5}, {9, 6}, {10, 6}, {9, 9}, {8, 9}};
  EXPECT_EQ(Cells(line), expected);
  // The path to the win carries WinPath; the root table holds the roots.
  EXPECT_TRUE(Board->TssPool.Nodes[g.Parent].Flags & WinPath);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(Board->TssRoots[k].Index, k);
    EXPECT_EQ(Board->TssRoots[k].ComponentCount, 1);
    const ThreatNode& r = Board->TssPool.Nodes[Board->TssRoots[k].Node];
    EXPECT_EQ(std::make_pair(ThreatX(r), ThreatY(r)), roots[k]);
  }
  // The area of the search: attacker moves met and the first-level replies.
  EXPECT_TRUE(s.Found.Test(9, 9));
  EXPECT_TRUE(s.Found.Test(9, 6));
  EXPECT_TRUE(s.Replies.Test(8, 9));
  EXPECT_TRUE(s.Replies.Test(10, 6));
  EXPECT_EQ(ReplayFourLine(1, {{9, 9}, {9, 6}}), "");
}

TEST(FourSearch, RecordForTheEngineKeepsTheMovesAfterTheFirst) {
  SetUpDoubleFour();
  Board->ForcedWinMoves.clear();
  TSearch s = Search(1, true, nullptr);
  ASSERT_TRUE(s.Win);
  EXPECT_EQ(std::make_pair(s.X, s.Y), std::make_pair(9, 9));
  EXPECT_EQ(Board->WinLineNode, s.WinNode);
  EXPECT_EQ(Cells(Board->ForcedWinMoves), (TCells{{9, 6}}));
  Board->ForcedWinMoves.clear();
}

TEST(FourSearch, RecordForTheOpponentStoresNothing) {
  // The same shape with the colours swapped.
  SetUpStones({{1, 4, 9}, {1, 10, 9}, {1, 9, 10}, {1, 5, 6}, {2, 5, 9}, {2, 6, 9}, {2, 7, 9}, {2, 9, 7},
               {2, 9, 8}, {2, 6, 6}, {2, 7, 6}, {2, 8, 6}});
  const TSearch s = Search(2, true, nullptr);
  ASSERT_TRUE(s.Win);
  EXPECT_EQ(s.Depth, 1);
  EXPECT_EQ(std::make_pair(s.X, s.Y), std::make_pair(9, 9));
  EXPECT_TRUE(Board->ForcedWinMoves.empty());
  // Side 1 has no four cell at all here.
  const TSearch none = Search(1, true, nullptr);
  EXPECT_FALSE(none.Win);
  EXPECT_EQ(none.RootCount, -7);  // left as the caller set it
  EXPECT_EQ(Board->TssPool.NodeCount, 0);
}

TEST(FourSearch, NoFourCellsClearsTheMasksAndFails) {
  SetUpStones({{1, 9, 9}, {1, 10, 9}});
  TSearch s;
  s.Found.Set(3, 3);
  s.Replies.Set(4, 4);
  s.Win = Board->FindFourWin(nullptr, 1, s.X, s.Y, s.Found, s.Replies, Board->TssPool, Board->TssRoots,
                             s.RootCount, false, s.WinNode, s.Depth);
  EXPECT_FALSE(s.Win);
  EXPECT_FALSE(s.Found.Test(3, 3));
  EXPECT_FALSE(s.Replies.Test(4, 4));
}

TEST(FourSearch, AFourLeavingTheDefenderAFiveCellIsNoThreat) {
  // Side 1: row 9 four cells (8, 9) and (9, 9). Side 2: four stones on row 2
  // blocked on the left, so (6, 2) is its five cell.
  SetUpStones({{2, 4, 9}, {2, 10, 9}, {1, 5, 9}, {1, 6, 9}, {1, 7, 9}, {1, 1, 2}, {2, 2, 2}, {2, 3, 2},
               {2, 4, 2}, {2, 5, 2}});
  ASSERT_EQ(Board->ThreatCells[1][TL_FIVE].size(), 1u);
  TBoardSnapshot before;
  before.Take();
  const TSearch s = Search(1, false, nullptr);
  EXPECT_TRUE(BoardAsBefore(before));
  EXPECT_FALSE(s.Win);
  // Two roots, no child, and no attacker move recorded: neither four counts.
  EXPECT_EQ(Board->TssPool.NodeCount, 2);
  for (int x = 0; x < BoardSize; ++x) EXPECT_EQ(s.Found.Rows[x], 0u);
}

TEST(FourSearch, ExpandFourAtTheDepthBoundDoesNothing) {
  SetUpDoubleFour();
  TTSS_BUF& pool = Board->TssPool;
  pool.NodeCount = 0;
  int32_t root;
  ASSERT_TRUE(Board->AddThreatNode(pool, 9, 9, 0, 0, 0, root));
  CellMask found, replies, attacks;
  found.Clear();
  replies.Clear();
  attacks.Clear();
  int32_t winNode = 77;
  int depth = 3;
  EXPECT_FALSE(Board->ExpandFour(root, nullptr, 3, 0, 255, 0, pool, found, replies, attacks, 1, winNode, depth));
  EXPECT_EQ(pool.NodeCount, 1);
  EXPECT_EQ(winNode, 77);
  EXPECT_EQ(depth, 3);
  // After a win at level 1 the same search accepts only wins below it.
  depth = 100;
  EXPECT_TRUE(Board->ExpandFour(root, nullptr, 0, 0, 255, 0, pool, found, replies, attacks, 1, winNode, depth));
  EXPECT_EQ(depth, 1);
  EXPECT_FALSE(Board->ExpandFour(root, nullptr, 1, 0, 255, 0, pool, found, replies, attacks, 1, winNode, depth));
  EXPECT_EQ(depth, 1);
}

// Side 1's four on (8, 9) is answered on (9, 9), which gives side 2 a four
// down column 9 (five cell (9, 8)). Side 1 may only go on at (9, 8).
// Without the column of side 2 the four on (8, 8) along column 8 is a child.
enum TForcedCase { NoDefenderFour, NoFourAtFiveCell, FourAtFiveCell };

void SetUpForcedAnswer(TForcedCase mode) {
  SetUpStones({{2, 4, 9}, {1, 5, 9}, {1, 6, 9}, {1, 7, 9}, {2, 8, 5}, {1, 8, 6}, {1, 8, 7}});
  if (mode != NoDefenderFour)
    for (const TStonePut& s : {TStonePut{2, 9, 10}, {2, 9, 11}, {2, 9, 12}, {1, 9, 13}})
      Board->PlaceStone(s.Side, s.X, s.Y);
  if (mode == FourAtFiveCell)  // row 8: (9, 8) makes a four with (10..12, 8)
    for (const TStonePut& s : {TStonePut{2, 13, 8}, {1, 10, 8}, {1, 11, 8}, {1, 12, 8}})
      Board->PlaceStone(s.Side, s.X, s.Y);
}

std::vector<int32_t> Children(const TTSS_BUF& pool, int32_t node) {
  std::vector<int32_t> children;
  for (int32_t c = pool.Nodes[node].FirstChild; c; c = pool.Nodes[c].NextSibling) children.push_back(c);
  return children;
}

TEST(FourSearch, AReplyThatMakesADefenderFourIsAnsweredOnlyAtItsFiveCell) {
  for (TForcedCase mode : {NoDefenderFour, NoFourAtFiveCell, FourAtFiveCell}) {
    SCOPED_TRACE(mode);
    SetUpForcedAnswer(mode);
    TTSS_BUF& pool = Board->TssPool;
    pool.NodeCount = 0;
    int32_t root;
    ASSERT_TRUE(Board->AddThreatNode(pool, 8, 9, 0, 0, 0, root));
    ASSERT_EQ(PackedX(pool.Nodes[root].Replies, 0), 9);
    ASSERT_EQ(PackedY(pool.Nodes[root].Replies, 0), 9);
    CellMask found, replies, attacks;
    found.Clear();
    replies.Clear();
    attacks.Clear();
    int32_t winNode = 0;
    int depth = 100;
    TBoardSnapshot before;
    before.Take();
    Board->ExpandFour(root, nullptr, 0, 0, 255, 0, pool, found, replies, attacks, 1, winNode, depth);
    EXPECT_TRUE(BoardAsBefore(before));
    const auto kids = Children(pool, root);
    if (mode == NoDefenderFour) {
      bool columnFour = false;
      for (int32_t c : kids) columnFour |= ThreatX(pool.Nodes[c]) == 8 && ThreatY(pool.Nodes[c]) == 8;
      EXPECT_TRUE(columnFour);
      continue;
    }
    if (mode == NoFourAtFiveCell) {
      EXPECT_TRUE(kids.empty());
      continue;
    }
    ASSERT_EQ(kids.size(), 1u);
    const ThreatNode& k = pool.Nodes[kids[0]];
    EXPECT_EQ(std::make_pair(ThreatX(k), ThreatY(k)), std::make_pair(9, 8));
  }
}

}  // namespace
