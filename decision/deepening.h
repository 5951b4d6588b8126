#pragma once

// Iterative deepening of the turn driver. The deepest iteration searches
// MaxSearchDepth + 1 plies: deepening goes on while the depth already
// searched is at most MaxSearchDepth.
extern int SearchDepth;  // depth of the current iteration, 1..21
constexpr int MaxSearchDepth = 20;
