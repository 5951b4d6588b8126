// Board state, new game, make and unmake: the concrete cases that pin the
// behaviour of the one Board.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "board/board.h"
#include "hash_table/hash_table.h"
#include "lib/list.h"
#include "tests/board_fixture.h"

namespace {

// Pins the exact values the shared Board must hold after a new game, full and light stones, and
// direct updates of one cell in one line. The fixture runs the engine startup, then NewGame,
// before each test and NewGame again afterwards, because all but one of the cases work on the same
// global Board. Tests place stones, then compare codes, scores, threat lists and hash with
// hand-worked numbers, and many end with BoardIsSound to tie the kept state to a recount. The
// LineCellTest cases feed made-up line words to the update routine, so they must bring each cell
// back before that recount can hold.
class BoardStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureEngineStartup();
    Board->NewGame();
  }
  void TearDown() override { Board->NewGame(); }
};

// Each square takes ten bits, x in the low five and y in the next five, with the first square
// lowest. (6, 9) gives 6 + 9 * 32 = 294 and (10, 9) gives 298, shifted up by ten. With fewer than
// three squares NoSquares fills the slots above; with three there is no slot left to fill.
uint32_t Pack(std::initializer_list<std::pair<int, int>> squares) {
  uint32_t packed = 0;
  int i = 0;
  for (auto [x, y] : squares) packed |= uint32_t(x | y << 5) << (10 * i++);
  if (i < 3) packed |= NoSquares << (10 * i);
  return packed;
}

// Keeps the order of the list, so a caller can check the order itself; callers that only care
// about membership sort the result first.
std::vector<std::pair<int, int>> ListCells(const TStoneList& list) {
  std::vector<std::pair<int, int>> cells;
  for (const TStone* c : list) cells.push_back({c->X, c->Y});
  return cells;
}

using Cells = std::vector<std::pair<int, int>>;

// The constructor sets only the coordinates: codes, scores and Owner stay zero until NewGame,
// which gives even an empty board non-zero codes.
TEST_F(BoardStateTest, FreshBoardBeforeAnyNewGame) {
  // Kept reachable on purpose: the board is built to live for the process.
  static TBoard* fresh = new TBoard();
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      const TStone& c = fresh->Cells[x][y];
      ASSERT_EQ(c.Side, 0);
      ASSERT_EQ(c.X, x);
      ASSERT_EQ(c.Y, y);
      for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(c.BestLevel[s] | c.BestDir[s], 0);
        ASSERT_EQ(c.Score[s], 0);
        for (int d = 0; d < 4; ++d) ASSERT_EQ(c.Code[d][s], 0);
      }
      ASSERT_EQ(c.Owner, nullptr);
    }
  EXPECT_EQ(fresh->StoneCount, 0);
  EXPECT_EQ(fresh->Eval, 0);
  EXPECT_TRUE(fresh->CellList.empty());
  // CellList is empty until this call. It then runs through y fastest, so entry i is the cell (i /
  // BoardSize, i % BoardSize), and it points into this board's own Cells rather than at copies.
  fresh->BuildCellList();
  ASSERT_EQ(fresh->CellList.size(), size_t(CellCount));
  for (int i = 0; i < CellCount; ++i) {
    EXPECT_EQ(fresh->CellList[i]->X, i / BoardSize);
    EXPECT_EQ(fresh->CellList[i]->Y, i % BoardSize);
    EXPECT_EQ(fresh->CellList[i], &fresh->Cells[i / BoardSize][i % BoardSize]);
  }
  // The roots are one zero-filled block each; row i of VerifyRoots follows row i - 1.
  ASSERT_NE(fresh->TssRoots, nullptr);
  EXPECT_EQ(fresh->TssRoots[TssRootCount - 1].Node, 0);
  for (int i = 1; i < VerifyRootRows; ++i)
    EXPECT_EQ(fresh->VerifyRoots[i], fresh->VerifyRoots[i - 1] + VerifyRootCount);
  EXPECT_EQ(fresh->VerifyRoots[VerifyRootRows - 1][VerifyRootCount - 1].ComponentCount, 0);
}

