#pragma once
#include <atomic>
#include <cstdint>

// The manager's time settings (INFO "timeout_turn" and "time_left", in ms).
// INFO writes them on the command thread while the engine may be thinking;
// the engine reads each once per searched turn, as a whole value.
extern std::atomic<int32_t> timeout_turn;  // default 30000
extern std::atomic<int32_t> time_left;     // default 1000000000

// Sets DeepenLimit, RootLimit, AbortLimit, TimeClass and NodeThreatMs
// (HighPerformance/clock.h) from timeout_turn and time_left, each read once.
void ComputeTimeBudget();
