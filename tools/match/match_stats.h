#pragma once
// The statistics of a match between brain A and brain B, from A's side: the
// score, the Elo difference with its 95 % interval, the likelihood of
// superiority and a sequential probability ratio test that can stop a match
// as soon as it decides.

#include <string>

namespace kavrin::match {

// Results of brain A. A game without a winner (full board, stone limit) counts
// as a draw.
struct TMatchScore {
  int Wins = 0;
  int Losses = 0;
  int Draws = 0;
  int Games() const { return Wins + Losses + Draws; }
  // One game: winner 0 is brain A, 1 brain B, -1 none.
  void Add(int winner) { ++(winner == 0 ? Wins : winner == 1 ? Losses : Draws); }
};

struct TEloEstimate {
  double Score = 0.5;  // points per game, a win 1 and a draw 1/2
  double Elo = 0;      // Elo difference A - B; +-infinity at a score of 100 % or 0 %
  double Low = 0;      // the 95 % interval of Elo; an end is infinite where the
  double High = 0;     // interval of the score reaches 0 or 1
  double Los = 0.5;    // likelihood that A is the stronger brain, 0..1
};

// The expected score of a brain that is `elo` stronger, and back.
double EloToScore(double elo);
double ScoreToElo(double score);

// Score, Elo and interval from the per-game variance of the three results
// (normal approximation); LOS from the wins and losses alone. With no games
// the interval is the whole line. When every game was won (or every game lost)
// the variance vanishes; the finite end then comes from the exact binomial
// bound: the score s with s^N = 2.5 %.
TEloEstimate EstimateElo(const TMatchScore& score);

// The generalized log-likelihood ratio of H1 (A is Elo1 stronger) against
// H0 (A is Elo0 stronger) for the trinomial results: for each hypothesis the
// most likely distribution of win/draw/loss whose expected score is the
// hypothesis's one, and the log of the ratio of their likelihoods.
double SprtLlr(const TMatchScore& score, double elo0, double elo1);

enum class ESprtResult { Continue, AcceptH0, AcceptH1 };

// A sequential probability ratio test of Elo0 against Elo1 with error
// probabilities Alpha (accepting H1 when H0 holds) and Beta.
struct TSprt {
  double Elo0 = 0;
  double Elo1 = 0;
  double Alpha = 0.05;
  double Beta = 0.05;
  double LowerBound() const;  // ln(Beta / (1 - Alpha)): at or below it H0 is accepted
  double UpperBound() const;  // ln((1 - Beta) / Alpha): at or above it H1 is accepted
  ESprtResult Decide(double llr) const;
};

// Reads "ELO0,ELO1" with ELO0 < ELO1.
bool ParseSprt(const std::string& text, TSprt& sprt);

// One line each for the match summary.
std::string FormatScore(const std::string& name, const TMatchScore& score, const TEloEstimate& estimate);
std::string FormatElo(const TEloEstimate& estimate);
// The test's state after `games` games: the LLR, the bounds and the verdict.
std::string FormatSprt(const TSprt& sprt, double llr, int games, ESprtResult result);

}  // namespace kavrin::match
