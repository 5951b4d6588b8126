// Move generation: every node status from a board picture with its score and
// candidates, the open-four defences, trimming to width, the horizon leaf
// with its spread counts, and list invariants over random positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "lib/list.h"
#include "tests/search_fixture.h"

namespace {

struct TExpansion {
  int Status = -1;
  int32_t Score = 0x7eadbeef;
  int VcfSpread = 0, VctSpread = 0;
  uint8_t BestX = 255, BestY = 255;
  std::vector<std::pair<int, int>> Candidates, Extras;
};

TExpansion Expand(int ply, int moverCode, bool atHorizon = false, int32_t node = 0) {
  TExpansion e;
  TStoneList& cands = Board->PlyCandidates[ply];
  e.Status = Board->ExpandNode(moverCode, moverCode - 1, 2 - moverCode, 3 - moverCode, ply, e.BestX, e.BestY, cands,
                               e.Score, e.VcfSpread, e.VctSpread, node, atHorizon);
  e.Candidates = CellsOf(cands);
  e.Extras = CellsOf(Board->PlyExtras[ply]);
  return e;
}

std::pair<int, int> At(const TStone* c) { return {c->X, c->Y}; }

class ExpandNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NewSearchBoard();
    StartUntimedTurn(0);
  }
  void TearDown() override { Board->ForcedWinMoves.clear(); }
};

TEST_F(ExpandNodeTest, OwnFiveComesBeforeTheOpponentsFive) {
  PlacePicture({".XXXX.", "......", ".OOOO."}, 1, 2);
  ASSERT_FALSE(Board->ThreatCells[0][4].empty());
  ASSERT_FALSE(Board->ThreatCells[1][4].empty());
  const auto first = At(Board->ThreatCells[0][4][0]);
  TExpansion root = Expand(0, SideOwn);
  EXPECT_EQ(root.Status, nsWin);
  EXPECT_EQ(root.Score, 1000000000);
  EXPECT_EQ(std::make_pair(int(root.BestX), int(root.BestY)), first);
  TExpansion deep = Expand(2, SideOwn);
  EXPECT_EQ(deep.Status, nsWin);
  EXPECT_EQ(deep.Score, 1000000000 - 200);
  EXPECT_EQ(deep.BestX, 255);  // best bytes are the root's only
  // The same holds for the opponent as the side to move.
  TExpansion theirs = Expand(1, SideOpponent);
  EXPECT_EQ(theirs.Status, nsWin);
  EXPECT_EQ(theirs.Score, 1000000000 - 100);
}

TEST_F(ExpandNodeTest, SingleOpponentFiveIsAForcedBlockEvenWithAnOwnOpenFour) {
  // Their four on row 3 is closed by our stone; our open three on row 8
  // would make an open four.
  PlacePicture({"XOOOO."}, 2, 3);
  PlacePicture({".XXX."}, 7, 8);
  ASSERT_EQ(Board->ThreatCells[1][4].size(), 1u);
  ASSERT_FALSE(Board->ThreatCells[0][3].empty());
  const std::pair<int, int> block{7, 3};
  TExpansion root = Expand(0, SideOwn);
  EXPECT_EQ(root.Status, nsForcedBlock);
  EXPECT_EQ(root.Candidates, (std::vector<std::pair<int, int>>{block}));
  EXPECT_TRUE(root.Extras.empty());
  EXPECT_EQ(std::make_pair(int(root.BestX), int(root.BestY)), block);
  EXPECT_EQ(root.Score, 0x7eadbeef);  // no score for a forced node
  TExpansion deep = Expand(3, SideOwn);
  EXPECT_EQ(deep.Status, nsForcedBlock);
  EXPECT_EQ(deep.Candidates, (std::vector<std::pair<int, int>>{block}));
  EXPECT_EQ(deep.BestX, 255);
}

TEST_F(ExpandNodeTest, TwoOpponentFivesLoseWhateverTheMoverThreatens) {
  PlacePicture({".OOOO."}, 2, 3);
  PlacePicture({".XXX."}, 7, 8);
  for (int ply : {0, 3}) {
    TExpansion e = Expand(ply, SideOwn);
    EXPECT_EQ(e.Status, nsLost);
    EXPECT_EQ(e.Score, 1000 * (ply + 1) - 1000000000);
    EXPECT_TRUE(e.Candidates.empty());
  }
}

