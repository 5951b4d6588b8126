#pragma once
#include <cstdint>

// The engine's one clock: days since start-up as a double, on a monotonic
// high-resolution counter. One counter read and one multiplication, cheap
// enough to be read after every child of every search node.
void ClockStartup();
double ClockDays();

// Milliseconds as days, the unit of every time value of the engine.
constexpr double MsToDays(double ms) { return ms / 86400000.0; }
// Days as milliseconds.
constexpr double DaysToMs(double days) { return days * 86400000.0; }

// Per-turn timing values: written by the turn driver, read by the searches
// on the engine thread. All limits are compared with ClockDays() - TurnStart.
extern double TurnStart;    // ClockDays() at the start of the turn
extern double DeepenLimit;  // no new iteration of deepening after this
extern double RootLimit;    // no further root move after this
extern double AbortLimit;   // the search aborts (TimedOut) after this
extern int TimeClass;       // 0..2, coarse size of the budget
// Budget in ms of the three-and-four search at each alpha-beta node: 100 in
// every real turn. A search at a fixed depth without a clock (tests, the
// benchmark's signature) lifts it, so that its values, moves and node
// counts cannot depend on the speed of the machine.
extern double NodeThreatMs;
extern bool TimedOut;       // set by the search when AbortLimit has passed

// TurnStart := ClockDays().
void StartTurn();