TEST_F(BoardStateTest, NewGameJudgesTheEmptyBoard) {
  // Values no new game would leave, so the checks below fail if NewGame skips either field.
  Board->ReportedScore = 5;
  Board->FirstTurn = 0;
  Board->NewGame();
  EXPECT_EQ(Board->StoneCount, 0);
  EXPECT_EQ(Board->Eval, 0);
  EXPECT_EQ(Board->PositionHash, 0u);
  EXPECT_EQ(Board->FirstTurn, 1);
  EXPECT_EQ(Board->ReportedScore, 0);
  for (auto& side : Board->ThreatCells)
    for (auto& list : side) EXPECT_TRUE(list.empty());
  const TStone& centre = Board->Cells[9][9];
  const TStone& corner = Board->Cells[0][0];
  const TStone& edge = Board->Cells[0][9];
  for (int s = 0; s < 2; ++s) {
    for (int d = 0; d < 4; ++d) EXPECT_EQ(centre.Code[d][s], 2);
    EXPECT_EQ(centre.Score[s], 8);
    // Direction 3 steps by (1, -1), and through the corner that line is a single cell, hence code
    // 0. The edge cell (0, 9) has room on both sides only along direction 1, hence the lone 2. For
    // these low codes the score equals the sum over the four directions: 4 * 2 = 8, 1 + 1 + 1 + 0
    // = 3 and 1 + 2 + 1 + 1 = 5.
    const int cornerCodes[4] = {1, 1, 1, 0}, edgeCodes[4] = {1, 2, 1, 1};
    for (int d = 0; d < 4; ++d) {
      EXPECT_EQ(corner.Code[d][s], cornerCodes[d]) << d;
      EXPECT_EQ(edge.Code[d][s], edgeCodes[d]) << d;
    }
    EXPECT_EQ(corner.Score[s], 3);
    EXPECT_EQ(edge.Score[s], 5);
  }
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) EXPECT_EQ(Board->Cells[x][y].Owner, Board);
  EXPECT_TRUE(BoardIsSound());
}

TEST_F(BoardStateTest, NewGameTwiceEqualsOnce) {
  std::mt19937 rng(7);
  PlayRandomMoves(30, rng);
  Board->NewGame();
  // The first NewGame has a played game to clear and the second has nothing. Equal bytes in cells
  // and line words show that the result does not depend on what stood there before.
  static TStone once[BoardSize][BoardSize];
  std::memcpy(once, Board->Cells, sizeof once);
  uint32_t lines[4][39][2];
  std::memcpy(lines, Board->LineBits, sizeof lines);
  Board->NewGame();
  EXPECT_EQ(std::memcmp(once, Board->Cells, sizeof once), 0);
  EXPECT_EQ(std::memcmp(lines, Board->LineBits, sizeof lines), 0);
  EXPECT_TRUE(BoardIsSound());
}

// Every piece of per-game state that a game leaves behind is gone after the
// next NewGame, also what only a long-lived process would trip over: undo
// records, stale cells, stored winning moves and table entries.
TEST_F(BoardStateTest, NewGameForgetsEverythingOfTheLastGame) {
  std::mt19937 rng(11);
  PlayRandomMoves(20, rng);
  // A light make taken back out of order leaves a stale cell behind.
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // Takes the first two empty cells side by side in x. They share a line of direction 0 within
  // reach of each other, so the second light stone works on cells the first has already changed.
  for (int i = 0; i < CellCount; ++i) {
    const int x = i / BoardSize, y = i % BoardSize;
    if (Board->Cells[x][y].Side != 0 || x + 1 >= BoardSize || Board->Cells[x + 1][y].Side != 0) continue;
    x1 = x, y1 = y, x2 = x + 1, y2 = y;
    break;
  }
  Board->LightMake(SideOwn, x1, y1);
  Board->LightMake(SideOpponent, x2, y2);
  Board->LightUnmake(SideOwn, x1, y1);
  auto anyStale = [] {
    for (auto& row : Board->Cells)
      for (const TStone& c : row)
        if (c.Stale != 0) return true;
    return false;
  };
  // Makes sure the leftovers really exist; without them the checks after NewGame would pass
  // without proving anything.
  ASSERT_TRUE(anyStale());
  ASSERT_GT(Board->Undo.Top, 0);
  Board->ForcedWinMoves = {&Board->Cells[0][0]};
  Board->ReportedScore = 123;
  Board->FirstTurn = 0;
  // Read while the second light stone is still down. The same pair serves for the store here and
  // the lookup after NewGame, so a miss there means the entry itself is gone.
  const int stones = Board->StoneCount;
  const uint64_t hash = Board->PositionHash;
  HashTable->Store(stones, hash, 3);

  Board->NewGame();
  EXPECT_EQ(Board->StoneCount, 0);
  EXPECT_EQ(Board->Eval, 0);
  EXPECT_EQ(Board->PositionHash, 0u);
  EXPECT_TRUE(Board->ForcedWinMoves.empty());
  EXPECT_EQ(Board->ReportedScore, 0);
  EXPECT_TRUE(Board->FirstTurn);
  EXPECT_EQ(Board->Undo.Top, 0);
  // An empty undo stack is not enough: a slot still pointing at an old record would carry over
  // into the next game, so each one must be back at -1.
  for (int16_t slot : Board->Undo.Slot) ASSERT_EQ(slot, -1);
  EXPECT_FALSE(anyStale());
  for (const auto& side : Board->ThreatCells)
    for (const TStoneList& list : side) EXPECT_TRUE(list.empty());
  int distance;
  EXPECT_FALSE(HashTable->Lookup(stones, hash, distance));
  EXPECT_TRUE(BoardIsSound());
}

