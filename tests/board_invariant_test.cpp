// Randomized invariants of the incremental board over many seeded games:
// the kept state always equals a from-scratch recount, and every make/unmake
// pair, full or light, gives back exactly what it found.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "board/board.h"
#include "tests/board_fixture.h"

namespace {

constexpr int GameCount = SanitizedBuild ? 24 : 60;

// Everything a make/unmake pair must give back. BestDir is left out (among
// directions of equal level either may be kept) and so is the order of cells
// inside a ThreatCells list (a cell that left and came back is at the end).
struct TSnapshot {
  int32_t StoneCount, Eval;
  uint64_t Hash;
  uint32_t Lines[4][39][2];
  struct TCell {
    uint8_t Side, BestLevel[2], Code[4][2];
    uint32_t Keys[4][2];
    int32_t Score[2];
    bool operator==(const TCell&) const = default;
  } Cells[BoardSize][BoardSize];
  std::vector<int> Threats[2][5];  // cell indexes, sorted
  std::vector<int> ThreatOrder[2][5];  // cell indexes in list order

  static TSnapshot Take() {
    TSnapshot s;
    s.StoneCount = Board->StoneCount;
    s.Eval = Board->Eval;
    s.Hash = Board->PositionHash;
    std::memcpy(s.Lines, Board->LineBits, sizeof s.Lines);
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y) {
        const TStone& c = Board->Cells[x][y];
        TCell& t = s.Cells[x][y];
        t = TCell{};
        t.Side = c.Side;
        for (int i = 0; i < 2; ++i) {
          t.BestLevel[i] = c.BestLevel[i];
          t.Score[i] = c.Score[i];
          for (int d = 0; d < 4; ++d) {
            t.Code[d][i] = c.Code[d][i];
            // Keys of an occupied cell are never read.
            t.Keys[d][i] = c.Side ? 0 : c.Keys(d, i);
          }
        }
      }
    for (int i = 0; i < 2; ++i)
      for (int l = 0; l < 5; ++l) {
        for (const TStone* c : Board->ThreatCells[i][l]) s.ThreatOrder[i][l].push_back(c->Index());
        s.Threats[i][l] = s.ThreatOrder[i][l];
        std::sort(s.Threats[i][l].begin(), s.Threats[i][l].end());
      }
    return s;
  }
};

::testing::AssertionResult SameState(const TSnapshot& a, const TSnapshot& b) {
  if (a.StoneCount != b.StoneCount) return ::testing::AssertionFailure() << "StoneCount";
  if (a.Eval != b.Eval) return ::testing::AssertionFailure() << "Eval " << a.Eval << " vs " << b.Eval;
  if (a.Hash != b.Hash) return ::testing::AssertionFailure() << "PositionHash";
  if (std::memcmp(a.Lines, b.Lines, sizeof a.Lines)) return ::testing::AssertionFailure() << "LineBits";
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y)
      if (!(a.Cells[x][y] == b.Cells[x][y])) return ::testing::AssertionFailure() << "cell " << x << "," << y;
  for (int i = 0; i < 2; ++i)
    for (int l = 0; l < 5; ++l)
      if (a.Threats[i][l] != b.Threats[i][l])
        return ::testing::AssertionFailure() << "ThreatCells[" << i << "][" << l << "]";
  return ::testing::AssertionSuccess();
}

