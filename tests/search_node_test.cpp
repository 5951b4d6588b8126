// The alpha-beta visit on small hand-made trees: decided scores, the root
// window, cut-offs, fail-hard bounds, table hits, the clock and the defending
// node's counter-attacks. Children carry preset decided scores (returned at
// once) or are quiet nodes past the depth (their static score).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "hash_table/hash_table.h"
#include "tests/board_fixture.h"
#include "tests/engine_setup.h"
#include "tests/search_fixture.h"

namespace {

constexpr int32_t Inf = 2000000000;

struct TKid {
  int X, Y;
  int32_t Score;  // preset NodeScore; Quiet for a quiet child scored statically
  bool Extra = false;
};
constexpr int32_t Quiet = 12345;

class SearchNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NewSearchBoard();
    TurnStart = ClockDays();
    AbortLimit = RootLimit = DeepenLimit = 1.0;  // a whole day
    TimedOut = false;
    // A small quiet position: the children's moves go around it.
    PlacePicture({"X.O", ".X.", "O.."}, 8, 8);
  }

  TAB_BUF& Pool() { return Board->NodePool; }

  // Gives node the status and the children; quiet children get one dummy
  // grandchild so that they count as expanded and are scored statically.
  std::vector<int32_t> Expand(int32_t node, int status, const std::vector<TKid>& kids) {
    SetNodeStatus(Pool().Nodes[node], status);
    std::vector<int32_t> made;
    int32_t last = 0;
    for (const TKid& k : kids) {
      int32_t c = 0;
      EXPECT_TRUE(Pool().AddChild(node, last, k.X, k.Y, k.Extra, c));
      Pool().Nodes[c].NodeScore = k.Score;
      made.push_back(c);
      last = c;
    }
    for (size_t i = 0; i < kids.size(); ++i)
      if (kids[i].Score == Quiet) {
        SetNodeStatus(Pool().Nodes[made[i]], nsNormal);
        int32_t g = 0;
        EXPECT_TRUE(Pool().AddChild(made[i], 0, 0, 0, false, g));
      }
    return made;
  }

  // The value the root's mover (side index 0) gets from a quiet child at (x, y).
  int32_t QuietValue(int x, int y) {
    Board->Make(SideOwn, x, y);
    const int32_t s = Board->StaticScore(1, 0, 0, 0, 0, 0);
    Board->Unmake(SideOwn, x, y);
    EXPECT_NE(s, Quiet);
    return -s;
  }

  int32_t Root(int depth, int32_t alpha = -Inf, int32_t beta = Inf) {
    return Board->SearchNode(0, depth, alpha, beta, 0, BestX, BestY, 0, 0, 0, 1, SideOwn, SideOpponent);
  }

  std::vector<int32_t> Chain(int32_t node) {
    std::vector<int32_t> out;
    for (int32_t c = Pool().Nodes[node].FirstChild; c != 0; c = Pool().Nodes[c].NextSibling) out.push_back(c);
    return out;
  }

  // Move generation reads the clock and the width class.
  static void StartUntimed() { TimeClass = 0; }

  uint8_t BestX = 255, BestY = 255;
};

TEST_F(SearchNodeTest, DecidedScoreReturnsAtOnceEvenAtTheRoot) {
  for (int32_t decided : {600000000, -600000000}) {
    Pool().ResetTree();
    Pool().Nodes[0].NodeScore = decided;
    BestX = BestY = 255;
    EXPECT_EQ(Root(5), decided);
    EXPECT_EQ(Pool().NodeCount, 0);
    EXPECT_EQ(NodeStatus(Pool().Nodes[0]), 0);
    EXPECT_EQ(BestX, 255);
    // Below the root too, before the table is probed.
    int32_t c = 0;
    ASSERT_TRUE(Pool().AddChild(0, 0, 1, 1, false, c));
    Pool().Nodes[c].NodeScore = decided;
    Board->Make(SideOwn, 1, 1);
    HashTable->Store(Board->StoneCount, Board->PositionHash, 3);
    uint8_t sx = 255, sy = 255;
    EXPECT_EQ(Board->SearchNode(1, 5, -Inf, Inf, c, sx, sy, 0, 0, 1, 0, SideOpponent, SideOwn), decided);
    Board->Unmake(SideOwn, 1, 1);
    HashTable->Reset();
  }
  // Just inside the bound is not decided: the node is searched.
  Pool().ResetTree();
  Pool().Nodes[0].NodeScore = 500000000;
  Expand(0, nsNormal, {{2, 2, -700000000}});
  EXPECT_EQ(Root(1), 700000000);
}

