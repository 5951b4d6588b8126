#pragma once
// kavrin-review: where a game was won and where it was thrown away. Every
// position of a game is given to the solver for both sides and to the engine
// for a fixed time; the moves are then marked from what they found.
//
// THE COMMAND LINE
//   kavrin-review [OPTIONS] INPUT...          review games
//   kavrin-review --merge [OPTIONS] RESULT... print shard results as one run
// INPUT is
//   an SGF file       every game of it (a collection holds several);
//   a game text       its first line the opening as "dx,dy" offsets from
//                     10,10, black first (a line of an openings file; its
//                     stones are not reviewed), then one move "x,y" a line
//                     in board coordinates; '#' lines are comments; any
//                     file that does not begin with '(';
//   a folder          its *.sgf files, in the order of their names;
//   -                 standard input (SGF or game text);
//   --list FILE       a list of inputs, one path a line, relative to the
//                     list's folder ('#' lines and blank lines skipped).
// The games are numbered in that order from 0: the list of games. Options:
//   --solve-ms MS     the solver's budget for each side of each position
//                     (default 500; a side with no win found takes all of it)
//   --engine-ms MS    the engine's time for each position (default 1000;
//                     0: the engine is not run)
//   --engine CMD      the engine (default: pbrain-kavrin beside kavrin-review)
//   --drop N          the score fall that is marked (default 1500)
//   --jobs N          worker processes (default: the machine's cores)
//   --shard K/N       review only the games whose number i has i % N == K-1
//   --json            the result as one JSON object on standard output
//   --sgf FILE        the games as SGF with comments, marks and variations
//   --out FILE        the result as JSON in FILE (standard output as usual)
//   --progress        "progress DONE TOTAL" on standard error after each
//                     position (TOTAL: the positions of this run); without
//                     it a terminal on standard error gets a progress bar
//   --merge           the inputs are results written by --out (shards of
//                     one list of games, made with the same settings); prints
//                     exactly what one unsharded run prints
// Exit code 0; 2 with one sentence on standard error for a bad command line
// or input; 1 when the review could not be done (a worker failed).
//
// THE JSON RESULT (one object; --json prints it on one line)
//   {"tool": "kavrin-review", "version": 1,
//    "settings": {"solveMs": 500, "engineMs": 1000, "engine": "CMD", "drop": 1500},
//                                      (engine "" when engineMs is 0)
//    "shard": {"k": 1, "n": 1},        which part of the list this result holds
//    "totalGames": G, "list": "HEX",   games in the whole list and a digest of
//                                      their sources (shards of one list agree)
//    "games": [{
//      "index": i, "source": "path", "path#2" (the 2nd game of a
//                 collection) or "standard input",
//      "name": "", "black": "", "white": "", "result": "",   from the SGF
//      "opening": n,                   stones of the opening, not reviewed
//      "moves": [[x, y], ...],
//      "positions": [{                 one for each ply from "opening" to
//                                      the last (the position after it too)
//        "ply": p,                     stones on the board; moves[p] is
//                                      played from here (move p+1)
//        "toMove": "black" | "white",
//        "five": false,                true: the game is over here, nothing run
//        "engine": null | {            null: not run (--engine-ms 0, or five)
//          "score": s | null,          from the side to move's view (the end-of-
//                                      turn report's); beyond +-500000000 a
//                                      proven win or loss; null for a move
//                                      played without a search (a forced block)
//          "depth": d, "move": [x, y] | null, "line": [[x, y], ...],
//          "proven": "win" | "loss" | null, "report": "the report line",
//          "ms": t, "error": "..."     error only when the engine failed
//        },
//        "solver": {"mover": V, "opponent": V}   the side to move's win, and
//                                      the other side's as if it were to move
//        V = {"verdict": "fours" | "threes" | "engine" | "none", "length": N,
//             "text": "win by fours in 3", "move": [x, y] | null,
//             "line": [{"x": x, "y": y, "side": "attacker" | "defender"}, ...],
//             "unwalked": false, "ms": t}
//             (engine: a proven win of the engine's turn search that the
//             solver ran after its threat stages; unwalked: a win was proven
//             but its line could not be written out, verdict "none")
//      }],
//      "marks": [{
//        "ply": p, "move": p+1, "colour": "black" | "white",
//        "kind": "missed" | "allowed" | "kept" | "winFrom" | "scoreFell",
//        "text": "missed a win by fours in 3 (9,10)",
//        "fromPly": q,                 the position the line starts from: p for
//                                      missed and kept, p+1 for allowed and
//                                      scoreFell
//        "line": [[x, y], ...]         the refuting (or winning) line
//      }]
//    }]}
//
// THE MARKS (for the move moves[p], played by S from position p)
//   missed a win by fours in N (x,y)
//   missed a win by threes and fours in N (x,y)
//   missed a win by the engine's search in N (x,y)
//       S had a win (the solver's verdict for the side to move at p) and
//       the move kept none: not the win's first move, no five, and no win of
//       S's at p+2 (when the game stops before that: S's win as if it were
//       to move again is not shorter)
//   kept the win
//       S had a win and kept it (a win the opponent gives back at once
//       counts as kept)
//   allowed a win by fours in N
//   allowed a win by threes and fours in N
//   allowed a win by the engine's search in N
//       after the move the opponent has a win that it did not have at its
//       own turn at p-1 (S was not already lost)
//   the forced win was there from move N
//       on the move that makes five: the winner won by force at every own
//       turn since move N (only when N is an earlier move)
//   the score fell from +X to -Y
//       the engine's score from S's view fell by at least --drop from
//       position p to position p+1, neither score a proven result
//
// THE PROGRESS LINE (--progress, standard error, one per finished position)
//   progress DONE TOTAL

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrin::review {

// ---- Settings ----

// What decides a review's results; shard results made with different
// settings cannot be merged.
struct TReviewSettings {
  double SolveMs = 500;
  int EngineMs = 1000;  // 0: the engine is not run
  std::string Engine;   // the engine's command
  long long Drop = 1500;
  bool operator==(const TReviewSettings&) const = default;
};

// ---- Games ----

struct TCell {
  int X = 0, Y = 0;
  bool operator==(const TCell&) const = default;
};

struct TReviewGame {
  int Index = 0;       // in the whole list of games
  std::string Source;  // "path", "path#k" for the k-th game of a collection, or "standard input"
  std::string Name, Black, White, Result;
  int Opening = 0;  // leading stones that are not reviewed
  std::vector<TCell> Moves;
};

// The games of the inputs in order, numbered from 0. A bad input gives false
// and one sentence in error.
bool ReadGameInputs(const std::vector<std::string>& inputs, const std::vector<std::string>& lists,
                    std::vector<TReviewGame>& games, std::string& error);
// One text (SGF or game text) as games; source names them.
bool ReadGameText(const std::string& text, const std::string& source, std::vector<TReviewGame>& games,
                  std::string& error);

// ---- Shards ----

struct TShard {
  int K = 1, N = 1;  // the K-th of N parts, K from 1
  bool operator==(const TShard&) const = default;
};
// "K/N" with 1 <= K <= N; false with a sentence in error.
bool ParseShard(const std::string& text, TShard& shard, std::string& error);
// Whether game number index belongs to the shard: dealt by game number.
inline bool InShard(int index, const TShard& shard) { return index % shard.N == shard.K - 1; }
// The digest of a list of games' sources, the same in every shard.
std::string ListDigest(const std::vector<TReviewGame>& games);

// ---- What a position holds ----

struct TVerdictMove {
  int X = 0, Y = 0;
  bool Attacker = true;
};

// One side's verdict from the solver.
struct TVerdict {
  std::string Kind = "none";  // "fours", "threes", "engine", "none"
  int Length = 0;             // attacker moves, the five included
  std::string Text;
  std::vector<TVerdictMove> Line;
  bool Unwalked = false;
  long long Ms = 0;
  bool Win() const { return Kind != "none"; }
};

struct TEngineView {
  bool Run = false;  // false: the engine was not run here
  std::optional<long long> Score;
  int Depth = -1;
  std::optional<TCell> Move;
  std::vector<TCell> Line;
  std::string Proven;  // "win", "loss" or empty
  std::string Report;
  long long Ms = 0;
  std::string Error;
};

struct TPositionReview {
  int Ply = 0;
  bool BlackToMove = true;
  bool Five = false;
  TEngineView Engine;
  TVerdict Mover, Opponent;
};

struct TMark {
  int Ply = 0;
  std::string Kind;  // "missed", "allowed", "kept", "winFrom", "scoreFell"
  std::string Text;
  int FromPly = 0;
  std::vector<TCell> Line;
};

struct TGameReview {
  TReviewGame Game;
  std::vector<TPositionReview> Positions;  // ply Game.Opening .. Game.Moves.size()
  std::vector<TMark> Marks;                // in move order
};

struct TReviewResult {
  TReviewSettings Settings;
  TShard Shard;
  int TotalGames = 0;
  std::string List;
  std::vector<TGameReview> Games;  // in game number order
};

// ---- The work ----

// The engine's start-up steps the solver needs; once per process.
void ReviewStartup();

// The solver's verdicts on one position for both sides, in this process.
// The moves are the game's first ply stones.
void SolvePositionBothSides(const std::vector<TCell>& moves, int ply, double solveMs, TPositionReview& position);

// The marks of a game whose positions are reviewed, by the rules above.
std::vector<TMark> MarkGame(const TReviewGame& game, const std::vector<TPositionReview>& positions,
                            long long drop);

// Reviews the games: each position in one of jobs worker processes (the
// program at workerPath, run with --worker), or, when workerPath is empty,
// one after the other in this process (after ReviewStartup, or the tests'
// own start-up) with an engine process of its own. Progress is shown after
// each position.
struct TProgress {
  bool Lines = false;  // "progress DONE TOTAL" lines
  bool Bar = false;    // a bar on a terminal
};
bool ReviewGames(const TReviewSettings& settings, const std::vector<TReviewGame>& games, int jobs,
                 const std::string& workerPath, const TProgress& progress, std::vector<TGameReview>& reviews,
                 std::string& error);

// The worker's side: positions read one a line on standard input, results
// written one a line on standard output, until the input ends.
int RunWorker(const TReviewSettings& settings);

// ---- Output and merge ----

std::string ResultJson(const TReviewResult& result, bool pretty);
// Reads a result written by ResultJson; false with a sentence in error.
bool ReadResultJson(const std::string& text, TReviewResult& result, std::string& error);
// The shard results as the result of one unsharded run: false with a
// sentence when their settings or lists differ, or a shard is missing or
// given twice.
bool MergeResults(const std::vector<TReviewResult>& shards, TReviewResult& merged, std::string& error);

std::string ResultTable(const TReviewResult& result);
std::string ResultSgf(const TReviewResult& result);

}  // namespace kavrin::review
