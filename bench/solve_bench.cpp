// The solver on the frozen set of positions with known wins
// (tests/golden/solve_set.txt): how many of the set's wins it proves within
// 100 ms, 1 s and 10 s a position. Counters: found (wins proven), wins (in
// the set), and by stage.

#ifdef KAVRIN_SOLVE_BENCH

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "solver.h"

namespace {

std::vector<kavrin::solve::TSolvePosition> SetWins() {
  std::vector<kavrin::solve::TSolvePosition> wins;
  std::ifstream in(std::string(KAVRIN_SOURCE_DIR) + "/tests/golden/solve_set.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind, word;
    int moves = 0;
    words >> kind;
    if (kind != "win" || !(words >> moves)) continue;
    kavrin::solve::TSolvePosition p;
    while (words >> word) {
      int x, y, who;
      if (std::sscanf(word.c_str(), "%d,%d,%d", &x, &y, &who) == 3) p.Stones.push_back({x, y, who});
    }
    wins.push_back(p);
  }
  return wins;
}

void BM_SolveFrozenSet(benchmark::State& state) {
  static bool started = false;
  if (!started) {
    kavrin::solve::SolverStartup();
    started = true;
  }
  const std::vector<kavrin::solve::TSolvePosition> wins = SetWins();
  const double ms = double(state.range(0));
  int found = 0, threat = 0, engine = 0;
  for (auto _ : state) {
    found = threat = engine = 0;
    for (const auto& p : wins) {
      const kavrin::solve::TSideSolution s = kavrin::solve::SolveSide(p, 1, ms);
      if (s.Kind != kavrin::solve::TWinKind::None) ++found;
      if (s.Kind == kavrin::solve::TWinKind::Fours || s.Kind == kavrin::solve::TWinKind::Threes) ++threat;
      if (s.Kind == kavrin::solve::TWinKind::Engine) ++engine;
    }
  }
  state.counters["wins"] = double(wins.size());
  state.counters["found"] = found;
  state.counters["byThreats"] = threat;
  state.counters["byEngine"] = engine;
}
BENCHMARK(BM_SolveFrozenSet)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

#endif  // KAVRIN_SOLVE_BENCH