TEST_F(SearchNodeTest, ForcedBlockAtTheRootScoresZeroWithTheBlockAndNoChildren) {
  // The opponent's four on row 3 is closed by our stone on (2, 3): one five cell, (7, 3).
  PlacePicture({"XOOOO."}, 2, 3);
  ASSERT_EQ(Board->ThreatCells[1][4].size(), 1u);
  const TStone* block = Board->ThreatCells[1][4][0];
  EXPECT_EQ(Root(3), 0);
  EXPECT_EQ(BestX, block->X);
  EXPECT_EQ(BestY, block->Y);
  EXPECT_EQ(int32_t(Pool().Nodes[0].FirstChild), 0);
  EXPECT_EQ(Pool().NodeCount, 0);
  EXPECT_EQ(int32_t(Pool().Nodes[0].NodeScore), 0);
  EXPECT_EQ(NodeStatus(Pool().Nodes[0]), nsForcedBlock);
}

TEST_F(SearchNodeTest, RootWindowTakesAHopelessFirstMoveThenABetterOne) {
  // Alone, a first child losing at -1,500,000,000 is still the best move.
  std::vector<int32_t> kids = Expand(0, nsNormal, {{2, 2, 1500000000}});
  EXPECT_EQ(Root(1), -1500000000);
  EXPECT_EQ(BestX, 2);
  EXPECT_EQ(BestY, 2);
  EXPECT_EQ(int32_t(Pool().Nodes[0].NodeScore), -1500000000);

  Pool().ResetTree();
  BestX = BestY = 255;
  kids = Expand(0, nsNormal, {{2, 2, 1500000000}, {14, 14, Quiet}, {3, 3, 1600000000}});
  const int32_t quiet = QuietValue(14, 14);
  ASSERT_GT(quiet, -500000000);
  EXPECT_EQ(Root(1), quiet);
  EXPECT_EQ(BestX, 14);
  EXPECT_EQ(BestY, 14);
  EXPECT_EQ(int32_t(Pool().Nodes[0].NodeScore), quiet);
  // The best child leads the chain for the next iteration.
  EXPECT_EQ(Chain(0), (std::vector<int32_t>{kids[1], kids[0], kids[2]}));
}

TEST_F(SearchNodeTest, ValueEqualToBetaCutsOff) {
  std::vector<int32_t> kids = Expand(0, nsNormal, {{2, 2, 700000000}, {3, 3, -600000000}, {14, 14, Quiet}});
  // First child 700,000,000 for the opponent: -700,000,000 here, below alpha.
  // Second: exactly beta, a cut-off; the quiet third child is never visited.
  EXPECT_EQ(Root(3, -650000000, 600000000), 600000000);
  EXPECT_EQ(BestX, 3);
  EXPECT_EQ(BestY, 3);
  EXPECT_EQ(int32_t(Pool().Nodes[kids[2]].NodeScore), Quiet);
  EXPECT_EQ(int32_t(Pool().Nodes[0].NodeScore), 600000000);
  EXPECT_EQ(Chain(0), (std::vector<int32_t>{kids[1], kids[0], kids[2]}));
}

TEST_F(SearchNodeTest, ValueEqualToAlphaKeepsTheBestMoveAndFailsHard) {
  std::vector<int32_t> kids =
      Expand(0, nsNormal, {{2, 2, -550000000}, {3, 3, -600000000}, {4, 4, -580000000}});
  // Every child fails low against alpha = 600,000,000; the one equal to it
  // does not replace the first child as the best move.
  EXPECT_EQ(Root(3, 600000000, Inf), 600000000);
  EXPECT_EQ(BestX, 2);
  EXPECT_EQ(BestY, 2);
  EXPECT_EQ(Chain(0), kids);
  // The bound is stored as the node's score, and as it is decided a later
  // visit returns it at once, even with a better child now available.
  EXPECT_EQ(int32_t(Pool().Nodes[0].NodeScore), 600000000);
  Pool().Nodes[kids[2]].NodeScore = -900000000;
  EXPECT_EQ(Root(4), 600000000);
}

TEST_F(SearchNodeTest, FailHardReturnsTheLowerBoundItWasGiven) {
  std::vector<int32_t> kids = Expand(0, nsNormal, {{2, 2, 700000000}, {3, 3, 800000000}});
  EXPECT_EQ(Root(2, -100, 100), -100);
  EXPECT_EQ(int32_t(Pool().Nodes[0].NodeScore), -100);
  EXPECT_EQ(BestX, 2);  // the first searched child still names a move
  EXPECT_EQ(BestY, 2);
}