TEST_F(ExpandNodeTest, OwnOpenFourCellWins) {
  PlacePicture({".XXX."}, 7, 8);
  PlacePicture({"O.O.O"}, 3, 14);
  for (int ply : {0, 4}) {
    TExpansion e = Expand(ply, SideOwn);
    EXPECT_EQ(e.Status, nsWin);
    EXPECT_EQ(e.Score, 999999999 - 100 * ply);
    if (ply == 0) {
      EXPECT_EQ(std::make_pair(int(e.BestX), int(e.BestY)), At(Board->ThreatCells[0][3][0]));
    }
  }
}

TEST_F(ExpandNodeTest, FourSequenceOfLengthFiveIsStoredAndScored) {
  // A middle game in which our fours win in five steps.
  const TMove game[] = {
      {1, 4, 0},  {2, 6, 12}, {1, 8, 9},   {2, 4, 14},  {1, 16, 5}, {2, 13, 8},  {1, 4, 9},  {2, 7, 4},
      {1, 11, 9}, {2, 15, 16}, {1, 7, 12}, {2, 12, 9},  {1, 9, 9},  {2, 9, 8},   {1, 7, 11}, {2, 4, 8},
      {1, 9, 4},  {2, 13, 11}, {1, 12, 3}, {2, 7, 15},  {1, 6, 6},  {2, 13, 9},  {1, 5, 11}, {2, 9, 12},
      {1, 5, 7},  {2, 11, 12}, {1, 18, 11}, {2, 8, 5},  {1, 13, 13},
  };
  for (const TMove& m : game) Board->PlaceStone(m.Side, m.X, m.Y);
  ASSERT_TRUE(Board->ThreatCells[0][4].empty() && Board->ThreatCells[1][4].empty());
  ASSERT_TRUE(Board->ThreatCells[0][3].empty());
  int d = -1;
  EXPECT_FALSE(HashTable->Lookup(Board->StoneCount, Board->PositionHash, d));
  TExpansion deep = Expand(2, SideOwn);
  EXPECT_EQ(deep.Status, nsWin);
  EXPECT_EQ(deep.Score, 999999999 - 5 - 3000);
  EXPECT_EQ(deep.BestX, 255);
  ASSERT_TRUE(HashTable->Lookup(Board->StoneCount, Board->PositionHash, d));
  EXPECT_EQ(d, 5);
  EXPECT_TRUE(Board->ForcedWinMoves.empty());  // recorded only at the root

  HashTable->Reset();
  TExpansion root = Expand(0, SideOwn);
  EXPECT_EQ(root.Status, nsWin);
  EXPECT_EQ(root.Score, 999999999 - 5 - 1000);
  EXPECT_EQ(root.BestX, 7);
  EXPECT_EQ(root.BestY, 9);
  EXPECT_FALSE(Board->ForcedWinMoves.empty());  // the later moves, for later turns
  ASSERT_TRUE(HashTable->Lookup(Board->StoneCount, Board->PositionHash, d));
  EXPECT_EQ(d, 5);

  // For the opponent to move, our sequence is a threat to defend against.
  TExpansion theirs = Expand(1, SideOpponent);
  EXPECT_TRUE(theirs.Status == nsDefend || theirs.Status == nsThreatWin || theirs.Status == nsWin);
  if (theirs.Status == nsDefend) {
    EXPECT_FALSE(theirs.Candidates.empty());
    // The attack's first cell is among the defences.
    EXPECT_NE(std::find(theirs.Candidates.begin(), theirs.Candidates.end(), std::make_pair(7, 9)),
              theirs.Candidates.end());
  }
}

// The open-four defences by their rule for one order of the opponent's
// open-four cells: each cell, then the five cells its four would have,
// without repeats.
std::vector<std::pair<int, int>> DefencesByRule(int oppCode, const TStoneList& openFours) {
  std::vector<std::pair<int, int>> out;
  auto add = [&](std::pair<int, int> c) {
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  };
  for (const TStone* p : openFours) {
    add(At(p));
    Board->Make(oppCode, p->X, p->Y);
    for (const TStone* f : Board->ThreatCells[oppCode - 1][4]) add(At(f));
    Board->Unmake(oppCode, p->X, p->Y);
  }
  return out;
}

