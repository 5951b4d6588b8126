#pragma once
#include <cstdint>

class TBoard;

// Iterative deepening of the turn driver. The deepest iteration searches
// MaxSearchDepth + 1 plies: deepening goes on while the depth already
// searched is at most MaxSearchDepth.
extern int SearchDepth;  // depth of the current iteration, 1..21
constexpr int MaxSearchDepth = 20;

// Whether deepening ends after an iteration whose accepted score is
// acceptedScore, elapsed (days) into the turn: a proven win (strictly beyond
// the proven mark), the deepening limit, or the deepest iteration searched.
bool StopDeepening(int32_t acceptedScore, double elapsed);

// Whether another iteration should run, from the root moves' scores after
// the last one. Once per turn, when every root move is proven lost, the
// root is widened to every empty cell of the candidate box (widened is then
// raised), so that the engine at least looks for the longest defence.
bool ContinueDeepening(TBoard& board, bool& widened);
