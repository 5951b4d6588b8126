#pragma once
#include <atomic>

namespace kavrin::match {

// Ctrl-C and SIGTERM for a match. The first asks the match to stop: no new
// game starts, the games in progress are cut and their brains ended, and
// what was finished is written as usual. A second one ends the program at
// once, after a SIGKILL to every brain's process group.
void CatchStopSignals();
// Turns true at the first signal.
const std::atomic<bool>& StopAsked();
// The signal that asked (SIGINT, SIGTERM), 0 before one came.
int StopSignal();

}  // namespace kavrin::match