// The list must follow the rule for some order of the open-four cells: the
// threat searches before it make and unmake moves, which may reorder the
// board's lists (a cell that leaves a list and comes back is at its end).
::testing::AssertionResult FollowsDefenceRule(const std::vector<std::pair<int, int>>& list, int oppCode) {
  TStoneList cells = Board->ThreatCells[oppCode - 1][3];
  if (cells.size() > 7) return ::testing::AssertionSuccess() << "too many open-four cells to check";
  std::sort(cells.begin(), cells.end());
  do {
    if (DefencesByRule(oppCode, cells) == list) return ::testing::AssertionSuccess();
  } while (std::next_permutation(cells.begin(), cells.end()));
  return ::testing::AssertionFailure() << "the list is no order of the open-four defences";
}

TEST_F(ExpandNodeTest, OpenThreeIsAnsweredByItsOpenFourCellsAndCompletionSquares) {
  // Their open three on row 9; our two stones far away make nothing.
  PlacePicture({"..OOO.."}, 3, 9);
  PlacePicture({"X", ".", ".", "X"}, 15, 1);
  TBoardSnapshot before;
  before.Take();
  TExpansion e = Expand(1, SideOwn);
  EXPECT_EQ(e.Status, nsDefend);
  EXPECT_TRUE(e.Extras.empty());
  std::set<std::pair<int, int>> cells(e.Candidates.begin(), e.Candidates.end());
  EXPECT_EQ(cells, (std::set<std::pair<int, int>>{{4, 9}, {8, 9}, {3, 9}, {9, 9}}));
  EXPECT_EQ(cells.size(), e.Candidates.size());
  EXPECT_TRUE(FollowsDefenceRule(e.Candidates, SideOpponent));
  // Open-four cell first, then the completion squares of its four.
  ASSERT_EQ(e.Candidates.size(), 4u);
  const std::pair<int, int> first = e.Candidates[0];
  const std::set<std::pair<int, int>> next{e.Candidates[1], e.Candidates[2]};
  if (first == std::make_pair(4, 9)) {
    EXPECT_EQ(next, (std::set<std::pair<int, int>>{{3, 9}, {8, 9}}));
    EXPECT_EQ(e.Candidates[3], std::make_pair(9, 9));
  } else {
    EXPECT_EQ(first, std::make_pair(8, 9));
    EXPECT_EQ(next, (std::set<std::pair<int, int>>{{4, 9}, {9, 9}}));
    EXPECT_EQ(e.Candidates[3], std::make_pair(3, 9));
  }
  EXPECT_TRUE(BoardAsBefore(before));
  EXPECT_EQ(e.VcfSpread, 0);  // a defending node counts no spread
  EXPECT_EQ(e.VctSpread, 0);
}

TEST_F(ExpandNodeTest, CrossingOpenThreesListEveryDefenceOnce) {
  // A split three on row 9 and an open three on column 12 share cells.
  PlacePicture({"..OO.O.."}, 7, 9);
  PlacePicture({"O", "O", "O"}, 12, 12);
  PlacePicture({"X", ".", ".", "X"}, 1, 1);
  TExpansion e = Expand(2, SideOwn);
  EXPECT_EQ(e.Status, nsDefend);
  std::set<std::pair<int, int>> cells(e.Candidates.begin(), e.Candidates.end());
  EXPECT_EQ(cells.size(), e.Candidates.size()) << "a defence listed twice";
  EXPECT_TRUE(FollowsDefenceRule(e.Candidates, SideOpponent));
  EXPECT_GE(e.Candidates.size(), 5u);
}

