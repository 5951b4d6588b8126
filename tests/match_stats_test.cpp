// The match statistics against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "match_stats.h"

using namespace kavrin::match;

namespace {

constexpr double Inf = INFINITY;

// 60 wins, 30 losses, 10 draws:
//   score s = (60 + 10/2) / 100 = 0.65
//   per-game variance = E[x^2] - s^2 = (60 + 10/4) / 100 - 0.65^2 = 0.625 - 0.4225 = 0.2025,
//   standard error sqrt(0.2025 / 100) = 0.045
//   score interval 0.65 -+ 1.959964 * 0.045 = [0.5618016, 0.7381984]
//   Elo = -400 log10(1/s - 1) = 400 log10(0.65 / 0.35) = 107.538, interval [43.165, 180.080]
//   LOS = (1 + erf((60 - 30) / sqrt(2 * 90))) / 2 = (1 + erf(2.236068)) / 2 = 0.999217
// All 10 games won: score 1, Elo +inf; the interval's lower end is the score
//   0.025^(1/10) = 0.6915029 (the chance of ten straight wins at that score is 2.5 %),
//   Elo 140.217; LOS = (1 + erf(10 / sqrt(20))) / 2 = 0.999217.
// All 10 games drawn: score 0.5, variance 0: Elo 0, interval [0, 0]; no decisive game, LOS 0.5.
// No games: nothing known, Elo 0 within (-inf, +inf), LOS 0.5.
TEST(MatchStats, EloIntervalAndLosMatchTheHandComputation) {
  const struct {
    TMatchScore Score;
    double Points, Elo, Low, High, Los;
  } cases[] = {
      {{60, 30, 10}, 0.65, 107.538, 43.165, 180.080, 0.999217},
      {{30, 60, 10}, 0.35, -107.538, -180.080, -43.165, 0.000783},
      {{10, 0, 0}, 1.0, Inf, 140.217, Inf, 0.999217},
      {{0, 10, 0}, 0.0, -Inf, -Inf, -140.217, 0.000783},
      {{0, 0, 10}, 0.5, 0, 0, 0, 0.5},
      {{0, 0, 0}, 0.5, 0, -Inf, Inf, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Score.Wins << " wins " << c.Score.Losses << " losses " << c.Score.Draws
                                    << " draws");
    const TEloEstimate e = EstimateElo(c.Score);
    EXPECT_NEAR(e.Score, c.Points, 1e-9);
    auto expectElo = [](double got, double want) {
      if (std::isinf(want)) EXPECT_EQ(got, want);
      else EXPECT_NEAR(got, want, 2e-3);
    };
    expectElo(e.Elo, c.Elo);
    expectElo(e.Low, c.Low);
    expectElo(e.High, c.High);
    EXPECT_NEAR(e.Los, c.Los, 1e-6);
  }
  EXPECT_NEAR(EloToScore(10), 0.5143872, 1e-7);
  EXPECT_NEAR(ScoreToElo(EloToScore(-250)), -250, 1e-9);
}

// The log-likelihood ratio for Elo0 = 0 against Elo1 = 10: s0 = 0.5,
// s1 = 1 / (1 + 10^(-10/400)) = 0.5143872. Under a hypothesis with score s the
// most likely distribution of (loss, draw, win) is p = q / (1 + t (x - s)), q
// the observed frequencies, x = (0, 1/2, 1), t such that p sums to 1.
//   60 wins, 30 losses, 10 draws: q = (0.3, 0.1, 0.6).
//     s0: 0.3 * 0.5 / (1 - t/2) = 0.6 * 0.5 / (1 + t/2) gives t = 2/3, p0 = (0.45, 0.1, 0.45).
//     s1: t = 0.6038672 (root of the quadratic), p1 = (0.435175, 0.100876, 0.463949).
//     LLR = 30 ln(0.435175/0.45) + 10 ln(0.100876/0.1) + 60 ln(0.463949/0.45)
//         = -1.00497 + 0.08724 + 1.83161 = 0.91387
//   60 wins, 40 losses: p is Bernoulli(s), LLR = 60 ln(2 s1) + 40 ln(2 (1 - s1))
//     = 60 * 0.0283682 - 40 * 0.0291965 = 0.534231
//   10 wins: 10 ln(2 s1) = 0.283682; 10 losses: 10 ln(2 (1 - s1)) = -0.291965; one win 0.028368.
//   10 draws: under s0 all draws, likelihood 1; under s1 the draws keep 2 - 2 s1 = 0.971226 and
//     the rest are wins: LLR = 10 ln(0.971226) = -0.291965 (-0.29097 with the small weight given
//     to results not yet seen); against the symmetric Elo -10, 10: 0.
TEST(MatchStats, LikelihoodRatioMatchesTheHandComputation) {
  const struct {
    TMatchScore Score;
    double Elo0, Elo1, Llr, Tolerance;
  } cases[] = {
      {{60, 30, 10}, 0, 10, 0.913873, 1e-5}, {{30, 60, 10}, -10, 0, -0.913873, 1e-5},
      {{60, 40, 0}, 0, 10, 0.534231, 1e-5},  {{10, 0, 0}, 0, 10, 0.283682, 1e-5},
      {{0, 10, 0}, 0, 10, -0.291965, 1e-5},  {{1, 0, 0}, 0, 10, 0.028368, 1e-5},
      {{0, 0, 10}, 0, 10, -0.291965, 2e-3},  {{0, 0, 10}, -10, 10, 0, 1e-9},
      {{0, 0, 0}, 0, 10, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Score.Wins << " wins " << c.Score.Losses << " losses " << c.Score.Draws
                                    << " draws, Elo " << c.Elo0 << " against " << c.Elo1);
    EXPECT_NEAR(SprtLlr(c.Score, c.Elo0, c.Elo1), c.Llr, c.Tolerance);
  }
}

// Bounds for alpha = beta = 0.05: ln(0.05 / 0.95) = -2.944439 and ln(0.95 / 0.05) = 2.944439.
TEST(MatchStats, TheTestDecidesAtItsBounds) {
  TSprt sprt;
  ASSERT_TRUE(ParseSprt("-2.5,7", sprt));
  EXPECT_EQ(sprt.Elo0, -2.5);
  EXPECT_EQ(sprt.Elo1, 7);
  EXPECT_NEAR(sprt.LowerBound(), -2.944439, 1e-6);
  EXPECT_NEAR(sprt.UpperBound(), 2.944439, 1e-6);
  EXPECT_EQ(sprt.Decide(2.95), ESprtResult::AcceptH1);
  EXPECT_EQ(sprt.Decide(2.94), ESprtResult::Continue);
  EXPECT_EQ(sprt.Decide(-2.94), ESprtResult::Continue);
  EXPECT_EQ(sprt.Decide(-2.95), ESprtResult::AcceptH0);
  for (const char* bad : {"", "5", "5,", "5,0", "3,3", "a,b", "0,10x", "0;10"}) EXPECT_FALSE(ParseSprt(bad, sprt)) << bad;
  // With Elo 0 against 400 (s1 = 0.909091) every win adds ln(2 s1) = 0.597837 and
  // every loss ln(2 (1 - s1)) = -1.704748: five straight wins (2.989) accept H1,
  // four (2.391) do not; two losses (-3.409) accept H0.
  ASSERT_TRUE(ParseSprt("0,400", sprt));
  EXPECT_EQ(sprt.Decide(SprtLlr({4, 0, 0}, 0, 400)), ESprtResult::Continue);
  EXPECT_EQ(sprt.Decide(SprtLlr({5, 0, 0}, 0, 400)), ESprtResult::AcceptH1);
  EXPECT_EQ(sprt.Decide(SprtLlr({0, 1, 0}, 0, 400)), ESprtResult::Continue);
  EXPECT_EQ(sprt.Decide(SprtLlr({0, 2, 0}, 0, 400)), ESprtResult::AcceptH0);
}

}  // namespace
