#pragma once
#include <cstdint>
#include <vector>

// The turn driver's detail lines, written when the manager asked for them
// with INFO show_detail (search/root_detail.h holds the switch). After each
// completed iteration one line gives the depth, the score, the nodes, the
// time and the principal line of the search tree:
//   MESSAGE depth 7 ev 172 n 21100 tm 412 pv 9,9 10,10 8,8
// A move that comes from a proven win says so and gives the winning line it
// follows, the attacker's moves with the defender's replies in between:
//   MESSAGE depth 1 ev 999998987 n 1 tm 3 win fours pv 9,9 9,10 10,9 ...
// While an iteration runs, the search itself writes its progress (at most
// every 250 ms: the depth running, the nodes and the time so far), with a
// lead word of its own so that it is never taken for a completed iteration:
//   MESSAGE searching depth 8 n 812345 tm 1750

class TBoard;

struct TLineMove {
  int X, Y;
};
using TMoveLine = std::vector<TLineMove>;

enum class TProofKind { Fours, Threes };

// The score of a line played from a proof stored on an earlier turn, which
// no search of this turn has valued.
constexpr int32_t StoredWinScore = 999999999;

// Writes the BEST line of the line's first move and then the line of a proven
// win being followed ("win fours" or "win threes"): depth, score and nodes as
// given, the time since the turn began, and the moves of line, the first of
// them the move played. Writes nothing when the turn has no detail or the
// line is empty.
void ReportProvenLine(TProofKind kind, int depth, int32_t score, int nodes, const TMoveLine& line);

// The line of the iteration of depth `depth` just completed, whose move is
// (x, y) with the value score. A root that is a four-only or a three-and-four
// win gives the winning line; otherwise the principal line is the chain of
// first children below the root's child for (x, y).
void ReportIteration(const TBoard& board, int depth, int32_t score, int x, int y);

// A move played from the four-only win stored on an earlier turn.
void ReportStoredWin(const TBoard& board, int x, int y);

// The end of a searched turn that gives (x, y): one more line when the last
// iteration line did not begin with the move (an iteration cut by the clock
// changed it, or a fallback move is played), then the move's BEST line.
void ReportTurnMove(const TBoard& board, int depth, int32_t score, int x, int y);