TEST_F(ExpandNodeTest, TrimToWidthKeepsTheMainWidthThenTopsUpFromTheBoard) {
  // A quiet middle game position: every empty cell of the box has weight.
  PlacePicture({"X.O..", ".XO..", "..XO.", "O..X."}, 7, 7);
  int xMin, yMin, xMax, yMax;
  Board->CandidateBox(xMin, yMin, xMax, yMax);
  TStoneList list;
  for (int x = xMin; x <= xMax && list.size() < 50; ++x)
    for (int y = yMin; y <= yMax && list.size() < 50; ++y)
      if (Board->Cells[x][y].Side == 0) list.push_back(&Board->Cells[x][y]);
  ASSERT_EQ(list.size(), 50u);
  const TStoneList given = list;
  TimeClass = 0;
  Board->WeightMover = 0;
  Board->WeightOpponent = 1;
  Board->TrimToWidth(3, list);
  // The first 18 in their order, then up to 9 cells of the sorted board.
  ASSERT_GE(list.size(), 18u);
  EXPECT_TRUE(std::equal(list.begin(), list.begin() + 18, given.begin()));
  TStoneList top = Board->CellList;  // now sorted by weight
  for (size_t i = 1; i < top.size(); ++i) {
    const int a = Board->CellWeight(*top[i - 1]), b = Board->CellWeight(*top[i]);
    ASSERT_TRUE(a > b || (a == b && top[i - 1]->Index() < top[i]->Index()));
  }
  TStoneList expect(given.begin(), given.begin() + 18);
  for (int i = 0; i < 9 && top[i]->Side == 0; ++i) ListAddUnique(expect, top[i]);
  EXPECT_EQ(CellsOf(list), CellsOf(expect));
  EXPECT_GT(list.size(), 18u);

  // Other classes and plies.
  struct Case {
    int TimeClass, Ply;
    size_t Main;
  };
  for (const Case c : {Case{0, 0, 35}, Case{1, 1, 35}, Case{2, 2, 25}, Case{1, 3, 20}, Case{2, 9, 20}}) {
    TimeClass = c.TimeClass;
    TStoneList l = given;
    Board->TrimToWidth(c.Ply, l);
    EXPECT_TRUE(std::equal(l.begin(), l.begin() + c.Main, given.begin()));
    for (size_t i = c.Main; i < l.size(); ++i)
      EXPECT_FALSE(std::find(given.begin(), given.begin() + c.Main, l[i]) != given.begin() + c.Main);
  }
}

TEST_F(ExpandNodeTest, TrimToWidthStopsAtTheFirstOccupiedCell) {
  // A full board on which no line has room for a five (pairs of each side
  // along every line), except seven empty cells on row 0: only those have
  // weight, so the walk takes them and stops at the first stone after them.
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      if (y == 0 && x <= 6) continue;
      const int side = ((x + 2 * y) / 2) % 2 == 0 ? SideOwn : SideOpponent;
      Board->Make(side, x, y);
    }
  TStoneList list;
  TimeClass = 0;
  Board->WeightMover = 0;
  Board->WeightOpponent = 1;
  Board->TrimToWidth(3, list);
  ASSERT_EQ(list.size(), 7u);
  for (const TStone* c : list) {
    EXPECT_EQ(c->Side, 0);
    EXPECT_EQ(c->Y, 0);
    EXPECT_GT(Board->CellWeight(*c), 0);
  }
  // The cell after them in the sorted order is a stone.
  EXPECT_NE(Board->CellList[7]->Side, 0);
  for (int i = 1; i < 7; ++i) EXPECT_GE(Board->CellWeight(*list[i - 1]), Board->CellWeight(*list[i]));
}

TEST_F(ExpandNodeTest, HorizonLeafSetsTheSpreadCountsAndNoCandidates) {
  // Our closed three makes fours, their stones make nothing.
  PlacePicture({"OXXX.."}, 5, 5);
  PlacePicture({"O...O"}, 2, 15);
  PlacePicture({"X"}, 12, 12);
  ASSERT_FALSE(Board->ThreatCells[0][2].empty());
  TExpansion e;
  e.VcfSpread = 3;  // counts are added to what the caller passes
  e.VctSpread = -2;
  {
    TStoneList& cands = Board->PlyCandidates[4];
    e.Status = Board->ExpandNode(SideOwn, 0, 1, SideOpponent, 4, e.BestX, e.BestY, cands, e.Score, e.VcfSpread,
                                 e.VctSpread, 0, true);
    e.Candidates = CellsOf(cands);
  }
  ASSERT_EQ(e.Status, nsLeaf);
  EXPECT_TRUE(e.Candidates.empty());
  EXPECT_TRUE(Board->PlyExtras[4].empty());

  // The counts by their rule, from the two searches run again here.
  CellMask vcf, vct, scratch;
  int x = 255, y = 255, depth = 100, roots = 0;
  int32_t winNode = 0;
  Board->TssPool.NodeCount = 0;
  ASSERT_FALSE(Board->FindFourWin(nullptr, SideOwn, x, y, vcf, scratch, Board->TssPool, Board->TssRoots, roots,
                                  false, winNode, depth));
  bool found = false;
  depth = 20;
  ASSERT_FALSE(Board->FindThreatWin(depth, SideOwn, x, y, vct, scratch, found, 0, 100.0));
  int xMin, yMin, xMax, yMax, inVcf = 0, inVct = 0;
  Board->CandidateBox(xMin, yMin, xMax, yMax);
  for (int cx = xMin; cx <= xMax; ++cx)
    for (int cy = yMin; cy <= yMax; ++cy)
      if (Board->Cells[cx][cy].Side == 0) {
        inVcf += vcf.Test(cx, cy);
        inVct += vct.Test(cx, cy);
      }
  EXPECT_GT(inVcf, 0);
  const int vcfTotal = 3 + inVcf;
  EXPECT_EQ(e.VctSpread, -2 + inVct - vcfTotal - int(Board->ThreatCells[0][1].size()));
  EXPECT_EQ(e.VcfSpread, vcfTotal - int(Board->ThreatCells[0][2].size()));
}