TEST_F(SearchNodeTest, TableHitBelowTheRootScoresTheKnownWin) {
  int32_t c = 0;
  ASSERT_TRUE(Pool().AddChild(0, 0, 12, 12, false, c));
  Board->Make(SideOwn, 12, 12);
  HashTable->Store(Board->StoneCount, Board->PositionHash, 7);
  uint8_t sx = 255, sy = 255;
  EXPECT_EQ(Board->SearchNode(3, 6, -Inf, Inf, c, sx, sy, 0, 0, 1, 0, SideOpponent, SideOwn), 999995992);
  EXPECT_EQ(int32_t(Pool().Nodes[c].NodeScore), 999995992);
  EXPECT_EQ(int32_t(Pool().Nodes[c].FirstChild), 0);  // no expansion
  EXPECT_EQ(NodeStatus(Pool().Nodes[c]), 0);
  Board->Unmake(SideOwn, 12, 12);

  // The root itself is never looked up.
  Pool().ResetTree();
  HashTable->Store(Board->StoneCount, Board->PositionHash, 7);
  Expand(0, nsNormal, {{2, 2, -600000000}});
  EXPECT_EQ(Root(2), 600000000);
}

TEST_F(SearchNodeTest, AbortRightAfterTheFirstRootChild) {
  std::vector<int32_t> kids = Expand(0, nsNormal, {{2, 2, 700000000}, {3, 3, -900000000}});
  AbortLimit = -1.0;
  EXPECT_EQ(Root(4), -Inf);
  EXPECT_TRUE(TimedOut);
  EXPECT_EQ(BestX, 2);
  EXPECT_EQ(BestY, 2);
  EXPECT_EQ(int32_t(Pool().Nodes[0].NodeScore), -Inf);
  EXPECT_EQ(Chain(0), kids);
}

TEST_F(SearchNodeTest, RootLimitEndsTheRootLoopWithoutTimingOut) {
  std::vector<int32_t> kids = Expand(0, nsNormal, {{2, 2, 700000000}, {3, 3, -900000000}});
  RootLimit = -1.0;
  EXPECT_EQ(Root(4), -700000000);
  EXPECT_FALSE(TimedOut);
  EXPECT_EQ(BestX, 2);
  // Below the root the root limit does not apply.
  Pool().ResetTree();
  kids = Expand(0, nsNormal, {{2, 2, Quiet}});
  int32_t g1 = 0, g2 = 0;
  Pool().Nodes[kids[0]].FirstChild = 0;  // replace the dummy grandchild
  Pool().NodeCount = kids[0];
  ASSERT_TRUE(Pool().AddChild(kids[0], 0, 5, 5, false, g1));
  ASSERT_TRUE(Pool().AddChild(kids[0], g1, 6, 6, false, g2));
  Pool().Nodes[g1].NodeScore = 700000000;
  Pool().Nodes[g2].NodeScore = 600000000;
  EXPECT_EQ(Root(4), 600000000);  // the child's second move was tried
}

TEST_F(SearchNodeTest, DefendingNodeStopsTryingExtrasOnceADefenceHolds) {
  // A defence losing at -600,000,000 leaves alpha decided: the extra child
  // after it is tried. Once a quiet extra returns a middle value, the next
  // extra (which would win) is skipped; a later plain defence is still tried.
  std::vector<int32_t> kids = Expand(0, nsDefend,
                                     {{2, 2, 600000000},
                                      {14, 14, Quiet, true},
                                      {3, 3, -900000000, true},
                                      {4, 4, -550000000}});
  const int32_t quiet = QuietValue(14, 14);
  ASSERT_GT(quiet, -500000000);
  ASSERT_LT(quiet, 550000000);
  EXPECT_EQ(Root(1), 550000000);
  EXPECT_EQ(BestX, 4);
  EXPECT_EQ(BestY, 4);
  // The quiet extra was searched (scored statically), the winning one was not.
  EXPECT_NE(int32_t(Board->NodePool.Nodes[kids[1]].NodeScore), Quiet);

  // While every try loses the extras go on: the winning extra is reached.
  Pool().ResetTree();
  Expand(0, nsDefend, {{2, 2, 600000000}, {14, 13, 700000000, true}, {3, 3, -900000000, true}});
  EXPECT_EQ(Root(1), 900000000);
  EXPECT_EQ(BestX, 3);

  // A normal node tries its extra children whatever alpha says.
  Pool().ResetTree();
  Expand(0, nsNormal, {{14, 14, Quiet}, {3, 3, -900000000, true}});
  EXPECT_EQ(Root(1), 900000000);

  // The first child of the chain is tried even when it is an extra one.
  Pool().ResetTree();
  Expand(0, nsDefend, {{3, 3, -900000000, true}});
  EXPECT_EQ(Root(1, -100, Inf), 900000000);
}

