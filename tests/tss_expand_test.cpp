// The three-and-four expansion on small positions: the defender's replies,
// wins by an open four, and the level bound.

#include <gtest/gtest.h>

#include <random>

#include "tests/tss_fixture.h"

namespace {

struct TExpansion {
  int32_t Root = 0;
  bool Win = false;
  CellMask Attacks, Replies;
};

// Stones after a fresh NewGame, then ExpandThreat of a root on (x, y) for side 1.
TExpansion Expand(const std::vector<std::pair<int, int>>& own, const std::vector<std::pair<int, int>>& other, int x,
                  int y, int limit) {
  EnsureEngineStartup();
  Board->NewGame();
  for (auto [ox, oy] : other) Board->PlaceStone(2, ox, oy);
  for (auto [ox, oy] : own) Board->PlaceStone(1, ox, oy);
  TExpansion e;
  e.Attacks.Clear();
  e.Replies.Clear();
  TTSS_BUF& pool = Board->TssPool;
  pool.NodeCount = 0;
  EXPECT_TRUE(Board->AddThreatNode(pool, x, y, 0, 0, 0, e.Root));
  TBoardSnapshot before;
  before.Take();
  e.Win = Board->ExpandThreat(e.Root, 0, limit, 1, e.Attacks, e.Replies, pool);
  EXPECT_TRUE(BoardAsBefore(before));
  return e;
}

int Bits(const CellMask& m) {
  int n = 0;
  for (uint32_t r : m.Rows) n += __builtin_popcount(r);
  return n;
}

std::vector<int32_t> Children(int32_t node) {
  std::vector<int32_t> c;
  for (int32_t k = Board->TssPool.Nodes[node].FirstChild; k; k = Board->TssPool.Nodes[k].NextSibling) c.push_back(k);
  return c;
}

TEST(ThreatExpansion, TheDefenderAnswersOnEveryReplyCellAtOnce) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<int, int>> Own, Other;
    std::vector<std::pair<int, int>> Replies;
  };
  const TCase cases[] = {
      {"straight three: two replies", {{7, 9}, {8, 9}}, {}, {{6, 9}, {10, 9}}},
      {"three blocked on one side: three replies", {{7, 9}, {8, 9}}, {{5, 9}}, {{6, 9}, {10, 9}, {11, 9}}},
      {"four: one reply", {{6, 9}, {7, 9}, {8, 9}}, {{5, 9}}, {{10, 9}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TExpansion e = Expand(c.Own, c.Other, 9, 9, 0);
    EXPECT_EQ(Bits(e.Attacks), 1);
    EXPECT_TRUE(e.Attacks.Test(9, 9));
    EXPECT_EQ(Bits(e.Replies), int(c.Replies.size()));
    for (auto [rx, ry] : c.Replies) EXPECT_TRUE(e.Replies.Test(rx, ry)) << rx << "," << ry;
  }
}

TEST(ThreatExpansion, AnOpenFourCellEndsTheBranchAsAWin) {
  // (9, 9) makes a straight three in row 9 (answered on (6, 9) and (10, 9))
  // and an open three in column 9 that nobody answers.
  const TExpansion e = Expand({{7, 9}, {8, 9}, {9, 7}, {9, 8}}, {}, 9, 9, 5);
  EXPECT_TRUE(e.Win);
  const TTSS_BUF& pool = Board->TssPool;
  EXPECT_TRUE(pool.Nodes[e.Root].Flags & WinPath);
  std::vector<std::pair<int, int>> winners;
  for (int32_t c : Children(e.Root)) {
    const ThreatNode& n = pool.Nodes[c];
    if (ThreatHasReply(n)) continue;  // an open four has no reply
    winners.push_back({ThreatX(n), ThreatY(n)});
    EXPECT_EQ(n.Flags, WinPath);
    EXPECT_TRUE(Children(c).empty());  // not expanded
  }
  EXPECT_EQ(winners, (std::vector<std::pair<int, int>>{{9, 6}, {9, 10}}));
}

TEST(ThreatExpansion, ANodeAtTheLimitIsExpandedButItsChildrenAreNot) {
  // The three on (9, 9) raises column 9 to fours on (9, 10) and (9, 13).
  const std::vector<std::pair<int, int>> own{{7, 9}, {8, 9}, {9, 11}, {9, 12}};
  const std::vector<std::pair<int, int>> other{{9, 14}};
  TExpansion e = Expand(own, other, 9, 9, 0);
  const auto kids = Children(e.Root);
  ASSERT_FALSE(kids.empty());
  for (int32_t c : kids) EXPECT_TRUE(Children(c).empty());
  // Below the limit nothing happens at all.
  e = Expand(own, other, 9, 9, -1);
  EXPECT_FALSE(e.Win);
  EXPECT_TRUE(Children(e.Root).empty());
  EXPECT_EQ(Bits(e.Attacks), 0);
  // A four is free: under a four root at the limit, the children grow.
  e = Expand({{6, 9}, {7, 9}, {8, 9}, {11, 11}, {12, 12}, {10, 11}, {10, 12}}, {{5, 9}}, 9, 9, 0);
  bool grandchild = false;
  for (int32_t c : Children(e.Root)) grandchild |= !Children(c).empty();
  EXPECT_TRUE(grandchild);
}

}  // namespace

