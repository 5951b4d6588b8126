// The four-only search on positions picked from seeded random games for a
// property that is hard to draw by hand: two roots that win at different
// levels, and two sequences that only win together through an immediate
// five. The seeds are searched in order, so the same positions come up on
// every run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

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

// The driver's first pass by hand over the given four cells of side, in a
// fresh pool: one root per cell, each expanded on its own under one depth
// bound, as the driver does. The number of roots, or 0 when there are fewer
// than two or one of them wins alone.
int FirstPass(int side, const TStoneList& fours, int& depth, int32_t& winNode) {
  const int si = side - 1;
  TTSS_BUF& pool = Board->TssPool;
  TTSSRoot* roots = Board->TssRoots;
  pool.NodeCount = 0;
  depth = 100;
  winNode = 0;
  int n = 0;
  int32_t prev = 0;
  for (const TStone* f : fours) {
    if (!Board->AddThreatNode(pool, f->X, f->Y, si, 0, prev, prev)) return 0;
    roots[n].Node = prev;
    roots[n].Index = n;
    ++n;
  }
  if (n < 2) return 0;
  bool alone = false;
  CellMask found;
  found.Clear();
  for (int k = 0; k < n; ++k) {
    roots[k].AttackCells.Clear();
    roots[k].ReplyCells.Clear();
    roots[k].ResetComponents();
    roots[k].AddComponent(k);
    alone |= Board->ExpandFour(roots[k].Node, nullptr, 0, 0, 255, 0, pool, found, roots[k].ReplyCells,
                               roots[k].AttackCells, side, winNode, depth);
  }
  return alone ? 0 : n;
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
      const TStoneList fours = Board->ThreatCells[si][TL_FOUR];
      int depth = 100;
      int32_t winNode = 0;
      const int n = FirstPass(side, fours, depth, winNode);
      if (n == 0) continue;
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
        // The join is as long as its chain and lowers a larger depth bound to
        // that; the walks go on while the bound is 2 or more, whatever the
        // level, so a bound of 2 still finds it (and keeps 2), one of 1 not.
        const int length = int(ChainMoves(pool, winNode).size()) - 1;
        ASSERT_GE(length, 2);
        for (int bound : {length + 1, 2, 1}) {
          SCOPED_TRACE("depth bound " + std::to_string(bound));
          int open = 100;
          ASSERT_EQ(FirstPass(side, fours, open, winNode), n);
          int bounded = bound, again = n, root = -1;
          EXPECT_EQ(Board->JoinFourRoots(nullptr, bounded, side, pool, roots, again, i, i + 1, n - 1, winNode, root),
                    bound >= 2);
          EXPECT_EQ(bounded, bound > length ? length : bound);
        }
        return;
      }
    }
  }
  FAIL() << "no position with an immediate-five join";
}

// The joined chain of a root (its copies, from the top down to the first node
// that is not marked Joined, where the new fours hang) is sound in the order
// it is stored: when the attacker plays a threat the defender has no five
// cell. Every node of the tree names its parent. Empty when both hold.
std::string UnsoundJoin(const TTSS_BUF& pool, int32_t top, int side) {
  std::vector<int32_t> stack = {top};
  while (!stack.empty()) {
    const int32_t node = stack.back();
    stack.pop_back();
    for (int32_t c = pool.Nodes[node].FirstChild; c != 0; c = pool.Nodes[c].NextSibling) {
      if (pool.Nodes[c].Parent != node) return "node " + std::to_string(c) + ": wrong parent";
      stack.push_back(c);
    }
  }
  TPlainBoard p;
  p.FromBoard();
  for (int32_t i = top; i != 0; i = pool.Nodes[i].FirstChild) {
    const ThreatNode& n = pool.Nodes[i];
    if (!ThreatHasReply(n)) break;
    p.Side[ThreatX(n)][ThreatY(n)] = side;
    if (!p.FiveCells(3 - side).empty()) return "node " + std::to_string(i) + ": the defender has a five";
    for (int k = 0; k < 3 && PackedHas(n.Replies, k); ++k)
      p.Side[PackedX(n.Replies, k)][PackedY(n.Replies, k)] = 3 - side;
    if (!(n.Flags & Joined)) break;
  }
  return "";
}