TEST_F(ExpandNodeTest, CandidateBoxIsTheStonesBoundsWidenedByFour) {
  int xMin, yMin, xMax, yMax;
  Board->CandidateBox(xMin, yMin, xMax, yMax);
  EXPECT_GT(xMin, xMax);  // empty board: empty box
  Board->PlaceStone(SideOwn, 2, 17);
  Board->CandidateBox(xMin, yMin, xMax, yMax);
  EXPECT_EQ(xMin, 0);
  EXPECT_EQ(yMin, 13);
  EXPECT_EQ(xMax, 6);
  EXPECT_EQ(yMax, 19);
  Board->PlaceStone(SideOpponent, 12, 8);
  Board->CandidateBox(xMin, yMin, xMax, yMax);
  EXPECT_EQ(xMin, 0);
  EXPECT_EQ(yMin, 4);
  EXPECT_EQ(xMax, 16);
  EXPECT_EQ(yMax, 19);
}

// Over random positions: the board comes back unchanged, candidate lists hold
// distinct empty cells, their sizes keep to the widths, and the decided
// statuses score by their rules.
TEST_F(ExpandNodeTest, RandomPositionsKeepTheListRules) {
  const int positions = SanitizedBuild ? 3 : 120;
  std::map<int, int> seen;
  for (int seed = 1; seed <= positions; ++seed) {
    Board->NewGame();
    HashTable->Reset();
    Board->NodePool.ResetTree();
    const std::vector<TMove> moves = RandomPosition(seed, 8 + seed % 25);
    TBoardSnapshot before;
    before.Take();
    const int ply = seed % 4;
    const int mover = seed % 3 ? SideOwn : SideOpponent;
    TExpansion e = Expand(ply, mover, seed % 5 == 0);
    Board->ForcedWinMoves.clear();
    ASSERT_TRUE(BoardAsBefore(before)) << "seed " << seed;
    ++seen[e.Status];
    std::set<std::pair<int, int>> distinct(e.Candidates.begin(), e.Candidates.end());
    EXPECT_EQ(distinct.size(), e.Candidates.size()) << "seed " << seed;
    for (auto [x, y] : e.Candidates) EXPECT_EQ(Board->Cells[x][y].Side, 0) << "seed " << seed;
    for (auto [x, y] : e.Extras) {
      EXPECT_EQ(Board->Cells[x][y].Side, 0) << "seed " << seed;
      EXPECT_EQ(distinct.count({x, y}), 0u) << "an extra that is also a candidate, seed " << seed;
    }
    switch (e.Status) {
      case nsNormal: {
        EXPECT_LE(e.Candidates.size(), 35u + 17u);
        EXPECT_FALSE(e.Candidates.empty());
        EXPECT_TRUE(e.Extras.empty());
        // The cells of the threat attempts (the spread counts give how many
        // box cells each mask holds) fill the list up to the main width.
        const int m = mover - 1;
        const int inVcf = e.VcfSpread + int(Board->ThreatCells[m][2].size());
        const int inVct = e.VctSpread + inVcf + int(Board->ThreatCells[m][1].size());
        const int width[5] = {35, 30, 20, 18, 16};
        EXPECT_GE(int(e.Candidates.size()), std::min(width[ply], std::max(inVcf, inVct))) << "seed " << seed;
        break;
      }
      case nsLeaf:
        EXPECT_TRUE(e.Candidates.empty());
        break;
      case nsDefend:
        if (!Board->ThreatCells[2 - mover][3].empty()) {
          EXPECT_TRUE(FollowsDefenceRule(e.Candidates, 3 - mover)) << "seed " << seed;
        }
        EXPECT_FALSE(e.Candidates.empty());
        break;
      case nsWin:
        EXPECT_GT(e.Score, 999000000 - 1000 * ply - 100);
        break;
      case nsThreatWin: {
        const int d = (1000000000 - 1000 * (ply + 1) - e.Score) / 10 - 1;
        EXPECT_EQ(e.Score, 1000000000 - 10 * (d + 1) - 1000 * (ply + 1));
        EXPECT_GE(d, 0);
        EXPECT_LE(d, 20);
        break;
      }
      default:
        break;
    }
    TakeBack(moves);
  }
  EXPECT_GT(seen[nsNormal], 0);
}

