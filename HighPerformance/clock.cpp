#include "HighPerformance/clock.h"

#include <chrono>

namespace {
using Counter = std::chrono::steady_clock;
Counter::time_point ClockBase;
// Counter ticks to days; the frequency is fixed at compile time.
constexpr double DaysPerTick =
    double(Counter::period::num) / double(Counter::period::den) / 86400.0;
}  // namespace

double TurnStart = 0;
double DeepenLimit = 0;
double RootLimit = 0;
double AbortLimit = 0;
int TimeClass = 0;
double NodeThreatMs = 100.0;
bool TimedOut = false;

void ClockStartup() { ClockBase = Counter::now(); }

double ClockDays() { return double((Counter::now() - ClockBase).count()) * DaysPerTick; }

void StartTurn() { TurnStart = ClockDays(); }