TEST_F(SearchNodeTest, OccupiedChildCellsAreSkipped) {
  // (8, 8) holds a stone of the picture.
  std::vector<int32_t> kids = Expand(0, nsNormal, {{8, 8, -900000000}, {2, 2, -700000000}});
  EXPECT_EQ(Root(1), 700000000);
  EXPECT_EQ(BestX, 2);
  EXPECT_EQ(BestY, 2);
}

TEST_F(SearchNodeTest, TheBestReplyIsOfferedToTheParent) {
  // Child (2, 2) of the root is searched; its best reply (5, 5) is not a root
  // move yet and becomes the root's last child.
  std::vector<int32_t> kids = Expand(0, nsNormal, {{2, 2, Quiet}, {3, 3, -900000000}});
  Pool().Nodes[kids[0]].FirstChild = 0;
  Pool().NodeCount = kids[1];
  int32_t g1 = 0, g2 = 0;
  ASSERT_TRUE(Pool().AddChild(kids[0], 0, 6, 6, false, g1));
  ASSERT_TRUE(Pool().AddChild(kids[0], g1, 5, 5, false, g2));
  Pool().Nodes[g1].NodeScore = 700000000;
  Pool().Nodes[g2].NodeScore = 600000000;  // the child's better reply
  // The second root child cuts off, before the new child would be visited.
  EXPECT_EQ(Root(4, -Inf, 900000000), 900000000);
  std::vector<int32_t> chain = Chain(0);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0], kids[1]);
  EXPECT_EQ(chain[1], kids[0]);
  EXPECT_EQ(NodeX(Pool().Nodes[chain[2]]), 5);
  EXPECT_EQ(NodeY(Pool().Nodes[chain[2]]), 5);
  EXPECT_FALSE(NodeExtra(Pool().Nodes[chain[2]]));
  // The child moved its best reply to the front.
  EXPECT_EQ(Chain(kids[0]), (std::vector<int32_t>{g2, g1}));
}

// A fresh node's candidates whose resulting position the table knows (a win
// for the side then to move) are ordered by that knowledge: the least bad one
// (the longest known win of the opponent, the first of equals) goes to the
// front and is credited with its known value, one ply nearer than a search
// of it would find, without being searched.
TEST_F(SearchNodeTest, KnownResultsGoFirstAndTheBestIsCreditedUnsearched) {
  StartUntimed();
  uint8_t bx = 255, by = 255;
  int32_t score = 0;
  int vcf = 0, vct = 0;
  ASSERT_EQ(Board->ExpandNode(SideOwn, 0, 1, SideOpponent, 0, bx, by, Board->PlyCandidates[0], score, vcf, vct, 0,
                              false),
            nsNormal);
  const TStoneList cands = Board->PlyCandidates[0];
  ASSERT_GE(cands.size(), 6u);
  ASSERT_TRUE(Board->PlyExtras[0].empty());
  auto storeAfter = [](const TStone* c, int d) {
    HashTable->Store(Board->StoneCount + 1, Board->PositionHash ^ ZobristKeys[0][c->X][c->Y], d);
  };
  auto childAt = [&](const TStone* c) {
    for (int32_t k : Chain(0))
      if (NodeX(Pool().Nodes[k]) == c->X && NodeY(Pool().Nodes[k]) == c->Y) return k;
    ADD_FAILURE() << "no child at " << int(c->X) << "," << int(c->Y);
    return int32_t(0);
  };
  // One known cell, second or last in the list: it goes first and is not
  // searched; the best move then leads the chain, the known cell follows.
  for (size_t k : {size_t(1), cands.size() - 1}) {
    SCOPED_TRACE("known cell at " + std::to_string(k));
    Pool().ResetTree();
    HashTable->Reset();
    storeAfter(cands[k], 9);
    Root(1);
    const std::vector<int32_t> chain = Chain(0);
    ASSERT_GE(chain.size(), cands.size());
    const int32_t known = childAt(cands[k]);
    EXPECT_EQ(chain[1], known);
    EXPECT_EQ(int32_t(Pool().Nodes[known].NodeScore), 0);  // credited, never visited
    EXPECT_NE(int32_t(Pool().Nodes[chain[0]].NodeScore), 0);
  }
  // Every cell known, two of them with the longest win (distance 40): the
  // first of those two is credited with -(999,999,999 - 40 - 1000), the
  // second is searched, hits the table one ply deeper and is worth 1000
  // more, so it becomes the best move.
  Pool().ResetTree();
  HashTable->Reset();
  const size_t first = 2, second = 4;
  for (size_t i = 0; i < cands.size(); ++i) storeAfter(cands[i], i == first || i == second ? 40 : 3 + int(i % 30));
  EXPECT_EQ(Root(1), -(999999999 - 40 - 2000));
  EXPECT_EQ(BestX, cands[second]->X);
  EXPECT_EQ(BestY, cands[second]->Y);
  EXPECT_EQ(int32_t(Pool().Nodes[childAt(cands[first])].NodeScore), 0);
  EXPECT_EQ(int32_t(Pool().Nodes[childAt(cands[second])].NodeScore), 999999999 - 40 - 2000);
  EXPECT_EQ(Chain(0)[1], childAt(cands[first]));
}