TEST_F(BoardStateTest, FirstMoveInTheCentre) {
  Board->Make(SideOwn, 9, 9);
  EXPECT_EQ(Board->StoneCount, 1);
  const TStone& stone = Board->Cells[9][9];
  EXPECT_EQ(stone.Side, 1);
  for (int s = 0; s < 2; ++s)
    for (int d = 0; d < 4; ++d) EXPECT_EQ(stone.Code[d][s], 0);
  const TStone& left = Board->Cells[8][9];
  // For the stone's own side the line through it rises to 4, while for the other side the same
  // stone blocks the way and the code drops to 1. The other three lines miss the stone and keep
  // the 2 of an empty board.
  const int own[4] = {4, 2, 2, 2}, other[4] = {1, 2, 2, 2};
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(left.Code[d][0], own[d]) << d;
    EXPECT_EQ(left.Code[d][1], other[d]) << d;
  }
  // The three untouched lines give 2 each, so the line with the stone accounts for 10 of the 16;
  // for the other side it is 1 + 3 * 2 = 7.
  EXPECT_EQ(left.Score[0], 16);
  EXPECT_EQ(left.Score[1], 7);
  // Four steps from the stone, the cell still feels it.
  EXPECT_EQ(Board->Cells[5][9].Code[0][0], 3);
  // Eval is the sum of Score[0] - Score[1] over the empty cells; (8, 9) alone puts in 16 - 7 = 9.
  EXPECT_EQ(Board->Eval, 200);
  EXPECT_EQ(Board->PositionHash, ZobristKeys[0][9][9]);
  EXPECT_TRUE(BoardIsSound());

  // CellWeight of (8, 9): 4 * 16 + 3 * 7 with side index 0 to move.
  Board->WeightMover = 0;
  Board->WeightOpponent = 1;
  EXPECT_EQ(Board->CellWeight(left), 85);
  Board->WeightMover = 1;
  Board->WeightOpponent = 0;
  // With the roles swapped the mover's score is 7, so the weight is 4 * 7 + 3 * 16 = 76.
  EXPECT_EQ(Board->CellWeight(left), 76);
  // The weights sit on the shared Board, so they are put back for the tests that follow.
  Board->WeightMover = 0;
  Board->WeightOpponent = 1;
}

TEST_F(BoardStateTest, StraightTwoGivesOpenThreeKeys) {
  Board->Make(SideOwn, 7, 9);
  Board->Make(SideOwn, 8, 9);
  const TStone& c = Board->Cells[9][9];
  EXPECT_EQ(c.Code[0][0], PC_THREE_STRAIGHT);
  // The keys are the two cells next to the run 7..9 that a stone on (9, 9) would complete.
  EXPECT_EQ(c.Keys(0, 0), Pack({{6, 9}, {10, 9}}));
  EXPECT_EQ(c.BestLevel[0], TL_THREE);
  EXPECT_EQ(c.BestDir[0], 0);
  EXPECT_TRUE(ListContains(Board->ThreatCells[0][1], &c));
}