// The combination passes of the four-only driver, call by call, on random
// positions: a call that reports no win leaves the depth bound, the win node
// and the win root as they were (a join withdrawn for being sound in neither
// order takes its win back); a call that reports a win names a node whose
// line wins and lies in the named root. After each call the roots are linked
// in order, end with no sibling, and every chain is sound as stored, so a
// join that had to be reordered was relinked main part first. The positions
// are known to hold reordered joins, withdrawn joins and wins through them.
TEST(FourJoin, CombinationPassesKeepSoundRootsAndTakeBackWithdrawnWins) {
  const uint32_t run = SanitizedBuild ? 30 : 400;
  std::vector<uint32_t> seeds;
  for (uint32_t seed = 1; seed <= run; ++seed) seeds.push_back(seed);
  for (uint32_t seed : {874u, 1879u, 3121u, 6362u, 7314u, 9831u, 11830u, 12906u, 15919u}) seeds.push_back(seed);
  int joinedRoots = 0, reordered = 0, withdrawn = 0, wins = 0, reorderedWins = 0;
  for (uint32_t seed : seeds) {
    SetUpRandomGame(seed, 20 + seed % 50);
    if (!NoFiveCells()) continue;
    for (int side = 1; side <= 2; ++side) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " side " + std::to_string(side));
      const int si = side - 1;
      TTSS_BUF& pool = Board->TssPool;
      TTSSRoot* roots = Board->TssRoots;
      int depth = 100;
      int32_t winNode = 0;
      const int n = FirstPass(side, Board->ThreatCells[si][TL_FOUR], depth, winNode);
      if (n == 0) continue;
      TBoardSnapshot before;
      before.Take();
      int total = n, prevTotal = 0, winRoot = -7;
      bool win = false;
      for (int pass = 0; !win && total > prevTotal && pass < 2; ++pass) {
        const int prevStart = prevTotal;
        prevTotal = total;
        for (int i = 0; i <= prevTotal - 2; ++i) {
          const int jStart = prevStart > i ? prevStart : i + 1;
          const int depthBefore = depth, rootBefore = winRoot, totalBefore = total;
          const int32_t nodeBefore = winNode;
          TStoneList line;
          const bool joinedWin =
              Board->JoinFourRoots(&line, depth, side, pool, roots, total, i, jStart, prevTotal - 1, winNode, winRoot);
          ASSERT_TRUE(BoardAsBefore(before));
          if (joinedWin) {
            win = true;
            // A join won by a five cell at once is as long as its chain.
            if (pool.Nodes[winNode].FirstChild == 0 && ThreatHasReply(pool.Nodes[winNode])) {
              EXPECT_EQ(depth, std::min(depthBefore, int(ChainMoves(pool, winNode).size()) - 1));
            }
            ++wins;
            ASSERT_GE(winRoot, totalBefore);
            ASSERT_LT(winRoot, total);
            EXPECT_EQ(TopOf(pool, winNode), roots[winRoot].Node);
            EXPECT_EQ(ReplayFourLine(side, ChainMoves(pool, winNode)), "");
            EXPECT_LT(depth, 100);
            const int32_t top = roots[winRoot].Node;
            const ThreatNode& mainTop = pool.Nodes[roots[roots[winRoot].Components[1]].Node];
            if (ThreatX(pool.Nodes[top]) == ThreatX(mainTop) && ThreatY(pool.Nodes[top]) == ThreatY(mainTop))
              ++reorderedWins;
          } else {
            EXPECT_EQ(depth, depthBefore);
            EXPECT_EQ(winNode, nodeBefore);
            EXPECT_EQ(winRoot, rootBefore);
          }
          for (int k = 0; k < total; ++k) {
            EXPECT_EQ(int32_t(pool.Nodes[roots[k].Node].Parent), 0) << "root " << k;
            EXPECT_EQ(int32_t(pool.Nodes[roots[k].Node].NextSibling), k + 1 < total ? roots[k + 1].Node : 0)
                << "root " << k;
          }
          for (int k = totalBefore; k < total; ++k) {
            ASSERT_EQ(UnsoundJoin(pool, roots[k].Node, side), "") << "joined root " << k;
            ++joinedRoots;
            const ThreatNode& top = pool.Nodes[roots[k].Node];
            const ThreatNode& mainTop = pool.Nodes[roots[roots[k].Components[1]].Node];
            if (ThreatX(top) == ThreatX(mainTop) && ThreatY(top) == ThreatY(mainTop)) ++reordered;
          }
        }
      }
      // Tops of joined chains that no root holds any more were withdrawn.
      std::vector<bool> isRoot(size_t(pool.NodeCount) + 1, false);
      for (int k = 0; k < total; ++k) isRoot[size_t(roots[k].Node)] = true;
      for (int32_t i = 1; i <= pool.NodeCount; ++i)
        if (pool.Nodes[i].Parent == 0 && !isRoot[size_t(i)]) ++withdrawn;
      // The driver itself, on the same position freshly played, passes by
      // pass over the same pairs.
      SetUpRandomGame(seed, 20 + seed % 50);
      pool.NodeCount = 0;
      int x = -1, y = -1, rootCount = -1, driverDepth = 0;
      int32_t driverWinNode = 0;
      CellMask foundCells, replyCells;
      // Recording the line: the engine's own win leaves its later moves
      // for the next turns and reports the first; the opponent's leaves none.
      EXPECT_EQ(Board->FindFourWin(nullptr, side, x, y, foundCells, replyCells, pool, roots, rootCount, true,
                                   driverWinNode, driverDepth),
                win);
      EXPECT_EQ(rootCount, total);
      EXPECT_EQ(driverDepth, depth);
      if (win && side == SideOwn) {
        const auto line = ChainMoves(pool, driverWinNode);
        EXPECT_EQ(std::make_pair(x, y), line[0]);
        std::vector<std::pair<int, int>> later;
        for (const TStone* c : Board->ForcedWinMoves) later.push_back({c->X, c->Y});
        const std::vector<std::pair<int, int>> rest(line.begin() + 1, line.end());
        EXPECT_EQ(later, rest);
      } else {
        EXPECT_TRUE(Board->ForcedWinMoves.empty());
      }
      Board->ForcedWinMoves.clear();
    }
  }
  std::printf("[ counts   ] %d joined roots, %d reordered, %d withdrawn, %d wins (%d reordered)\n", joinedRoots,
              reordered, withdrawn, wins, reorderedWins);
  EXPECT_GT(reordered, 0);
  EXPECT_GT(withdrawn, 0);
  EXPECT_GT(wins, 0);
}