// At the horizon a forced block is still searched when blocking gives the
// mover a threat of its own: the block cell makes a four or an open three for
// it, or it has an open-four cell anywhere. Otherwise the node is a leaf.
TEST_F(SearchNodeTest, AForcedBlockAtTheHorizonIsSearchedWhenItMakesAThreat) {
  StartUntimed();
  struct TCase {
    const char* Name;
    std::vector<std::string> Own;  // own stones around the block cell (7, 2)
    bool Searched;
  };
  const TCase cases[] = {
      {"the block makes a four", {"", "X", "X", "X", "O"}, true},
      {"the block makes an open three", {"", "X", "X"}, true},
      {"an open-four cell elsewhere", {"", "", "", "", "", "", "", "", "", "", "XXX"}, true},
      {"no threat of the mover", {"", "", "", "", "", "", "", "", "", "", "X.X"}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Board->NewGame();
    HashTable->Reset();
    Pool().ResetTree();
    // The opponent's four on row 2, closed by our stone on (2, 2): one five cell, (7, 2).
    PlacePicture({"XOOOO."}, 2, 2);
    PlacePicture(c.Own, 7, 2);
    PlacePicture({"X", "", "O"}, 15, 15);
    ASSERT_EQ(Board->ThreatCells[1][4].size(), 1u);
    int32_t node = 0;
    ASSERT_TRUE(Pool().AddChild(0, 0, 15, 16, false, node));
    uint8_t sx = 255, sy = 255;
    Board->SearchNode(1, 1, -Inf, Inf, node, sx, sy, 0, 0, 0, 1, SideOwn, SideOpponent);
    EXPECT_EQ(NodeStatus(Pool().Nodes[node]), nsForcedBlock);
    EXPECT_EQ(Pool().Nodes[node].FirstChild != 0, c.Searched);
    if (c.Searched) {
      const TAB_Node& block = Pool().Nodes[Pool().Nodes[node].FirstChild];
      EXPECT_EQ(NodeX(block), 7);
      EXPECT_EQ(NodeY(block), 2);
    }
  }
}

// The static score of a node: the board's evaluation from the mover's side;
// each open-four cell and each five cell of the side that has just moved
// counts as an open three and a four instead (it cannot use them before the
// mover answers); and the reach of the mover's threat attempts beyond the
// parent's, 20 per cell of the four-only attempts and 5 per cell of the
// three-and-four attempts.
TEST_F(SearchNodeTest, StaticScoreDiscountsTheMoversThreatsOfTheOtherSide) {
  const int32_t quiet = Board->StaticScore(0, 1, 0, 0, 0, 0);
  EXPECT_EQ(quiet, Board->Eval);
  EXPECT_EQ(Board->StaticScore(1, 0, 0, 0, 0, 0), -Board->Eval);
  EXPECT_EQ(Board->StaticScore(0, 1, 7, 9, 3, 4), quiet + 20 * (7 - 3) + 5 * (9 - 4));
  // The opponent's open three: two open-four cells.
  PlacePicture({"OOO"}, 12, 3);
  ASSERT_EQ(Board->ThreatCells[1][3].size(), 2u);
  ASSERT_TRUE(Board->ThreatCells[1][4].empty());
  EXPECT_EQ(Board->StaticScore(0, 1, 0, 0, 0, 0), Board->Eval + 2 * 99920);
  // A closed four of the opponent: one five cell, and the open-four cells gone.
  PlacePicture({"X...O"}, 11, 3);
  ASSERT_EQ(Board->ThreatCells[1][4].size(), 1u);
  const int32_t openFours = int32_t(Board->ThreatCells[1][3].size());
  EXPECT_EQ(Board->StaticScore(0, 1, 0, 0, 0, 0), Board->Eval + openFours * 99920 + 99999910);
  // The mover's own threats are not discounted.
  EXPECT_EQ(Board->StaticScore(1, 0, 0, 0, 0, 0), -Board->Eval);
}

}  // namespace
