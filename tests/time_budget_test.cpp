#include <gtest/gtest.h>

#include "HighPerformance/clock.h"
#include "decision/time_budget.h"

namespace {

class TimeBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTurn = timeout_turn;
    savedLeft = time_left;
  }
  void TearDown() override {
    timeout_turn = savedTurn;
    time_left = savedLeft;
  }
  int32_t savedTurn = 0, savedLeft = 0;
};

TEST_F(TimeBudget, DefaultSettings) {
  EXPECT_EQ(timeout_turn.load(), 30000);
  EXPECT_EQ(time_left.load(), 1000000000);
}

TEST_F(TimeBudget, TableOfSettings) {
  struct TCase {
    int32_t TurnMs, LeftMs;
    double DeepenMs, RootMs, AbortMs;
    int Class;
  };
  const TCase cases[] = {
      // The abort limit keeps a twentieth of the move time for writing the
      // answer, at least 50 ms and at most 100 ms, never more than a quarter.
      {30000, 1000000000, 27000, 29850, 29900, 2},
      {5000, 1000000000, 4500, 4975, 4900, 0},
      {30000, 60000, 1500, 4250, 4900, 0},
      {10000, 1000000000, 9000, 9950, 9900, 1},
      {1500, 1000000000, 1350, 1492.5, 1425, 0},
      {1000, 1000000000, 900, 995, 950, 0},
      {200, 1000000000, 180, 199, 150, 0},
      {100, 1000000000, 90, 99.5, 75, 0},
      // A twelfth of 3,000 ms is 250 ms: the root stops after its first move.
      {30000, 3000, 75, 0.95 * 250 - 500, 200, 0},
      // Right at the class thresholds: 6 s and 12 s of deepening.
      {20000, 1000000000, 18000, 19900, 19900, 2},
      {13000, 1000000000, 11700, 12935, 12900, 1},
      {6000, 1000000000, 5400, 5970, 5900, 0},
  };
  const double tolerance = MsToDays(0.001);
  for (const TCase& c : cases) {
    timeout_turn = c.TurnMs;
    time_left = c.LeftMs;
    ComputeTimeBudget();
    EXPECT_NEAR(DeepenLimit, MsToDays(c.DeepenMs), tolerance) << c.TurnMs << '/' << c.LeftMs;
    EXPECT_NEAR(RootLimit, MsToDays(c.RootMs), tolerance) << c.TurnMs << '/' << c.LeftMs;
    EXPECT_NEAR(AbortLimit, MsToDays(c.AbortMs), tolerance) << c.TurnMs << '/' << c.LeftMs;
    EXPECT_EQ(TimeClass, c.Class) << c.TurnMs << '/' << c.LeftMs;
  }
}

TEST_F(TimeBudget, ClassBoundariesAreSixAndTwelveSecondsOfDeepening) {
  // DeepenLimit is 0.9 of the move time: 6 s at 6,666.67 ms, 12 s at 13,333.3 ms.
  const struct {
    int32_t TurnMs;
    int Class;
  } cases[] = {{6666, 0}, {6667, 1}, {13333, 1}, {13334, 2}};
  time_left = 1000000000;
  for (const auto& c : cases) {
    timeout_turn = c.TurnMs;
    ComputeTimeBudget();
    EXPECT_EQ(TimeClass, c.Class) << c.TurnMs;
  }
}

TEST_F(TimeBudget, RootLimitIsNegativeWhenLittleTimeIsLeft) {
  timeout_turn = 30000;
  time_left = 3000;
  ComputeTimeBudget();
  EXPECT_LT(RootLimit, 0.0);
  EXPECT_NEAR(RootLimit, MsToDays(0.95 * 250 - 500), MsToDays(0.001));
}

TEST(Clock, ReadingsNeverDecrease) {
  double previous = ClockDays();
  EXPECT_GE(previous, 0.0);
  for (int i = 0; i < 100000; ++i) {
    const double now = ClockDays();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

TEST(Clock, StartTurnReadsTheClock) {
  const double before = ClockDays();
  StartTurn();
  const double after = ClockDays();
  EXPECT_GE(TurnStart, before);
  EXPECT_LE(TurnStart, after);
}

}  // namespace
