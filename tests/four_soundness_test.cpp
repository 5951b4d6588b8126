// The threat-space searches on many random positions: every search leaves
// the board exactly as it found it, and every four-sequence win it reports
// really wins when played out against the forced replies.

#include <gtest/gtest.h>

#include <random>

#include "tests/tss_fixture.h"

namespace {

// True when some row of five or more of either side is on the board.
bool GameOver() {
  TPlainBoard p;
  p.FromBoard();
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      const int s = p.Side[x][y];
      if (s == 0) continue;
      p.Side[x][y] = 0;
      const bool five = p.MakesFive(x, y, s);
      p.Side[x][y] = s;
      if (five) return true;
    }
  return false;
}

// A random game position from the seed in which neither side has five on
// the board or a five cell to play, the state in which the move generator
// runs the four-only search for either side.
bool RandomSearchPosition(uint32_t seed) {
  std::mt19937 rng(seed);
  EnsureEngineStartup();
  Board->NewGame();
  const int stones = 8 + int(rng() % 50);
  for (int i = 0; i < stones; ++i) {
    int x, y;
    if (!RandomEmptyCell(rng, x, y)) break;
    Board->PlaceStone(1 + (i & 1), x, y);
  }
  if (GameOver()) return false;
  return Board->ThreatCells[0][TL_FIVE].empty() && Board->ThreatCells[1][TL_FIVE].empty();
}

struct TFourResult {
  bool Win = false;
  int X = -1, Y = -1, Depth = 0, RootCount = 0;
  int32_t WinNode = 0;
  CellMask Found, Replies;
};

TFourResult RunFourSearch(int side, bool record) {
  TFourResult r;
  Board->TssPool.NodeCount = 0;
  Board->ForcedWinMoves.clear();
  Board->WorkCells.clear();
  r.Win = Board->FindFourWin(&Board->WorkCells, side, r.X, r.Y, r.Found, r.Replies, Board->TssPool,
                             Board->TssRoots, r.RootCount, record, r.WinNode, r.Depth);
  return r;
}

TEST(FourSearchSoundness, RandomPositionsKeepTheBoardAndReportOnlyRealWins) {
  const int positions = 1500 / TssScale;
  int checked = 0, wins[2] = {0, 0}, joinedWins = 0;
  for (uint32_t seed = 1; checked < positions; ++seed) {
    if (!RandomSearchPosition(seed)) continue;
    ++checked;
    for (int side = 1; side <= 2; ++side) {
      const bool record = side == SideOwn;
      TBoardSnapshot before;
      before.Take();
      const TFourResult r = RunFourSearch(side, record);
      ASSERT_TRUE(BoardAsBefore(before)) << "seed " << seed << " side " << side;
      if (!r.Win) {
        EXPECT_TRUE(Board->ForcedWinMoves.empty());
        continue;
      }
      ++wins[side - 1];
      const auto chain = ChainMoves(Board->TssPool, r.WinNode);
      ASSERT_FALSE(chain.empty()) << "seed " << seed;
      std::vector<std::pair<int, int>> line;
      if (record) {
        // The first move comes back in x, y; the rest waits in ForcedWinMoves.
        line.push_back({r.X, r.Y});
        for (const TStone* s : Board->ForcedWinMoves) line.push_back({s->X, s->Y});
        EXPECT_EQ(line, chain) << "seed " << seed;
      } else {
        line = chain;
        EXPECT_TRUE(Board->ForcedWinMoves.empty());
      }
      if (r.RootCount > 0 && Board->TssPool.Nodes[r.WinNode].Parent != 0) {
        // Did the win come from a joined root? Its top is not a first-level
        // node of the first pass.
        int32_t top = r.WinNode;
        while (Board->TssPool.Nodes[top].Parent) top = Board->TssPool.Nodes[top].Parent;
        bool firstPass = false;
        for (int k = 0; k < int(Board->ThreatCells[side - 1][TL_FOUR].size()); ++k)
          firstPass |= Board->TssRoots[k].Node == top;
        joinedWins += !firstPass;
      }
      EXPECT_EQ(ReplayFourLine(side, line), "") << "seed " << seed << " side " << side;
      // The winning line's cells hold every attacker move of the line.
      for (const auto& m : chain) {
        bool listed = false;
        for (const TStone* s : Board->WorkCells) listed |= s->X == m.first && s->Y == m.second;
        EXPECT_TRUE(listed) << "seed " << seed;
      }
    }
  }
  std::printf("[ figures  ] %d positions, wins for side 1: %d, side 2: %d, from joined roots: %d\n", checked,
              wins[0], wins[1], joinedWins);
  EXPECT_GT(wins[0] + wins[1], 0);
}

// The three-and-four expansion and its combination stage on the same kind of
// positions: light moves and played chains all come off again.
TEST(ThreatSearchBoard, ExpansionAndJoinsLeaveTheBoardAsTheyFoundIt) {
  const int positions = TssScale > 1 ? 2 : 60;  // debug recounts make every move slow
  int checked = 0, joins = 0;
  for (uint32_t seed = 1000; checked < positions; ++seed) {
    if (!RandomSearchPosition(seed)) continue;
    ++checked;
    for (int side = 1; side <= 2; ++side) {
      const int si = side - 1;
      TBoardSnapshot before;
      before.Take();
      TTSS_BUF& pool = Board->TssPool;
      TTSSRoot* roots = Board->TssRoots;
      pool.NodeCount = 0;
      int count = 0;
      int32_t prev = 0;
      for (int level : {TL_THREE, TL_FOUR})
        for (TStone* c : TStoneList(Board->ThreatCells[si][level])) {
          int32_t node;
          if (!Board->AddThreatNode(pool, c->X, c->Y, si, 0, prev, node)) continue;
          prev = node;
          roots[count].Node = node;
          roots[count].Index = count;
          ++count;
        }
      // Big trees add time, not cases: expansion stops at 60,000 nodes.
      for (int k = 0; k < count; ++k) {
        roots[k].AttackCells.Clear();
        roots[k].ReplyCells.Clear();
        roots[k].ResetComponents();
        roots[k].AddComponent(k);
      }
      for (int k = 0; k < count && pool.NodeCount < 60000; ++k) {
        Board->ExpandThreat(roots[k].Node, 0, 2, side, roots[k].AttackCells, roots[k].ReplyCells, pool);
        ASSERT_TRUE(BoardAsBefore(before)) << "expansion, seed " << seed << " side " << side;
      }
      int total = count;
      for (int i = 0; i + 1 < count && total < count + 1500 && pool.NodeCount < 60000; ++i)
        Board->JoinThreatRoots(2, side, pool, roots, total, i, i + 1, count - 1);
      ASSERT_TRUE(BoardAsBefore(before)) << "joins, seed " << seed << " side " << side;
      joins += total - count;
      // Every joined root holds its own index and those of its two parts.
      for (int k = count; k < total; ++k) {
        EXPECT_EQ(roots[k].Index, k);
        EXPECT_GE(roots[k].ComponentCount, 3);
        EXPECT_EQ(roots[k].Components[0], k);
      }
    }
  }
  std::printf("[ figures  ] %d positions, %d joined roots\n", checked, joins);
}

}  // namespace