// The defending node's list when the opponent wins by fours alone, against the
// rules spelled out here: the cells of the opponent's winning line from its
// end back to its start, then, near each of them, the mover's building moves
// (a cell whose line for the mover improves with the mover's stone on that
// point and then makes at least an open three in that line, or that already
// holds a four for the mover); the extras are the first moves of the mover's
// own four sequences that pass through a listed cell, then those of its other
// four sequences. One ply nearer the root
// the same node tries the mover's three-and-four search when anything was
// marked (a listed cell serves the mover's fours too, or an extra was added);
// on a win the parent is offered the winning attack's first move and the
// three best-weighted defences.
TEST_F(ExpandNodeTest, DefenceAgainstFoursBuildsCountersAndOffersTheParentTheWin) {
  // A run of seeds for the defence lists, and seeds further on known to hold
  // counter-attack extras and wins that are offered to the parent.
  const int run = SanitizedBuild ? 20 : 120;
  std::vector<int> seeds;
  for (int seed = 1; seed <= run; ++seed) seeds.push_back(seed);
  for (int seed : {564, 733, 1107, 3370, 5530}) seeds.push_back(seed);
  int defences = 0, building = 0, extras = 0, offers = 0, maskOnly = 0;
  // The four-only searches leave the threat lists in another order (their
  // joins make and take back real moves), and the roots follow that order:
  // every expansion and the rules' own searches start from a freshly played
  // position, in the order in which the node runs them.
  auto setUp = [](int seed) {
    Board->NewGame();
    HashTable->Reset();
    Board->NodePool.ResetTree();
    return RandomPosition(7000 + seed, 16 + seed % 40);
  };
  for (int seed : seeds) {
    std::vector<TMove> moves = setUp(seed);
    const int mover = seed % 2 ? SideOwn : SideOpponent, opp = 3 - mover, m = mover - 1;
    if (!Board->ThreatCells[0][4].empty() || !Board->ThreatCells[1][4].empty() || !Board->ThreatCells[m][3].empty())
      continue;
    const bool openFour = !Board->ThreatCells[opp - 1][3].empty();
    // The mover's own four sequences, then the opponent's winning line.
    int x = 0, y = 0, rootCount = 0, depth = 100;
    int32_t winNode = 0;
    CellMask moverMask, found, replies;
    TStoneList line;
    Board->TssPool.NodeCount = 0;
    if (Board->FindFourWin(&line, mover, x, y, moverMask, replies, Board->TssPool, Board->TssRoots, rootCount,
                           false, winNode, depth))
      continue;
    struct TRoot {
      TStone* First;
      CellMask Attack;
    };
    std::vector<TRoot> moverRoots;
    for (int r = 0; r < rootCount; ++r) {
      const ThreatNode& first = Board->TssPool.Nodes[Board->TssRoots[r].Node];
      moverRoots.push_back({&Board->Cells[ThreatX(first)][ThreatY(first)], Board->TssRoots[r].AttackCells});
    }
    TStoneList want;
    size_t given = 0;
    if (openFour) {
      // Against an open three: its open-four cells, each followed by the
      // completion squares of the four it would make.
      const TStoneList cells = Board->ThreatCells[opp - 1][3];
      for (TStone* p : cells) {
        ListAddUnique(want, p);
        Board->Make(opp, p->X, p->Y);
        for (TStone* f : Board->ThreatCells[opp - 1][4]) ListAddUnique(want, f);
        Board->Unmake(opp, p->X, p->Y);
      }
    } else {
      rootCount = 0;
      Board->TssPool.NodeCount = 0;
      if (!Board->FindFourWin(&line, opp, x, y, found, replies, Board->TssPool, Board->TssRoots, rootCount, false,
                              winNode, depth))
        continue;
      for (size_t i = line.size(); i-- > 0;) ListAddUnique(want, line[i]);
      given = want.size();
    }
    ++defences;
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (size_t i = 0; i < given; ++i) {
      TStone& c = *want[i];
      struct TSeen {
        TStone* Cell;
        int Dir, Code;
      };
      std::vector<TSeen> seen;
      static const int Step[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
      for (int d = 0; d < 4; ++d)
        for (int way : {-1, 1})
          for (int k = 1; k <= 4; ++k) {
            const int nx = c.X + way * k * Step[d][0], ny = c.Y + way * k * Step[d][1];
            if (nx < 0 || nx >= BoardSize || ny < 0 || ny >= BoardSize) break;
            TStone& n = Board->Cells[nx][ny];
            seen.push_back({&n, d, n.Code[d][m]});
          }
      Board->Make(mover, c.X, c.Y);
      for (const TSeen& n : seen)
        if (n.Cell->Side == 0 && n.Cell->Code[n.Dir][m] > n.Code &&
            (n.Cell->BestLevel[m] >= 2 || PatternLevel[n.Cell->Code[n.Dir][m]] >= 1))
          ListAddUnique(want, n.Cell);
      Board->Unmake(mover, c.X, c.Y);
    }
    building += int(want.size() - given);
    std::vector<std::pair<int, int>> wantExtras;
    bool marked = false, byMask = false;
    for (const TStone* c : want) {
      if (moverMask.Test(c->X, c->Y)) byMask = marked = true;
      for (const TRoot& r : moverRoots)
        if (r.Attack.Test(c->X, c->Y) && !ListContains(want, r.First)) {
          wantExtras.push_back(At(r.First));
          marked = true;
        }
    }
    // Then every other four of the mover: its forced reply gains the tempo
    // for a second defence.
    for (const TRoot& r : moverRoots)
      if (!ListContains(want, r.First) &&
          std::find(wantExtras.begin(), wantExtras.end(), At(r.First)) == wantExtras.end())
        wantExtras.push_back(At(r.First));
    extras += int(wantExtras.size());

    // Two plies down the node does not try the three-and-four search.
    moves = setUp(seed);
    TExpansion deep = Expand(2, mover);
    ASSERT_EQ(deep.Status, nsDefend);
    ASSERT_EQ(deep.Candidates, CellsOf(want));
    ASSERT_EQ(deep.Extras, wantExtras);

    // One ply from the root, as the child of a root move.
    moves = setUp(seed);
    int32_t child = 0;
    ASSERT_TRUE(Board->NodePool.AddChild(0, 0, 19, 19, false, child));
    TExpansion near = Expand(1, mover, false, child);
    if (!marked) {
      EXPECT_EQ(near.Status, nsDefend);
    } else if (near.Status == nsThreatWin) {
      if (byMask && wantExtras.empty()) ++maskOnly;
      ++offers;
      TStoneList best = want;
      Board->WeightMover = uint8_t(m);
      Board->WeightOpponent = uint8_t(1 - m);
      Board->SortByWeight(best);
      std::vector<std::pair<int, int>> offered = {{19, 19}, {near.BestX, near.BestY}};
      for (size_t k = 0; k < 3 && k < best.size(); ++k)
        if (std::find(offered.begin(), offered.end(), At(best[k])) == offered.end()) offered.push_back(At(best[k]));
      std::vector<std::pair<int, int>> chain;
      for (int32_t c = Board->NodePool.Nodes[0].FirstChild; c != 0; c = Board->NodePool.Nodes[c].NextSibling)
        chain.push_back({NodeX(Board->NodePool.Nodes[c]), NodeY(Board->NodePool.Nodes[c])});
      EXPECT_EQ(chain, offered);
      EXPECT_TRUE(near.Candidates.empty());
    }
    Board->ForcedWinMoves.clear();
  }
  std::printf("[ counts   ] %d defences, %d building moves, %d extras, %d offers (%d by the mask alone)\n",
              defences, building, extras, offers, maskOnly);
  EXPECT_GT(building, 0);
  EXPECT_GT(extras, 0);
  EXPECT_GT(offers, 0);
}

// A quiet node one ply from the root that wins by threes and fours offers its
// parent the first move of that win; the node itself keeps no candidates.
TEST_F(ExpandNodeTest, AThreeAndFourWinOffersItsFirstMoveToTheParent) {
  // Two own twos that cross at (7, 5): playing it makes two open threes.
  PlacePicture({"XX...", "..X..", "..X.."}, 5, 5);
  PlacePicture({"O", "", "", "O", "", "", "O"}, 14, 9);
  int32_t child = 0;
  ASSERT_TRUE(Board->NodePool.AddChild(0, 0, 19, 19, false, child));
  TExpansion e = Expand(1, SideOwn, false, child);
  ASSERT_EQ(e.Status, nsThreatWin);
  EXPECT_TRUE(e.Candidates.empty());
  const int32_t offered = Board->NodePool.Nodes[child].NextSibling;
  ASSERT_NE(offered, 0);
  EXPECT_EQ(NodeX(Board->NodePool.Nodes[offered]), e.BestX);
  EXPECT_EQ(NodeY(Board->NodePool.Nodes[offered]), e.BestY);
  EXPECT_EQ(Board->Cells[e.BestX][e.BestY].Side, 0);
  EXPECT_EQ(int32_t(Board->NodePool.Nodes[offered].NextSibling), 0);
  // Scored by the length of the win, one ply down: 10 per level of the win
  // counted from 1, and 1000 per ply counted from 1.
  Board->NewGame();
  PlacePicture({"XX...", "..X..", "..X.."}, 5, 5);
  PlacePicture({"O", "", "", "O", "", "", "O"}, 14, 9);
  int depth = 20, x = -1, y = -1;
  CellMask attack, replies;
  bool found = false;
  ASSERT_TRUE(Board->FindThreatWin(depth, SideOwn, x, y, attack, replies, found, 1, 100));
  EXPECT_EQ(e.Score, 1000000000 - 10 * (depth + 1) - 2000);
}

// A counter-attack extra whose resulting position the table knows is the
// least bad known move: it leaves the extras for the front of the main list
// (as a plain child) and is credited without a search.
TEST_F(ExpandNodeTest, AKnownExtraMovesToTheFrontOfTheMainList) {
  // A defending node with one counter-attack extra, two plies down.
  auto setUp = [] {
    Board->NewGame();
    HashTable->Reset();
    Board->NodePool.ResetTree();
    RandomPosition(7000 + 733, 16 + 733 % 40);
  };
  setUp();
  const TExpansion e = Expand(2, SideOwn);
  ASSERT_EQ(e.Status, nsDefend);
  ASSERT_FALSE(e.Extras.empty());
  const auto [ex, ey] = e.Extras[0];
  setUp();
  HashTable->Store(Board->StoneCount + 1, Board->PositionHash ^ ZobristKeys[0][ex][ey], 9);
  TAB_BUF& pool = Board->NodePool;
  int32_t c1 = 0, c2 = 0;
  ASSERT_TRUE(pool.AddChild(0, 0, 19, 19, false, c1));
  ASSERT_TRUE(pool.AddChild(c1, 0, 19, 18, false, c2));
  uint8_t bx = 255, by = 255;
  Board->SearchNode(2, 3, -2000000000, 2000000000, c2, bx, by, 0, 0, 0, 1, SideOwn, SideOpponent);
  std::vector<int32_t> chain;
  for (int32_t c = pool.Nodes[c2].FirstChild; c != 0; c = pool.Nodes[c].NextSibling) chain.push_back(c);
  ASSERT_EQ(chain.size(), e.Candidates.size() + e.Extras.size());
  int at = -1;
  for (int i = 0; i < int(chain.size()); ++i)
    if (NodeX(pool.Nodes[chain[i]]) == ex && NodeY(pool.Nodes[chain[i]]) == ey) at = i;
  ASSERT_GE(at, 0);
  EXPECT_LE(at, 1);
  EXPECT_FALSE(NodeExtra(pool.Nodes[chain[at]]));
  EXPECT_EQ(int32_t(pool.Nodes[chain[at]].NodeScore), 0);
}

}  // namespace