namespace {

// Three-and-four roots of side 1 on the first random position where root 0
// joins root 1; false when none is found.
bool SetUpJoinablePair(int& count) {
  for (uint32_t seed = 1; seed < 2000; ++seed) {
    std::mt19937 rng(seed);
    EnsureEngineStartup();
    Board->NewGame();
    for (int i = 0; i < 16; ++i) {
      int x = 0, y = 0;
      if (!RandomEmptyCell(rng, x, y)) break;
      Board->PlaceStone(1 + (i & 1), x, y);
    }
    if (!Board->ThreatCells[0][TL_FIVE].empty() || !Board->ThreatCells[1][TL_FIVE].empty()) continue;
    TTSS_BUF& pool = Board->TssPool;
    TTSSRoot* roots = Board->TssRoots;
    pool.NodeCount = 0;
    count = 0;
    int32_t prev = 0;
    for (int level : {TL_THREE, TL_FOUR})
      for (TStone* c : TStoneList(Board->ThreatCells[0][level])) {
        Board->AddThreatNode(pool, c->X, c->Y, 0, 0, prev, prev);
        roots[count].Node = prev;
        roots[count].Index = count;
        roots[count].ResetComponents();
        roots[count].AddComponent(count);
        roots[count].AttackCells.Clear();
        roots[count].ReplyCells.Clear();
        Board->ExpandThreat(prev, 0, 2, 1, roots[count].AttackCells, roots[count].ReplyCells, pool);
        ++count;
      }
    if (count < 2) continue;
    int total = count;
    const int32_t nodes = pool.NodeCount;
    Board->JoinThreatRoots(2, 1, pool, roots, total, 0, 1, 1);
    if (total > count) {
      pool.NodeCount = nodes;  // forget the joins again
      return true;
    }
  }
  return false;
}

TEST(ThreatJoin, RootsSharingAComponentAreNeverPaired) {
  int count = 0;
  ASSERT_TRUE(SetUpJoinablePair(count));
  TTSSRoot* roots = Board->TssRoots;
  int total = count;
  roots[1].AddComponent(0);  // root 1 now contains root 0
  TBoardSnapshot before;
  before.Take();
  EXPECT_FALSE(Board->JoinThreatRoots(2, 1, Board->TssPool, roots, total, 0, 1, 1));
  EXPECT_EQ(total, count);
  EXPECT_TRUE(BoardAsBefore(before));
  // Refuted on both first-level nodes: no pair either.
  roots[1].ResetComponents();
  roots[1].AddComponent(1);
  Board->TssPool.Nodes[roots[0].Node].Flags |= Refuted;
  Board->TssPool.Nodes[roots[1].Node].Flags |= Refuted;
  EXPECT_FALSE(Board->JoinThreatRoots(2, 1, Board->TssPool, roots, total, 0, 1, 1));
  EXPECT_EQ(total, count);
  // Clean again: the pair joins, each joined root holding both parts.
  Board->TssPool.Nodes[roots[0].Node].Flags &= uint8_t(~Refuted);
  Board->TssPool.Nodes[roots[1].Node].Flags &= uint8_t(~Refuted);
  Board->JoinThreatRoots(2, 1, Board->TssPool, roots, total, 0, 1, 1);
  ASSERT_GT(total, count);
  for (int k = count; k < total; ++k) {
    EXPECT_EQ(roots[k].ComponentCount, 3);
    EXPECT_EQ(roots[k].Components[1], 0);
    EXPECT_EQ(roots[k].Components[2], 1);
    // The chain reads partner first, then main; its top is root 1's move.
    int32_t top = roots[k].Node;
    EXPECT_EQ(Board->TssPool.Nodes[top].Move, Board->TssPool.Nodes[roots[1].Node].Move);
    EXPECT_TRUE(Board->TssPool.Nodes[top].Flags & Joined);
  }
  EXPECT_TRUE(BoardAsBefore(before));
}

}  // namespace
