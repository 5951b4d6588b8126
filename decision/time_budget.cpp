#include "decision/time_budget.h"

#include "HighPerformance/clock.h"
#include "lib/minmax.h"

std::atomic<int32_t> timeout_turn{30000};
std::atomic<int32_t> time_left{1000000000};

void ComputeTimeBudget() {
  // 1. The move's own limit and a twelfth of what is left for the match.
  const double turnDays = MsToDays(double(timeout_turn.load(std::memory_order_relaxed)));
  const double turnShare = MsToDays(double(time_left.load(std::memory_order_relaxed))) / 12.0;

  // 2.-4. Deepening stops early so the last iteration has room to finish; the
  // root and the abort limits never pass the move's own limit.
  DeepenLimit = Min(0.9 * turnDays, 0.3 * turnShare);
  RootLimit = Min(0.995 * turnDays, 0.95 * turnShare - MsToDays(500.0));
  AbortLimit = Min(turnShare, turnDays);

  // The search notices the abort limit only between children (one expansion
  // may run some milliseconds past it), and the move still has to be written
  // and read by the manager, which forfeits a move answered past its limit.
  // Keep a twentieth of the limit for answering, at least 50 ms and at most
  // 100 ms, but never more than a quarter of the limit.
  const double margin = Min(Min(MsToDays(100.0), AbortLimit / 4.0), Max(AbortLimit / 20.0, MsToDays(50.0)));
  AbortLimit -= margin;

  NodeThreatMs = 100.0;

  // 5. Coarse size of the budget for candidate selection and the report.
  if (DeepenLimit < MsToDays(6000.0))
    TimeClass = 0;
  else if (DeepenLimit < MsToDays(12000.0))
    TimeClass = 1;
  else
    TimeClass = 2;
}