// What light stones must never touch: every list in its order, every Score, Eval.
::testing::AssertionResult LightUntouched(const TSnapshot& a, const TSnapshot& b) {
  if (a.Eval != b.Eval) return ::testing::AssertionFailure() << "Eval moved under light stones";
  for (int i = 0; i < 2; ++i)
    for (int l = 0; l < 5; ++l)
      if (a.ThreatOrder[i][l] != b.ThreatOrder[i][l])
        return ::testing::AssertionFailure() << "ThreatCells[" << i << "][" << l << "] moved under light stones";
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y)
      for (int i = 0; i < 2; ++i)
        if (a.Cells[x][y].Score[i] != b.Cells[x][y].Score[i])
          return ::testing::AssertionFailure() << "Score of " << x << "," << y << " moved under light stones";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CodesSound() {
  if (Board->VerifyCodes()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "codes disagree under light stones: " << TBoard::VerifyFailure();
}

bool RandomEmptyNear(std::mt19937& rng, int cx, int cy, int d, int& x, int& y) {
  // An empty cell 1..4 steps from (cx, cy) along direction d.
  for (int tries = 0; tries < 16; ++tries) {
    const int i = int(rng() % 4) + 1, sign = rng() % 2 ? 1 : -1;
    const int nx = cx + sign * i * DirDX[d], ny = cy + sign * i * DirDY[d];
    if (nx < 0 || nx >= BoardSize || ny < 0 || ny >= BoardSize || Board->Cells[nx][ny].Side) continue;
    x = nx;
    y = ny;
    return true;
  }
  return false;
}

class BoardInvariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureEngineStartup();
    Board->NewGame();
  }
  void TearDown() override { Board->NewGame(); }
};

TEST_F(BoardInvariantTest, RandomGamesKeepTheRecount) {
  int positions = 0;
  for (int game = 0; game < GameCount; ++game) {
    std::mt19937 rng(1000 + game);
    Board->NewGame();
    std::vector<TMove> played;
    const int length = 20 + int(rng() % 70);
    int side = 1 + int(rng() % 2);
    for (int step = 0; step < length; ++step) {
      // Now and then take back a stone from anywhere: full moves need not be
      // undone in the reverse order of making them.
      if (!played.empty() && rng() % 6 == 0) {
        const size_t i = rng() % played.size();
        Board->Unmake(played[i].Side, played[i].X, played[i].Y);
        played.erase(played.begin() + long(i));
      } else {
        int x, y;
        if (!RandomEmptyCell(rng, x, y, 2.5 + double(rng() % 5))) break;
        Board->Make(side, x, y);
        played.push_back({side, x, y});
        side = 3 - side;
      }
      ++positions;
      ASSERT_TRUE(BoardIsSound()) << "game " << game << " step " << step;
    }
    // Back to the empty board in a shuffled order.
    std::shuffle(played.begin(), played.end(), rng);
    for (const TMove& m : played) {
      Board->Unmake(m.Side, m.X, m.Y);
      ASSERT_TRUE(BoardIsSound()) << "game " << game << " unwinding";
    }
    EXPECT_EQ(Board->Eval, 0);
    EXPECT_EQ(Board->PositionHash, 0u);
  }
  EXPECT_GT(positions, GameCount * 20);
}

TEST_F(BoardInvariantTest, MakeUnmakePairsGiveEverythingBack) {
  for (int game = 0; game < GameCount; ++game) {
    std::mt19937 rng(5000 + game);
    Board->NewGame();
    const int length = 10 + int(rng() % 60);
    PlayRandomMoves(length, rng, 1 + game % 2);
    for (int probe = 0; probe < 8; ++probe) {
      int x, y;
      ASSERT_TRUE(RandomEmptyCell(rng, x, y));
      const int side = 1 + int(rng() % 2);
      const TSnapshot before = TSnapshot::Take();
      Board->Make(side, x, y);
      ASSERT_TRUE(BoardIsSound());
      Board->Unmake(side, x, y);
      ASSERT_TRUE(SameState(before, TSnapshot::Take())) << "game " << game << " full pair at " << x << "," << y;
      ASSERT_TRUE(BoardIsSound());
    }
  }
}

