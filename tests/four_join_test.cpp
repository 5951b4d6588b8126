// The four-only search on positions picked from seeded random games for a
// property that is hard to draw by hand: two roots that win at different
// levels, and two sequences that only win together through an immediate
// five. The seeds are searched in order, so the same positions come up on
// every run.

#include <gtest/gtest.h>

#include <random>

#include "tests/tss_fixture.h"

namespace {

void SetUpRandomGame(uint32_t seed, int stones) {
  std::mt19937 rng(seed);
  EnsureEngineStartup();
  Board->NewGame();
  for (int i = 0; i < stones; ++i) {
    int x, y;
    if (!RandomEmptyCell(rng, x, y)) break;
    Board->PlaceStone(1 + (i & 1), x, y);
  }
}

bool NoFiveCells() { return Board->ThreatCells[0][TL_FIVE].empty() && Board->ThreatCells[1][TL_FIVE].empty(); }

// The first-pass roots of FindFourWin for side, in the pool, searched alone.
struct TRootRun {
  int32_t Node;
  int Depth;   // level of the win found with an open bound, 100 for none
  bool Exact;  // no win below Depth exists in the root's tree
};

int32_t NewRoot(const TStone& cell, int si) {
  int32_t node = 0;
  EXPECT_TRUE(Board->AddThreatNode(Board->TssPool, cell.X, cell.Y, si, 0, 0, node));
  return node;
}

bool ExpandRoot(int32_t node, int side, int& depth, int32_t& winNode) {
  CellMask found, replies, attacks;
  found.Clear();
  replies.Clear();
  attacks.Clear();
  return Board->ExpandFour(node, nullptr, 0, 0, 255, 0, Board->TssPool, found, replies, attacks, side, winNode,
                           depth);
}

std::vector<TRootRun> RunRootsAlone(int side) {
  std::vector<TRootRun> runs;
  const TStoneList fours = Board->ThreatCells[side - 1][TL_FOUR];
  for (const TStone* f : fours) {
    Board->TssPool.NodeCount = 0;
    TRootRun run{NewRoot(*f, side - 1), 100, true};
    int32_t winNode = 0;
    ExpandRoot(run.Node, side, run.Depth, winNode);
    if (run.Depth < 100) {
      Board->TssPool.NodeCount = 0;
      int bound = run.Depth;
      run.Exact = !ExpandRoot(NewRoot(*f, side - 1), side, bound, winNode);
    }
    runs.push_back(run);
  }
  return runs;
}

// The top of the chain above node.
int32_t TopOf(const TTSS_BUF& pool, int32_t node) {
  while (pool.Nodes[node].Parent) node = pool.Nodes[node].Parent;
  return node;
}

// The searches start at the first seed known to fit, so that sanitizer
// builds stay quick; a change of the search only makes them look further.
TEST(FourJoin, TwoRootsWinningAtLevelsThreeAndTwoReportLevelTwo) {
  for (uint32_t seed = 1138; seed < 40000; ++seed) {
    SetUpRandomGame(seed, 10 + seed % 40);
    if (!NoFiveCells()) continue;
    for (int side = 1; side <= 2; ++side) {
      const auto runs = RunRootsAlone(side);
      int three = -1, two = -1, winners = 0;
      for (int k = 0; k < int(runs.size()); ++k) {
        if (runs[k].Depth == 100) continue;
        ++winners;
        if (runs[k].Exact && runs[k].Depth == 3) three = k;
        if (runs[k].Exact && runs[k].Depth == 2) two = k;
      }
      if (winners != 2 || three < 0 || two < 0) continue;
      std::printf("[ position ] seed %u side %d: root %d wins at 3, root %d at 2\n", seed, side, three, two);
      const TStoneList fours = Board->ThreatCells[side - 1][TL_FOUR];
      // Both orders on one shared bound end at level 2 in the second root.
      for (bool threeFirst : {true, false}) {
        SCOPED_TRACE(threeFirst ? "level-3 root first" : "level-2 root first");
        Board->TssPool.NodeCount = 0;
        const int32_t a = NewRoot(*fours[three], side - 1), b = NewRoot(*fours[two], side - 1);
        int depth = 100;
        int32_t winNode = 0;
        const int32_t first = threeFirst ? a : b, second = threeFirst ? b : a;
        EXPECT_TRUE(ExpandRoot(first, side, depth, winNode));
        EXPECT_EQ(depth, threeFirst ? 3 : 2);
        EXPECT_EQ(ExpandRoot(second, side, depth, winNode), threeFirst);
        EXPECT_EQ(depth, 2);
        EXPECT_EQ(TopOf(Board->TssPool, winNode), b);
      }
      // And so does the driver.
      Board->TssPool.NodeCount = 0;
      int x, y, rootCount = 0, depth = 0;
      int32_t winNode = 0;
      CellMask found, replies;
      ASSERT_TRUE(Board->FindFourWin(nullptr, side, x, y, found, replies, Board->TssPool, Board->TssRoots, rootCount,
                                     false, winNode, depth));
      EXPECT_EQ(depth, 2);
      EXPECT_EQ(std::make_pair(x, y), std::make_pair(int(fours[two]->X), int(fours[two]->Y)));
      EXPECT_EQ(TopOf(Board->TssPool, winNode), Board->TssRoots[two].Node);
      EXPECT_EQ(ChainMoves(Board->TssPool, winNode).size(), 3u);
      return;
    }
  }
  FAIL() << "no position with roots winning at levels 3 and 2";
}

TEST(FourJoin, TwoSequencesThatOnlyWinTogetherJoinWithAnImmediateFive) {
  for (uint32_t seed = 1879; seed < 40000; ++seed) {
    SetUpRandomGame(seed, 10 + seed % 40);
    if (!NoFiveCells()) continue;
    for (int side = 1; side <= 2; ++side) {
      const int si = side - 1;
      TTSS_BUF& pool = Board->TssPool;
      TTSSRoot* roots = Board->TssRoots;
      // The driver's first pass by hand: no root may win alone.
      pool.NodeCount = 0;
      const TStoneList fours = Board->ThreatCells[si][TL_FOUR];
      int n = 0, depth = 100;
      int32_t prev = 0, winNode = 0;
      for (const TStone* f : fours) {
        ASSERT_TRUE(Board->AddThreatNode(pool, f->X, f->Y, si, 0, prev, prev));
        roots[n].Node = prev;
        roots[n].Index = n;
        ++n;
      }
      if (n < 2) continue;
      bool alone = false;
      CellMask found;
      found.Clear();
      for (int k = 0; k < n; ++k) {
        roots[k].AttackCells.Clear();
        roots[k].ReplyCells.Clear();
        roots[k].ResetComponents();
        roots[k].AddComponent(k);
        alone |= Board->ExpandFour(roots[k].Node, nullptr, 0, 0, 255, 0, pool, found,
                                   roots[k].ReplyCells, roots[k].AttackCells, side, winNode, depth);
      }
      if (alone) continue;
      // One pair at a time; look for a join whose leaf won without children.
      for (int i = 0; i + 1 < n; ++i) {
        int total = n, winRoot = -1;
        TStoneList line;
        TBoardSnapshot before;
        before.Take();
        const bool win =
            Board->JoinFourRoots(&line, depth, side, pool, roots, total, i, i + 1, n - 1, winNode, winRoot);
        ASSERT_TRUE(BoardAsBefore(before));
        if (!win) continue;
        const ThreatNode& leaf = pool.Nodes[winNode];
        if (leaf.FirstChild != 0 || !ThreatHasReply(leaf)) continue;  // won by new fours below
        std::printf("[ position ] seed %u side %d: roots %d and %d\n", seed, side, i,
                    roots[winRoot].Components[2]);
        // The joined root: WinPath all the way up, Joined on every copy but
        // the leaf, linked after the previous root.
        ASSERT_GE(winRoot, n);
        EXPECT_EQ(roots[winRoot].Index, winRoot);
        EXPECT_EQ(roots[winRoot].Components[0], winRoot);
        EXPECT_EQ(roots[winRoot].Components[1], i);
        EXPECT_EQ(+pool.Nodes[roots[winRoot - 1].Node].NextSibling, roots[winRoot].Node);
        EXPECT_EQ(TopOf(pool, winNode), roots[winRoot].Node);
        EXPECT_EQ(leaf.Flags, WinPath);
        for (int32_t c = leaf.Parent; c; c = pool.Nodes[c].Parent) EXPECT_EQ(pool.Nodes[c].Flags, WinPath | Joined);
        // Played out, the chain leaves the attacker a five cell, and the
        // line starts with the five cells of that position.
        Board->PlayThreatChain(side, winNode, pool);
        const TStoneList fives = Board->ThreatCells[si][TL_FIVE];
        EXPECT_TRUE(Board->UndoThreatChain(side, winNode, pool));
        ASSERT_FALSE(fives.empty());
        ASSERT_GE(line.size(), fives.size());
        EXPECT_TRUE(std::equal(fives.begin(), fives.end(), line.begin()));
        EXPECT_EQ(ReplayFourLine(side, ChainMoves(pool, winNode)), "");
        return;
      }
    }
  }
  FAIL() << "no position with an immediate-five join";
}

}  // namespace