TEST_F(BoardStateTest, ThreeInARowThenBlocked) {
  Board->Make(SideOwn, 9, 9);
  Board->Make(SideOwn, 10, 9);
  Board->Make(SideOwn, 11, 9);
  auto sorted = [](Cells v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // A stone on 8 or 12 makes four in a row with both ends open, level 3. A stone on 7 or 13 leaves
  // a gap that only one cell can fill, level 2. Each cell stands under its best level alone, so
  // the list of level 1 stays empty.
  EXPECT_EQ(sorted(ListCells(Board->ThreatCells[0][3])), (Cells{{8, 9}, {12, 9}}));
  EXPECT_EQ(sorted(ListCells(Board->ThreatCells[0][2])), (Cells{{7, 9}, {13, 9}}));
  EXPECT_TRUE(Board->ThreatCells[0][1].empty());
  EXPECT_TRUE(Board->ThreatCells[0][4].empty());
  EXPECT_TRUE(BoardIsSound());
  Board->Make(SideOpponent, 12, 9);
  // With 12 taken, a stone on 8 makes the four 8..11, which only 7 can complete, so 8 drops from
  // level 3 to level 2. Cell 13 is cut off from the three and leaves the lists.
  EXPECT_EQ(sorted(ListCells(Board->ThreatCells[0][2])), (Cells{{7, 9}, {8, 9}}));
  EXPECT_TRUE(Board->ThreatCells[0][3].empty());
  EXPECT_TRUE(Board->ThreatCells[0][4].empty());
  EXPECT_TRUE(BoardIsSound());
}

TEST_F(BoardStateTest, FiveIsJustAPosition) {
  for (int x = 5; x < 10; ++x) Board->Make(SideOpponent, x, 3);
  EXPECT_EQ(Board->StoneCount, 5);
  EXPECT_TRUE(BoardIsSound());
  // The run 5..9 is already a five, so a stone on 10 would make six.
  EXPECT_EQ(Board->Cells[10][3].Code[0][1], PC_FIVE);  // an overline counts as a five
}

TEST_F(BoardStateTest, HashIgnoresMoveOrder) {
  Board->Make(SideOwn, 3, 4);
  Board->Make(SideOpponent, 15, 2);
  const uint64_t ab = Board->PositionHash;
  Board->NewGame();
  Board->Make(SideOpponent, 15, 2);
  Board->Make(SideOwn, 3, 4);
  EXPECT_EQ(Board->PositionHash, ab);
  // The hash is the XOR of one key per stone, indexed by side - 1, which makes it independent of
  // order and lets Unmake cancel a key by applying it again.
  EXPECT_EQ(ab, ZobristKeys[0][3][4] ^ ZobristKeys[1][15][2]);
  Board->Unmake(SideOwn, 3, 4);
  EXPECT_EQ(Board->PositionHash, ZobristKeys[1][15][2]);
}

TEST_F(BoardStateTest, PlaceStoneKeepsTheFirstStone) {
  Board->PlaceStone(SideOpponent, 4, 5);
  Board->PlaceStone(SideOwn, 6, 7);
  EXPECT_EQ(Board->FirstStoneX, 4);
  EXPECT_EQ(Board->FirstStoneY, 5);
  EXPECT_EQ(Board->Cells[6][7].Side, SideOwn);
  // NewGame clears the stones but not the remembered first stone; only the next stone placed on
  // the empty board replaces it.
  Board->NewGame();
  EXPECT_EQ(Board->FirstStoneX, 4);
  EXPECT_EQ(Board->FirstStoneY, 5);
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) EXPECT_EQ(Board->Cells[x][y].Side, 0);
  for (auto& dir : Board->LineBits)
    for (auto& line : dir) EXPECT_EQ(line[0] | line[1], 0u);
  Board->PlaceStone(SideOwn, 11, 12);
  EXPECT_EQ(Board->FirstStoneX, 11);
  EXPECT_EQ(Board->FirstStoneY, 12);
}

TEST_F(BoardStateTest, PictureHelperPlacesBothSides) {
  // The position in a string adds to x and the number of the string adds to y: the O that opens
  // the third string lands on (8, 10).
  const auto placed = PlacePicture({"X.O", ".X.", "O.X"}, 8, 8);
  ASSERT_EQ(placed.size(), 5u);
  EXPECT_EQ(Board->Cells[8][8].Side, SideOwn);
  EXPECT_EQ(Board->Cells[10][8].Side, SideOpponent);
  EXPECT_EQ(Board->Cells[8][10].Side, SideOpponent);
  EXPECT_EQ(Board->Cells[10][10].Side, SideOwn);
  EXPECT_EQ(Board->Cells[9][8].Side, 0);
  EXPECT_EQ(Board->StoneCount, 5);
  EXPECT_TRUE(BoardIsSound());
}