TEST_F(BoardInvariantTest, LightPairsGiveEverythingBackAndTouchNoScore) {
  for (int game = 0; game < GameCount; ++game) {
    std::mt19937 rng(9000 + game);
    Board->NewGame();
    PlayRandomMoves(10 + int(rng() % 60), rng, 1 + game % 2);
    for (int probe = 0; probe < 8; ++probe) {
      const TSnapshot before = TSnapshot::Take();
      // 1. A single light pair.
      int x, y;
      ASSERT_TRUE(RandomEmptyCell(rng, x, y));
      const int side = 1 + int(rng() % 2);
      Board->LightMake(side, x, y);
      ASSERT_TRUE(CodesSound());
      ASSERT_TRUE(LightUntouched(before, TSnapshot::Take()));
      EXPECT_EQ(Board->StoneCount, before.StoneCount + 1);
      Board->LightUnmake(side, x, y);
      ASSERT_TRUE(SameState(before, TSnapshot::Take())) << "game " << game << " light pair";
      ASSERT_TRUE(LightUntouched(before, TSnapshot::Take()));
      ASSERT_TRUE(BoardIsSound());

      // 2. As the threat expansion does: a move, then up to three replies
      //    within four cells of it along one line, the replies taken away in
      //    placing order and the move last.
      ASSERT_TRUE(RandomEmptyCell(rng, x, y));
      const int attacker = 1 + int(rng() % 2), d = int(rng() % 4);
      Board->LightMake(attacker, x, y);
      std::vector<TMove> replies;
      const int want = 1 + int(rng() % 3);
      for (int r = 0; r < want; ++r) {
        int rx, ry;
        if (!RandomEmptyNear(rng, x, y, d, rx, ry)) break;
        Board->LightMake(3 - attacker, rx, ry);
        replies.push_back({3 - attacker, rx, ry});
        ASSERT_TRUE(CodesSound());
      }
      ASSERT_TRUE(LightUntouched(before, TSnapshot::Take()));
      for (const TMove& m : replies) Board->LightUnmake(m.Side, m.X, m.Y);
      Board->LightUnmake(attacker, x, y);
      ASSERT_TRUE(SameState(before, TSnapshot::Take())) << "game " << game << " expansion-like light stones";
      ASSERT_TRUE(BoardIsSound());

      // 3. Light stones stacked anywhere, taken away last-in first-out.
      std::vector<TMove> stack;
      for (int k = 0; k < 4; ++k) {
        int sx, sy;
        ASSERT_TRUE(RandomEmptyCell(rng, sx, sy));
        const int s = 1 + int(rng() % 2);
        Board->LightMake(s, sx, sy);
        stack.push_back({s, sx, sy});
        ASSERT_TRUE(CodesSound());
      }
      ASSERT_TRUE(LightUntouched(before, TSnapshot::Take()));
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        Board->LightUnmake(it->Side, it->X, it->Y);
        ASSERT_TRUE(CodesSound());
      }
      ASSERT_TRUE(SameState(before, TSnapshot::Take())) << "game " << game << " stacked light stones";
      ASSERT_TRUE(BoardIsSound());
    }
  }
}

// Light stones on top of full ones, as the threat search plays a chain of
// full moves and tries light moves beyond it; then the chain is undone in
// the order it was made.
TEST_F(BoardInvariantTest, LightStonesOnTopOfAFullChain) {
  for (int game = 0; game < GameCount; ++game) {
    std::mt19937 rng(13000 + game);
    Board->NewGame();
    PlayRandomMoves(15 + int(rng() % 40), rng);
    const TSnapshot start = TSnapshot::Take();
    std::vector<TMove> chain;
    for (int k = 0; k < 3; ++k) {
      int x, y;
      ASSERT_TRUE(RandomEmptyCell(rng, x, y));
      const int side = 1 + k % 2;
      Board->Make(side, x, y);
      chain.push_back({side, x, y});
    }
    const TSnapshot onChain = TSnapshot::Take();
    int x, y;
    ASSERT_TRUE(RandomEmptyCell(rng, x, y));
    Board->LightMake(SideOwn, x, y);
    int rx, ry;
    const bool reply = RandomEmptyNear(rng, x, y, int(rng() % 4), rx, ry);
    if (reply) Board->LightMake(SideOpponent, rx, ry);
    ASSERT_TRUE(CodesSound());
    ASSERT_TRUE(LightUntouched(onChain, TSnapshot::Take()));
    if (reply) Board->LightUnmake(SideOpponent, rx, ry);
    Board->LightUnmake(SideOwn, x, y);
    ASSERT_TRUE(SameState(onChain, TSnapshot::Take()));
    ASSERT_TRUE(BoardIsSound());
    for (const TMove& m : chain) {
      Board->Unmake(m.Side, m.X, m.Y);
      ASSERT_TRUE(BoardIsSound());
    }
    ASSERT_TRUE(SameState(start, TSnapshot::Take())) << "game " << game;
  }
}

}  // namespace
