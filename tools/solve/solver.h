#pragma once
#include <optional>
#include <string>
#include <vector>

#include "position.h"

namespace kavrin::solve {

// The solver: the engine's own threat-space searches run on a position, and
// the winning line they prove written out move by move.
//
// For the side to move (the attacker) it runs the four-only search, then the
// three-and-four search, whose candidate wins the threat-sequence prover
// confirms. A win becomes a line by an AND/OR walk over the board: at an
// attacker turn the engine's search (fours) or the proven threat tree
// (threes) gives the move; at a defender turn every defence the proof
// covered (the defence points of the threat, and against a three the
// defender's own fours) is played and its continuation walked, and the line
// follows the one that holds out longest.

enum class TWinKind { None, Fours, Threes };

struct TLineCell {
  int X, Y;
};

struct TLineMove {
  int X = 0, Y = 0;
  bool Attacker = true;
  // For an attacker move that leaves a threat: the defender replies the
  // proof covered (the one cell that blocks a four, the defence points of a
  // three, the two cells of a double four). Empty for the final five and for
  // defender moves.
  std::vector<TLineCell> Defences;
  // Against a three: the defender's fours that gain a tempo and were walked
  // too (the attacker blocks, and the defender faces the threat again).
  std::vector<TLineCell> CounterFours;
};

struct TSideSolution {
  std::string ToMove;  // the attacker's colour when the format gives colours, else empty
  TWinKind Kind = TWinKind::None;
  int Length = 0;  // attacker moves of the line, the final five included
  std::vector<TLineMove> Line;
  double Ms = 0;  // time the searches and the walk took
  // The three-and-four search confirmed a win but no line could be walked
  // within the bounds (then Kind is None: no win is reported without a line).
  bool UnwalkedWin = false;
  // "win by fours in N", "win by threes and fours in N" or "no forced win
  // found within the budget".
  std::string Text() const;
};

struct TSolveSettings {
  double Ms = 5000;  // budget of the whole solve of one side, milliseconds
  bool Json = false;
  bool Threats = false;  // print the threat cells of both sides instead of solving
  bool Both = false;  // also solve for the other side, as if it were to move
  TInputFormat Format = TInputFormat::Auto;
  std::string ToMove;      // "black", "white" or empty (whose turn it is)
  std::string File = "-";  // "-" for standard input
};

struct TSolveReport {
  TSideSolution Mover;
  std::optional<TSideSolution> Other;
};

// The engine's start-up steps the solver needs (clock, geometry, table of
// proven wins, board), in the engine's order. Once per process.
void SolverStartup();

// Sets the position up on the engine's Board and solves it for attacker
// (1: the side to move, 2: the other side). The Board is left holding the
// position.
TSideSolution SolveSide(const TSolvePosition& position, int attacker, double budgetMs);

TSolveReport SolvePosition(const TSolvePosition& position, const TSolveSettings& settings);

// The plain report: the verdict as its first line, then the line one move a
// line; with --both the other side's block after a line "other side:".
std::string ReportText(const TSolveReport& report);
// The --json report: one object on one line (see to_json in solver.cpp).
std::string ReportJson(const TSolveReport& report);

// The cells where each side would make a five, an open four or a four with
// its next stone, read from the engine's own threat lists (ThreatCells) of
// the position. Cells in cell-index order (x, then y).
struct TThreatCellSet {
  std::vector<TLineCell> Five, OpenFour, Four;
};
struct TThreatMap {
  TThreatCellSet Black, White;
};
// Colours: the side to move has the colour the position names; in the board
// format, which names none, who 1 (the side to move) is taken as black.
TThreatMap PositionThreats(const TSolvePosition& position);
// {"black":{"five":[[x,y]...],"openFour":[...],"four":[...]},"white":{...}}
// on one line.
std::string ThreatsJson(const TThreatMap& threats);

// The whole tool on a text already read: exit code 0 with the report in out,
// or 2 with the reason in err for input it cannot read.
int RunSolve(const TSolveSettings& settings, const std::string& input, std::string& out, std::string& err);

}  // namespace kavrin::solve