TEST_F(BoardStateTest, SortByWeightHighestFirstTiesByIndex) {
  std::mt19937 rng(11);
  PlayRandomMoves(25, rng);
  for (int mover = 0; mover < 2; ++mover) {
    Board->WeightMover = uint8_t(mover);
    Board->WeightOpponent = uint8_t(1 - mover);
    TStoneList list;
    // Filled from the highest cell down, so cells of equal weight start in the wrong order and a
    // sort that merely kept ties as they came would fail.
    for (int i = CellCount - 1; i >= 0; --i) {
      TStone* c = &Board->Cells[i / BoardSize][i % BoardSize];
      if (!c->Side) list.push_back(c);
    }
    Board->SortByWeight(list);
    for (size_t i = 1; i < list.size(); ++i) {
      const int a = Board->CellWeight(*list[i - 1]), b = Board->CellWeight(*list[i]);
      ASSERT_TRUE(a > b || (a == b && list[i - 1]->Index() < list[i]->Index())) << i;
    }
    const int top = Board->CellWeight(*list.front());
    for (const TStone* c : list) EXPECT_LE(Board->CellWeight(*c), top);
  }
  Board->WeightMover = 0;
  Board->WeightOpponent = 1;
}

// UpdateLineCell on its own, with line words made up for one cell.
class LineCellTest : public BoardStateTest {
 protected:
  // Own stones of side index 0 at the given offsets from (x, 9) along the row.
  static uint32_t Row(int x, std::initializer_list<int> offsets) {
    // Board position p sits at bit p + 4, above the four edge bits at the low end. Row(9, {-1,
    // -2}) sets bits 12 and 11, which is 0x1800.
    uint32_t w = 0;
    for (int off : offsets) w |= 1u << (x + off + 4);
    return w;
  }
  // The words are never stored in LineBits, yet the call changes the real cell and the threat
  // lists. A test must therefore judge the cell again with empty words before BoardIsSound can
  // pass. The result is the change in evaluation, side 0 counted plus and side 1 minus.
  int32_t Judge(int x, uint32_t own, uint32_t other = 0) {
    int32_t acc = 0;
    Board->UpdateLineCell(Board->Cells[x][9], 0, LineEdgeMask, own, other, x, 0, acc);
    return acc;
  }
};

TEST_F(LineCellTest, OccupiedCellIsLeftAlone) {
  Board->Make(SideOwn, 9, 9);
  static TStone before;
  before = Board->Cells[9][9];
  // A non-zero start shows that the call leaves the sum as it was instead of resetting it.
  int32_t acc = 17;
  Board->UpdateLineCell(Board->Cells[9][9], 0, LineEdgeMask, Row(9, {-1, -2, -3}), 0, 9, 0, acc);
  Board->UpdateLineCellLight(Board->Cells[9][9], 0, LineEdgeMask, Row(9, {-1, -2, -3}), 0, 9, 0);
  EXPECT_EQ(acc, 17);
  EXPECT_EQ(std::memcmp(&before, &Board->Cells[9][9], sizeof before), 0);
}

TEST_F(LineCellTest, UnchangedNeighbourhoodChangesNothing) {
  Board->Make(SideOwn, 9, 9);
  Board->Make(SideOpponent, 10, 10);
  static TStone before;
  before = Board->Cells[8][9];
  int32_t acc = 0;
  // These are the real words of row 9, which the two Make calls have already accounted for.
  // Judging the cell again from either side, with the words swapped for side 1, must find no
  // difference.
  const uint32_t* w = Board->LineBits[0][9];
  Board->UpdateLineCell(Board->Cells[8][9], 0, LineEdgeMask, w[0], w[1], 8, 0, acc);
  Board->UpdateLineCell(Board->Cells[8][9], 0, LineEdgeMask, w[1], w[0], 8, 1, acc);
  EXPECT_EQ(acc, 0);
  EXPECT_EQ(std::memcmp(&before, &Board->Cells[8][9], sizeof before), 0);
  EXPECT_TRUE(BoardIsSound());
}