// The first pass on the seed's position.
int FirstPassAlone(uint32_t seed, int side) {
  SetUpRandomGame(seed, 10 + seed % 40);
  if (!NoFiveCells()) return 0;
  int depth = 100;
  int32_t winNode = 0;
  return FirstPass(side, Board->ThreatCells[side - 1][TL_FOUR], depth, winNode);
}

// What one join of main root i with partner root j makes, with the Refuted
// flag set on the first-level nodes as asked (the four-only stage never
// sets it itself; the prover does on the three-and-four trees).
struct TJoinTry {
  bool Win = false;
  int NewRoots = 0;
  bool FiveAtOnce = false;
};
TJoinTry TryPair(uint32_t seed, int side, int i, int j, bool refutedMain, bool refutedPartner) {
  TJoinTry t;
  const int n = FirstPassAlone(seed, side);
  EXPECT_GT(n, j);
  if (n <= j) return t;
  TTSS_BUF& pool = Board->TssPool;
  TTSSRoot* roots = Board->TssRoots;
  if (refutedMain) pool.Nodes[roots[i].Node].Flags |= Refuted;
  if (refutedPartner) pool.Nodes[roots[j].Node].Flags |= Refuted;
  int total = n, depth = 100, winRoot = -1;
  int32_t winNode = 0;
  t.Win = Board->JoinFourRoots(nullptr, depth, side, pool, roots, total, i, j, j, winNode, winRoot);
  t.NewRoots = total - n;
  t.FiveAtOnce = t.Win && pool.Nodes[winNode].FirstChild == 0 && ThreatHasReply(pool.Nodes[winNode]);
  return t;
}

// The refuted-path rules of the four-only join: the refuted state is carried
// down each walk from the first-level node; two refuted paths never join; a
// refuted partner path joins only when the two chains leave a five cell at
// once, never for new fours along the joining line; a refuted main path alone
// does not stop a join.
TEST(FourJoin, RefutedPathsJoinOnlyForAnImmediateFive) {
  bool five = false, fours = false;
  // Seeds known to hold both kinds of join; a change of the search only
  // makes the loop look further.
  for (uint32_t seed = 1879; seed < 40000 && !(five && fours); seed = seed < 9467 ? 9467 : seed + 1)
    for (int side = 1; side <= 2 && !(five && fours); ++side) {
      const int n = FirstPassAlone(seed, side);
      for (int i = 0; i + 1 < n; ++i)
        for (int j = i + 1; j < n; ++j) {
          const TJoinTry clean = TryPair(seed, side, i, j, false, false);
          if (clean.NewRoots != 1) continue;
          if (clean.FiveAtOnce ? five : (fours || clean.Win)) continue;
          SCOPED_TRACE("seed " + std::to_string(seed) + " side " + std::to_string(side) + " roots " +
                       std::to_string(i) + " and " + std::to_string(j));
          std::printf("[ position ] seed %u side %d roots %d and %d: %s\n", seed, side, i, j,
                      clean.FiveAtOnce ? "a five at once" : "new fours, no win");
          const TJoinTry mainOnly = TryPair(seed, side, i, j, true, false);
          EXPECT_EQ(mainOnly.NewRoots, 1);
          EXPECT_EQ(mainOnly.Win, clean.Win);
          const TJoinTry partner = TryPair(seed, side, i, j, false, true);
          const TJoinTry both = TryPair(seed, side, i, j, true, true);
          EXPECT_EQ(both.NewRoots, 0);
          EXPECT_FALSE(both.Win);
          if (clean.FiveAtOnce) {
            five = true;
            EXPECT_EQ(partner.NewRoots, 1);
            EXPECT_TRUE(partner.Win);
          } else {
            fours = true;
            EXPECT_EQ(partner.NewRoots, 0);
          }
        }
    }
  EXPECT_TRUE(five);
  EXPECT_TRUE(fours);
}

}  // namespace
