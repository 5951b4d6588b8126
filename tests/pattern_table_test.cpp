// The line pattern tables: the classification of nine-cell windows, checked
// case by case and exhaustively against a plain evaluation of the rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "board/patterns.h"
#include "tests/engine_setup.h"

namespace {

// A window drawn from offset -4 to +4: X own, O blocker, - empty, + the cell.
struct TWindow {
  uint32_t Own = 0, Blockers = 0;
};

TWindow ParseWindow(const std::string& text) {
  TWindow w;
  for (int i = 0; i < 9; ++i) {
    if (text[i] == 'X') w.Own |= 1u << i;
    if (text[i] == 'O') w.Blockers |= 1u << i;
  }
  return w;
}

uint8_t ClassifyWindow(const TWindow& w) { return PatternTable[BlockClass[w.Blockers]][w.Own]; }

struct TWindowCase {
  const char* Window;
  int Code;
  int Frame;  // -1 where the frame start is not used
};

class PatternTableTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureEngineStartup(); }
};

TEST_F(PatternTableTest, DrawnWindowsGiveTheirCodes) {
  const TWindowCase cases[] = {
      {"----+----", 2, -1},  {"X---+----", 3, -1},  {"-X--+----", 4, -1},  {"XX--+----", 5, -1},
      {"--XX+----", 8, 0},   {"O-XX+----", 7, 0},   {"--XX+-O--", 6, 0},   {"-X-X+----", 9, 0},
      {"-XX-+----", 10, 0},  {"X-XX+----", 12, 0},  {"XX-X+----", 13, 0},  {"XXX-+----", 14, 0},
      {"-XXX+----", 16, -1}, {"X-XX+-X--", 17, -1}, {"XX-X+-XX-", 18, -1}, {"XXX-+-XXX", 19, -1},
      {"XXXX+----", 20, -1}, {"XXXX+X---", 20, -1}, {"OOOO+----", 1, -1},  {"OOOO+XX--", 0, -1},
      {"OO-X+X-OO", 5, -1},  {"O---+----", 2, -1},  {"X---+---X", 3, -1},  {"--X-+-X--", 5, -1},
      // No room for a five.
      {"OOO-+-OOO", 0, -1},  {"OOOO+--OO", 0, -1},  {"OOOX+XXOO", 0, -1},  {"-OO-+O---", 0, -1},
      // Own stones beyond the first blocker do not matter.
      {"XO--+----", 2, -1},  {"XXO-+----", 2, -1},  {"----+-OXX", 2, -1},  {"XO-X+X-OX", 5, -1},
  };
  for (const TWindowCase& c : cases) {
    const uint8_t entry = ClassifyWindow(ParseWindow(c.Window));
    EXPECT_EQ(entry & 31, c.Code) << c.Window;
    if (c.Frame >= 0) {
      EXPECT_EQ(entry >> 5, c.Frame) << c.Window;
    }
  }
}

TEST_F(PatternTableTest, LevelsNeverFallAsCodesRise) {
  for (int c = 1; c < PatternCodeCount; ++c) EXPECT_GE(PatternLevel[c], PatternLevel[c - 1]) << c;
  EXPECT_EQ(PatternLevel[PC_THREE_LEFT], TL_THREE);
  EXPECT_EQ(PatternLevel[PC_FOUR_0], TL_FOUR);
  EXPECT_EQ(PatternLevel[PC_OPEN_FOUR], TL_OPEN_FOUR);
  EXPECT_EQ(PatternLevel[PC_FIVE], TL_FIVE);
  EXPECT_EQ(PatternScore[PC_TWO], 10);
  EXPECT_EQ(PatternScore[PC_FIVE], 100000000);
  // Every shape of one threat level weighs the same.
  EXPECT_EQ(PatternScore[PC_THREE_LEFT], 80);
  EXPECT_EQ(PatternScore[PC_FOUR_0], 90);
  EXPECT_EQ(PatternScore[PC_OPEN_FOUR], 100000);
  for (int c = PC_THREE_LEFT; c < PC_FIVE; ++c)
    if (PatternLevel[c] == PatternLevel[c - 1]) {
      EXPECT_EQ(PatternScore[c], PatternScore[c - 1]) << c;
    }
}

