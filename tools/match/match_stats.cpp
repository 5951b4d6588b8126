#include "match_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kavrin::match {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
// The two-sided 95 % quantile of the normal distribution.
constexpr double Z95 = 1.959963984540054;
// Results never seen get this fraction of a game in the frequencies from which
// the most likely distribution under a hypothesis is found, so that it exists:
// it may need a result that has not occurred yet (after a few wins, H0's
// distribution needs losses). The likelihoods count the real games only.
constexpr double UnseenResult = 1e-3;

// Interval ends outside (0, 1) mean an infinite Elo difference.
double BoundToElo(double score) {
  if (score <= 0) return -Infinity;
  if (score >= 1) return Infinity;
  return ScoreToElo(score);
}

// The most likely distribution over the results with values x[i] (frequencies
// q[i], all positive; counts n[i]) whose expected value is s has p[i] = q[i] / (1 + t (x[i] - s))
// with t the root of sum q[i] (x[i] - s) / (1 + t (x[i] - s)) = 0. That sum falls
// strictly with t on the range where every denominator is positive, from +inf
// to -inf, so bisection finds the root. Returns sum n[i] ln p[i] / q[i].
double LogLikelihoodAt(const double (&n)[3], const double (&q)[3], double s) {
  constexpr double X[3] = {0.0, 0.5, 1.0};
  double low = -1 / (1 - s), high = 1 / s;
  for (int step = 0; step < 200; ++step) {
    const double t = (low + high) / 2;
    double sum = 0;
    for (int i = 0; i < 3; ++i) sum += q[i] * (X[i] - s) / (1 + t * (X[i] - s));
    (sum > 0 ? low : high) = t;
  }
  const double t = (low + high) / 2;
  double log = 0;
  for (int i = 0; i < 3; ++i) log -= n[i] * std::log1p(t * (X[i] - s));
  return log;
}

std::string EloText(double elo) {
  if (std::isinf(elo)) return elo > 0 ? "+inf" : "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", elo);
  return text;
}

}  // namespace

double EloToScore(double elo) { return 1 / (1 + std::pow(10.0, -elo / 400)); }

double ScoreToElo(double score) { return 400 * std::log10(score / (1 - score)); }

TEloEstimate EstimateElo(const TMatchScore& score) {
  TEloEstimate e;
  const double n = score.Games();
  if (n == 0) {
    e.Low = -Infinity;
    e.High = Infinity;
    return e;
  }
  e.Score = (score.Wins + 0.5 * score.Draws) / n;
  e.Elo = BoundToElo(e.Score);
  if (score.Wins == n || score.Losses == n) {
    const double bound = std::pow(0.025, 1 / n);
    e.Low = score.Wins == n ? ScoreToElo(bound) : -Infinity;
    e.High = score.Wins == n ? Infinity : ScoreToElo(1 - bound);
  } else {
    // The variance of one game's points, E[x^2] - E[x]^2, and the standard
    // error of their mean.
    const double variance = (score.Wins + 0.25 * score.Draws) / n - e.Score * e.Score;
    const double error = std::sqrt(std::max(variance, 0.0) / n);
    e.Low = BoundToElo(e.Score - Z95 * error);
    e.High = BoundToElo(e.Score + Z95 * error);
  }
  const int decisive = score.Wins + score.Losses;
  if (decisive > 0) e.Los = 0.5 * (1 + std::erf((score.Wins - score.Losses) / std::sqrt(2.0 * decisive)));
  return e;
}

double SprtLlr(const TMatchScore& score, double elo0, double elo1) {
  if (score.Games() == 0) return 0;
  const double n[3] = {double(score.Losses), double(score.Draws), double(score.Wins)};
  double q[3], total = 0;
  for (int i = 0; i < 3; ++i) total += q[i] = std::max(n[i], UnseenResult);
  for (double& f : q) f /= total;
  return LogLikelihoodAt(n, q, EloToScore(elo1)) - LogLikelihoodAt(n, q, EloToScore(elo0));
}

double TSprt::LowerBound() const { return std::log(Beta / (1 - Alpha)); }

double TSprt::UpperBound() const { return std::log((1 - Beta) / Alpha); }

ESprtResult TSprt::Decide(double llr) const {
  if (llr >= UpperBound()) return ESprtResult::AcceptH1;
  if (llr <= LowerBound()) return ESprtResult::AcceptH0;
  return ESprtResult::Continue;
}

bool ParseSprt(const std::string& text, TSprt& sprt) {
  const char* begin = text.c_str();
  char* end;
  const double elo0 = std::strtod(begin, &end);
  if (end == begin || *end != ',') return false;
  begin = end + 1;
  const double elo1 = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || !(elo0 < elo1) || std::isinf(elo0) || std::isinf(elo1)) return false;
  sprt.Elo0 = elo0;
  sprt.Elo1 = elo1;
  return true;
}

std::string FormatScore(const std::string& name, const TMatchScore& score, const TEloEstimate& estimate) {
  char text[200];
  std::snprintf(text, sizeof text, "score of %s: %d wins, %d losses, %d draws = %.1f %% of the points", name.c_str(), score.Wins,
                score.Losses, score.Draws, 100 * estimate.Score);
  return text;
}

std::string FormatElo(const TEloEstimate& estimate) {
  char text[160];
  std::snprintf(text, sizeof text, "Elo difference %s, 95 %% interval [%s, %s], LOS %.1f %%",
                EloText(estimate.Elo).c_str(), EloText(estimate.Low).c_str(), EloText(estimate.High).c_str(),
                100 * estimate.Los);
  return text;
}

std::string FormatSprt(const TSprt& sprt, double llr, int games, ESprtResult result) {
  const char* verdict = result == ESprtResult::AcceptH1   ? "H1 accepted"
                        : result == ESprtResult::AcceptH0 ? "H0 accepted"
                                                          : "no decision";
  char text[200];
  std::snprintf(text, sizeof text, "SPRT Elo0 %g, Elo1 %g (alpha %g, beta %g): LLR %.3f, bounds [%.3f, %.3f]: %s after %d games",
                sprt.Elo0, sprt.Elo1, sprt.Alpha, sprt.Beta, llr, sprt.LowerBound(), sprt.UpperBound(), verdict, games);
  return text;
}

}  // namespace kavrin::match