TEST_F(LineCellTest, ListsFollowTheLevel) {
  auto& fours = Board->ThreatCells[0][TL_FOUR];
  // Three cells reach level 2 in turn, the middle one falls back to 0.
  Judge(4, Row(4, {-4, -3, -2}));            // XXX-+----
  // The opponent's stone on 13 closes the right end, so the only cell that completes a five is (8,
  // 9), the key checked below.
  Judge(9, Row(9, {1, 2, 3}), Row(9, {4}));  // ----+XXXO
  Judge(15, Row(15, {-2, 1, 2}));            // --X-+XX--
  EXPECT_EQ(Board->Cells[4][9].Code[0][0], PC_FOUR_3);
  EXPECT_EQ(Board->Cells[9][9].Code[0][0], PC_FOUR_0);
  EXPECT_EQ(Board->Cells[15][9].Code[0][0], PC_FOUR_1);
  EXPECT_EQ(Board->Cells[4][9].Keys(0, 0), Pack({{3, 9}}));
  EXPECT_EQ(Board->Cells[9][9].Keys(0, 0), Pack({{8, 9}}));
  EXPECT_EQ(Board->Cells[15][9].Keys(0, 0), Pack({{14, 9}}));
  EXPECT_EQ(ListCells(fours), (Cells{{4, 9}, {9, 9}, {15, 9}}));
  for (int l = 1; l <= 4; ++l) {
    if (l == TL_FOUR) continue;
    EXPECT_TRUE(Board->ThreatCells[0][l].empty()) << l;
  }
  EXPECT_EQ(Board->Cells[9][9].BestLevel[0], TL_FOUR);
  EXPECT_EQ(Board->Cells[9][9].Code[0][1], PC_ONE_NARROW);  // the other side sees a stone at +4
  const int32_t acc = Judge(9, 0);
  // One call judges both sides: side 0 loses its four, and side 1 goes from the narrow one back to
  // a plain one, which counts against side 0.
  EXPECT_EQ(acc, (PatternScore[PC_ONE] - PatternScore[PC_FOUR_0]) -
                     (PatternScore[PC_ONE] - PatternScore[PC_ONE_NARROW]));
  // Taking out the middle entry leaves the other two in their order.
  EXPECT_EQ(ListCells(fours), (Cells{{4, 9}, {15, 9}}));
  EXPECT_EQ(Board->Cells[9][9].BestLevel[0], 0);
  Judge(4, 0);
  Judge(15, 0);
  EXPECT_TRUE(fours.empty());
  EXPECT_TRUE(BoardIsSound());
}

TEST_F(LineCellTest, SameLevelChangeLeavesTheLists) {
  // Keep another three around so the list has an order to keep.
  Judge(3, Row(3, {-1, -2}));
  Judge(9, Row(9, {-3}));
  EXPECT_EQ(Board->Cells[9][9].Code[0][0], PC_TWO);
  const int32_t rise = Judge(9, Row(9, {-3, -4}));
  EXPECT_EQ(Board->Cells[9][9].Code[0][0], PC_THREE_CLOSED);
  EXPECT_EQ(rise, 1);
  // Now level 1, the cell joins the list behind (3, 9). Cell 15 is added after it, so that any
  // later move of (9, 9) would show in the order.
  Judge(9, Row(9, {-1, -2}));
  EXPECT_EQ(Board->Cells[9][9].Code[0][0], PC_THREE_STRAIGHT);
  Judge(15, Row(15, {-1, -2}));
  const Cells before = ListCells(Board->ThreatCells[0][1]);
  EXPECT_EQ(before, (Cells{{3, 9}, {9, 9}, {15, 9}}));
  // The three changes shape but not level, and both shapes score the same, hence a change of 0.
  // Removing the cell and adding it again would give the order 3, 15, 9.
  const int32_t same = Judge(9, Row(9, {-1, -3}));
  EXPECT_EQ(Board->Cells[9][9].Code[0][0], PC_THREE_SPLIT1);
  EXPECT_EQ(same, 0);
  EXPECT_EQ(ListCells(Board->ThreatCells[0][1]), before);
  Judge(3, 0);
  Judge(9, 0);
  Judge(15, 0);
  EXPECT_TRUE(BoardIsSound());
}

}  // namespace