TEST_F(PatternTableTest, KeySquaresOfThreesAndFours) {
  const uint8_t expected[PatternCodeCount][4] = {
      {0}, {0}, {0}, {0}, {0}, {0},                                          // 0..5
      {3, 0, 1, 5}, {3, 1, 5, 6}, {2, 1, 5, 0}, {3, 0, 2, 5}, {3, 0, 3, 5},  // open threes
      {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4},                                // fours
      {0}, {0}, {0}, {0}, {0},                                               // 16..20
  };
  for (int c = 0; c < PatternCodeCount; ++c)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(KeySquares[c][i], expected[c][i]) << "code " << c << " slot " << i;
}

// ---- A plain evaluation of the classification rules, for the exhaustive check.

struct TSeg {
  int Lo, Hi;   // window positions of the free segment
  bool P[9];    // own stones in the segment, the cell included
};

bool FiveIn(const TSeg& s, const bool* p) {
  for (int f = s.Lo; f + 4 <= s.Hi; ++f) {
    bool all = true;
    for (int i = f; i < f + 5; ++i) all = all && p[i];
    if (all) return true;
  }
  return false;
}

std::vector<int> CompletionSquares(const TSeg& s, const bool* p) {
  std::vector<int> result;
  for (int g = s.Lo; g <= s.Hi; ++g) {
    if (p[g]) continue;
    bool q[9];
    std::copy(p, p + 9, q);
    q[g] = true;
    if (FiveIn(s, q)) result.push_back(g);
  }
  return result;
}

// Pairs (f, g) with C(p + g) exactly {f, f + 5}, ordered by f then g.
std::vector<std::pair<int, int>> OpenFourPairs(const TSeg& s, const bool* p) {
  std::vector<std::pair<int, int>> result;
  for (int g = s.Lo; g <= s.Hi; ++g) {
    if (p[g]) continue;
    bool q[9];
    std::copy(p, p + 9, q);
    q[g] = true;
    const std::vector<int> c = CompletionSquares(s, q);
    if (c.size() == 2 && c[1] - c[0] == 5) result.push_back({c[0], g});
  }
  std::sort(result.begin(), result.end());
  return result;
}

// Expected (code, frame start or -1).
std::pair<int, int> PlainClassify(int left, int right, uint32_t own) {
  TSeg s{4 - left, 4 + right, {}};
  for (int i = 0; i < 9; ++i) s.P[i] = i >= s.Lo && i <= s.Hi && ((own >> i & 1) || i == 4);
  const int size = s.Hi - s.Lo + 1;
  if (left + right < 4) return {0, -1};
  if (FiveIn(s, s.P)) return {20, -1};
  const std::vector<int> c = CompletionSquares(s, s.P);
  if (c.size() == 2) return {21 - (c[1] - c[0]), -1};
  if (c.size() == 1) {
    const int g = c[0];
    for (int f = s.Lo; f + 4 <= s.Hi; ++f) {
      if (g < f || g > f + 4) continue;
      bool others = true;
      for (int i = f; i < f + 5; ++i) others = others && (i == g || s.P[i]);
      if (others) return {11 + g - f, f};
    }
    ADD_FAILURE() << "a four without a frame";
  }
  const auto moves = OpenFourPairs(s, s.P);
  if (!moves.empty()) {
    if (moves.size() >= 2 && moves[1].first == moves[0].first + 1 && moves[1].second == moves[0].second + 4)
      return {8, moves[0].first};
    const int f = moves[0].first, g = moves[0].second;
    if (g - f == 1) return {6, f};
    if (g - f == 4) return {7, f - 1};
    if (g - f == 2) return {9, f};
    if (g - f == 3) return {10, f};
    ADD_FAILURE() << "an open-four move outside its frame";
  }
  for (int g = s.Lo; g <= s.Hi; ++g) {
    if (s.P[g]) continue;
    bool q[9];
    std::copy(s.P, s.P + 9, q);
    q[g] = true;
    if (!CompletionSquares(s, q).empty()) {
      if (size > 5) return {5, -1};
      const bool reads = !s.P[s.Lo] && s.P[s.Lo + 1] && s.P[s.Lo + 2] && s.P[s.Lo + 3] && !s.P[s.Lo + 4];
      return {reads ? 5 : 0, -1};
    }
  }
  int stones = 0;
  for (bool b : s.P) stones += b;
  if (stones == 1) return {size == 5 ? 1 : 2, -1};
  for (int g = s.Lo; g <= s.Hi; ++g) {
    if (s.P[g]) continue;
    bool q[9];
    std::copy(s.P, s.P + 9, q);
    q[g] = true;
    if (!OpenFourPairs(s, q).empty()) return {4, -1};
  }
  return {3, -1};
}

