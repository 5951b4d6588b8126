#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "position.h"
#include "proof_tree.h"

namespace kavrin::solve {

// The solver: a forced win of the side to move (the attacker), by
// continuous fours or by threes and fours, proven on the engine's own board
// and written out as a line and as a tree of every defence the proof covers.
//
// Its stages, each in its share of the budget:
//   1. the engine's four-only search, step by step, as the line (fours);
//   2. the engine's three-and-four search, whose candidate win the engine's
//      threat-sequence prover confirms, walked into a tree over every
//      defence point and every defender four that gains a tempo (threes);
//   3. a proof-number search over threat moves (threat_pns.h), run until a
//      proof, a disproof or its share of the budget (threes);
//   4. the engine's own turn search for the rest of the budget: a proven win
//      it announces is reported with its line, and for each attacker move of
//      the line whether a threat stage proved the rest (engine).
// The opponent's threats are judged too ("what the side to move faces").

enum class TWinKind {
  None,       // no forced win found: Searched says what was searched
  Fours,      // a win by continuous fours
  Threes,     // a win by threes and fours
  Engine,     // a proven win the engine's turn search announced
  Unwritten,  // a win was proven but its line could not be written out
};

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
  // Attacker moves: what the move makes ("four", "open three", "four-three",
  // "five", "block, four", ... or "quiet").
  std::string Threat;
  // Attacker moves of an engine-search line: whether a threat stage proved
  // the win from this move on (absent elsewhere).
  std::optional<bool> Proved;
};

// What the side to move faces from the other side.
struct TFacing {
  // A five cell of the opponent's, to block now.
  std::optional<TLineCell> FiveCell;
  // The opponent's forced win if it were to move (None, Fours or Threes),
  // its length and first move.
  TWinKind OpponentWin = TWinKind::None;
  int OpponentLength = 0;
  std::optional<TLineCell> OpponentFirst;
  // The side to move's own win answers the threat: it is a forced win that
  // respects the opponent's fours, so it wins first.
  bool OwnWinAnswers = false;
  std::string Text() const;
};

struct TSideSolution {
  std::string ToMove;  // the attacker's colour when the format gives colours, else empty
  int Attacker = 1;    // the attacker's side in the position: 1 the side to move, 2 the other
  TWinKind Kind = TWinKind::None;
  // The stage that proved the win: "five", "fours" (the engine's four-only
  // search), "threes" (the engine's three-and-four search), "proof-number"
  // (the proof-number search over threats), "engine" (the turn search).
  std::string Stage;
  int Length = 0;  // attacker moves of the line, the final five included
  std::vector<TLineMove> Line;
  // The whole proof: the attacker's first move and below it every defence
  // covered (absent for None and Unwritten). For an Engine win: the engine's
  // principal line move after move, ending in the tree of the threat stage
  // that proved the rest, if one did.
  std::optional<TProofMove> Tree;
  double Ms = 0;  // time the whole solve of this side took
  // For None: what was searched and for how long, in words.
  std::string Searched;
  // The proof-number search's positions.
  int64_t PnsNodes = 0;
  // The side to move's situation (the mover's solution only).
  std::optional<TFacing> Faces;
  // "win by fours in N", "win by threes and fours in N", "win by the
  // engine's search in N", "a win was proven but its line could not be
  // written out", or "no forced win found: " and what was searched.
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
  std::string Sgf;         // file to write the proof tree to as SGF, or empty
};

struct TSolveReport {
  TSideSolution Mover;
  std::optional<TSideSolution> Other;
};

// The engine's start-up steps the solver needs (clock, geometry, table of
// proven wins, board), in the engine's order. Once per process.
void SolverStartup();

// Sets the position up on the engine's Board and solves it for attacker
// (1: the side to move, 2: the other side) within budgetMs in all. The
// Board is left holding the position (the attacker's stones as side 1).
TSideSolution SolveSide(const TSolvePosition& position, int attacker, double budgetMs);

// The public entry point for programs in this process (the tool's main and
// the game review): solves the side to move within settings.Ms, with what
// it faces, and with --both the other side as if it were to move. Needs
// SolverStartup once per process; runs on the calling thread and uses the
// engine's one Board. While the engine's turn search runs, the process's
// standard output (file descriptor 1) goes to a temporary file, where the
// solver reads the engine's detail lines: run one solve at a time.
TSolveReport SolvePosition(const TSolvePosition& position, const TSolveSettings& settings);

// The proof tree of a solution as an SGF game: the position as set-up
// stones (AB/AW, or the attacker as black when no colours are known), the
// attacker to move, one variation per covered defence, each attacker move
// commented with its threat. Without a tree: the position alone, with the
// verdict as its comment.
std::string ProofSgf(const TSolvePosition& position, const TSideSolution& solution);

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
