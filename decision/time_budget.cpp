#include "decision/time_budget.h"

#include "HighPerformance/clock.h"
#include "lib/minmax.h"

std::atomic<int32_t> timeout_turn{30000};
std::atomic<int32_t> time_left{1000000000};

void ComputeTimeBudget() {
  // 1. The per-move limit, and a twelfth of the time left for the match.
  const double turn = MsToDays(timeout_turn.load(std::memory_order_relaxed));
  const double share = MsToDays(time_left.load(std::memory_order_relaxed)) / 12;

  // 2.-4. Deepening stops well before the limits the search itself obeys.
  DeepenLimit = Min(0.9 * turn, 0.3 * share);
  RootLimit = Min(0.995 * turn, 0.95 * share - MsToDays(500));
  AbortLimit = Min(share, turn);

  // 5. The coarse size of the budget, for the candidate widths.
  TimeClass = DeepenLimit < MsToDays(6000) ? 0 : DeepenLimit < MsToDays(12000) ? 1 : 2;
}