// The free run before and after the cell, read plainly from a blocker window.
std::pair<int, int> FreeRun(uint32_t blockers) {
  int left = 0, right = 0;
  for (int i = 3; i >= 0 && !(blockers >> i & 1); --i) ++left;
  for (int i = 5; i <= 8 && !(blockers >> i & 1); ++i) ++right;
  return {left, right};
}

TEST_F(PatternTableTest, BlockClassFollowsTheFreeRun) {
  const int classOf[5][5] = {
      // R: 0   1   2   3   4
      {0, 0, 0, 0, 5},      // L = 0
      {0, 0, 0, 15, 4},     // L = 1
      {0, 0, 11, 14, 3},    // L = 2
      {0, 8, 10, 13, 2},    // L = 3
      {6, 7, 9, 12, 1},     // L = 4
  };
  for (uint32_t blockers = 0; blockers < 512; ++blockers) {
    const auto [left, right] = FreeRun(blockers);
    const int expected = (blockers & 0x10) ? 0 : classOf[left][right];
    EXPECT_EQ(BlockClass[blockers], expected) << std::hex << blockers;
  }
  for (int own = 0; own < 512; ++own) ASSERT_EQ(PatternTable[0][own], 0) << own;
}

TEST_F(PatternTableTest, EveryReachableWindowMatchesThePlainRules) {
  // The plain rules per (L, R) and own stones inside the segment...
  std::vector<std::pair<int, int>> expected(5 * 5 * 512, {-1, -1});
  auto slot = [](int l, int r, uint32_t own) { return (l * 5 + r) * 512 + int(own); };
  int checked = 0;
  // ...then every blocker window with room for a five and every own window
  // that can occur with it: no own stone on a blocked position or the cell.
  for (uint32_t blockers = 0; blockers < 512; ++blockers) {
    if (blockers & 0x10) continue;
    const auto [left, right] = FreeRun(blockers);
    if (left + right < 4) continue;
    uint32_t segment = 0;
    for (int i = 4 - left; i <= 4 + right; ++i) segment |= 1u << i;
    for (uint32_t own = 0; own < 512; ++own) {
      if ((own & blockers) || (own & 0x10)) continue;
      auto& want = expected[slot(left, right, own & segment)];
      if (want.first < 0) want = PlainClassify(left, right, own & segment);
      const uint8_t entry = PatternTable[BlockClass[blockers]][own];
      ASSERT_EQ(entry & 31, want.first) << "blockers " << std::hex << blockers << " own " << own;
      if (want.first >= PC_THREE_LEFT && want.first <= PC_FOUR_4) {
        ASSERT_EQ(entry >> 5, want.second) << "blockers " << std::hex << blockers << " own " << own;
      }
      ++checked;
    }
  }
  // All of them: the sum over (L, R) with L + R >= 4 of 2^(L + R) own
  // windows inside the segment times 3 choices (empty, own, blocked) for each
  // cell beyond a first blocker.
  EXPECT_EQ(checked, 3024);
}

}  // namespace
