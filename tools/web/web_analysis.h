#pragma once
// What a brain tells while it thinks, kept as the page's analysis layer
// apart from the game's moves: the root move being searched, the best move
// so far, the root moves proven lost, and after each iteration the depth,
// score, nodes, time and principal line, and while an iteration runs its
// depth with the nodes and the time so far. Any brain that writes these
// lines is read the same way:
//   MESSAGE REALTIME POS x,y | DONE x,y | BEST x,y | LOST x,y
//   MESSAGE depth D ev E n N tm T [win fours|win threes] pv x,y x,y ...
//   MESSAGE searching depth D n N tm T
// A forced win found this way, and one from the solver, fill the solution
// layer.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "web_json.h"
#include "web_tree.h"

namespace kavrin::web {

struct TAnalysis {
  std::string Kind = "analyse";  // "analyse", "hint" or "play" (the game's brain during its turn)
  bool Running = false;
  int Ply = 0;   // the position after the first Ply moves
  int Side = 1;  // the colour whose move is thought about
  std::optional<int> Depth;
  std::optional<long long> Score, Nodes, Ms;
  std::string ScoreText;
  std::optional<TPoint> Searching, Best;
  std::vector<TPoint> Lost, Pv;
  std::string Proven;  // "win", "loss" or empty
  std::string Win;     // "fours" or "threes" when the line marks a forced win
  std::string Error;   // why the thinking stopped short
  // The iteration in progress, deeper than the last completed one (Depth,
  // whose score stays the one shown), as the brain's progress lines give it.
  struct TProgress {
    int Depth = 0;
    long long Nodes = 0, Ms = 0;
  };
  std::optional<TProgress> Progress;
  // When it began: the page counts the time on while an iteration runs and
  // the brain writes no progress lines.
  std::chrono::steady_clock::time_point Began = std::chrono::steady_clock::now();
};
void to_json(TJson& out, const TAnalysis& analysis);

// Reads one MESSAGE text (without "MESSAGE ") into the analysis; false when
// the text is neither a REALTIME, an iteration nor a progress line. A
// progress line of a depth already completed is read and changes nothing.
bool ReadThinkingLine(const std::string& text, TAnalysis& analysis);

// A score from the thinking side's view in a player's words.
std::string ScoreText(long long score, int side);

// One move of a winning line; defences: the replies the proof covered at
// an attacker's move.
struct TSolutionStep {
  int X = 0, Y = 0;
  std::string Side;  // "attacker" or "defender"
  std::vector<TPoint> Defences;
  std::vector<TPoint> CounterFours;  // the defender's fours that gain a tempo, also answered by the proof
};
void to_json(TJson& out, const TSolutionStep& step);
void from_json(const TJson& in, TSolutionStep& step);

struct TSolution {
  bool Running = false;
  int Ply = 0;
  int Side = 1;           // the attacker: the colour to move after Ply moves
  std::string Verdict;    // "fours", "threes", "none"; empty while running
  std::string Text;       // "win by fours in 5", ...
  int Length = 0;         // the attacker's moves
  long long Ms = 0;
  std::string Source = "solver";  // or "engine": a win the game's brain announced
  std::vector<TSolutionStep> Line;
  std::string Error;
  std::string Refused;  // the solver's own reason for not solving the position
  TGameTree Proof;      // the proof as a tree below the position (the solver's --sgf), or only a root
  // What the other side would have if it were to move (the solver's --both):
  // its verdict ("none" for nothing), its words and its first move.
  std::string OtherVerdict, OtherText;
  std::optional<TPoint> OtherFirst;
};
void to_json(TJson& out, const TSolution& solution);

// A review of the game's line by kavrin-review: its progress while it runs,
// then an evaluation for each position and the marks on the moves.
struct TReviewPoint {
  int Ply = 0;
  std::optional<long long> Score;  // from black's view; none where the engine did not search
  std::string Proven;              // "black", "white" (whose proven win) or empty
};
struct TReviewMark {
  int Ply = 0, Move = 0, FromPly = 0;
  std::string Colour, Kind, Text;
  std::vector<TPoint> Line;
};
struct TReview {
  bool Running = false;
  int Done = 0, Total = 0;
  std::vector<int> Line;  // the tree's nodes of the moves reviewed
  std::vector<TReviewPoint> Points;
  std::vector<TReviewMark> Marks;
  std::string Error;
};
void to_json(TJson& out, const TReview& review);

// kavrin-review's --json result (one line) into a review; TBadRequest with a
// reason when it is not such a result.
void ReadReviewResult(const std::string& line, TReview& review);

// The solver's --json answer (one line) into a solution; TBadRequest with a
// reason when it is not such an answer.
void ReadSolverAnswer(const std::string& line, TSolution& solution);

// The solution layer of a win the engine announced in its iteration line.
TSolution SolutionFromEngine(const TAnalysis& analysis);

}  // namespace kavrin::web
