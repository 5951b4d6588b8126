// The three-and-four driver FindThreatWin: its speed on positions with and
// without a win, and how well it keeps its time budget on positions rich in
// threats. Positions come from seeded random games, so the sets repeat from
// run to run and from build to build (the searches themselves read the
// clock, so node counts may vary a little).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "tests/engine_setup.h"

namespace {

struct TPosition {
  std::vector<std::pair<int, int>> Stones;  // cell index and side code, in playing order
  int Side;
};

void SetUp(const TPosition& p) {
  Board->NewGame();
  for (auto [cell, side] : p.Stones) Board->Make(side, cell / BoardSize, cell % BoardSize);
}

// A random game of the given length, stones clustered around the centre.
TPosition RandomGame(std::mt19937& rng, int stones) {
  TPosition p;
  Board->NewGame();
  std::normal_distribution<double> coord(9.5, 3.5);
  int side = SideOwn;
  while (int(p.Stones.size()) < stones) {
    const int x = int(coord(rng)), y = int(coord(rng));
    if (x < 0 || x >= BoardSize || y < 0 || y >= BoardSize || Board->Cells[x][y].Side) continue;
    Board->Make(side, x, y);
    p.Stones.push_back({x * BoardSize + y, side});
    side = 3 - side;
  }
  p.Side = side;
  return p;
}

bool Playable() { return Board->ThreatCells[0][TL_FIVE].empty() && Board->ThreatCells[1][TL_FIVE].empty(); }

bool Search(int side, double budgetMs, int& depth) {
  int x, y;
  bool found;
  CellMask attack, reply;
  depth = 20;
  return Board->FindThreatWin(depth, side, x, y, attack, reply, found, 2, budgetMs);
}

struct TSets {
  std::vector<TPosition> Wins, NoWins, Rich;
};

// The sets with and without a win are games of a seeded stream, by their
// place in it. They were picked by a search with the turn's 100 ms budget:
// the first 20 games where it found a win, and the first 20 where it found
// none while the side to move had an open-three cell. Picked by the clock
// on every run, the sets changed with the load of the machine, and a faster
// build got harder positions than a slower one. So the picks of one run of
// the engine at commit 00d60a8, on a quiet machine, are kept here, and every
// build is timed on the same games.
constexpr int WinGames[] = {1, 4, 7, 10, 11, 15, 17, 20, 34, 39, 44, 47, 49, 52, 54, 61, 72, 77, 79, 80};
constexpr int NoWinGames[] = {0, 2, 3, 8, 9, 12, 13, 14, 16, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};

const TSets& Positions() {
  static const TSets sets = [] {
    EnsureEngineStartup();
    TSets s;
    std::mt19937 rng(20240601);
    for (int game = 0; game <= std::max(WinGames[19], NoWinGames[19]); ++game) {
      const TPosition p = RandomGame(rng, 14 + int(rng() % 30));
      if (std::find(std::begin(WinGames), std::end(WinGames), game) != std::end(WinGames)) s.Wins.push_back(p);
      if (std::find(std::begin(NoWinGames), std::end(NoWinGames), game) != std::end(NoWinGames)) s.NoWins.push_back(p);
    }
    // Rich in threats: at least 12 open-three and four cells for the side to
    // move, from longer games.
    std::mt19937 rich(777);
    while (s.Rich.size() < 60) {
      TPosition p = RandomGame(rich, 30 + int(rich() % 50));
      if (!Playable()) continue;
      const int si = p.Side - 1;
      if (Board->ThreatCells[si][TL_THREE].size() + Board->ThreatCells[si][TL_FOUR].size() >= 12) s.Rich.push_back(p);
    }
    return s;
  }();
  return sets;
}

void RunSet(benchmark::State& state, const std::vector<TPosition>& set, double budgetMs = 100) {
  size_t i = 0;
  int64_t nodes = 0, wins = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const TPosition& p = set[i++ % set.size()];
    SetUp(p);
    state.ResumeTiming();
    int depth;
    wins += Search(p.Side, budgetMs, depth);
    nodes += Board->TssPool.NodeCount;
  }
  state.counters["pool_nodes"] = benchmark::Counter(double(nodes), benchmark::Counter::kAvgIterations);
  state.counters["wins"] = benchmark::Counter(double(wins), benchmark::Counter::kAvgIterations);
}

void BM_FindThreatWin_WithWin(benchmark::State& state) { RunSet(state, Positions().Wins); }
void BM_FindThreatWin_WithoutWin(benchmark::State& state) { RunSet(state, Positions().NoWins); }
// The games with a win searched with a budget no search reaches. The budget
// of the two above cuts some searches short, and a faster build then grows
// more nodes in the same time; here every build does the same work, the same
// pool nodes, so the time alone measures the speed. One iteration a game.
void BM_FindThreatWin_WithWin_NoDeadline(benchmark::State& state) { RunSet(state, Positions().Wins, 1e9); }

// Wall time of single calls with a 100 ms budget on positions rich in threats:
// the worst case and how many calls ran more than 10 ms past the budget.
void BM_FindThreatWin_Budget100ms(benchmark::State& state) {
  const auto& rich = Positions().Rich;
  double worst = 0, total = 0;
  int64_t calls = 0, over = 0;
  for (auto _ : state) {
    for (const TPosition& p : rich) {
      SetUp(p);
      const auto t0 = std::chrono::steady_clock::now();
      int depth;
      Search(p.Side, 100, depth);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      worst = std::max(worst, ms);
      total += ms;
      over += ms > 110;
      ++calls;
    }
  }
  state.counters["worst_ms"] = worst;
  state.counters["mean_ms"] = total / double(calls);
  state.counters["calls_over_110ms"] = double(over);
  state.counters["calls"] = double(calls);
}

// How many wins the turn's 100 ms budget confirms of those a budget ten times
// larger confirms, on 400 seeded positions where the side to move has an open
// three or four cell and nobody has a five cell.
void BM_ThreatWinsWithin100ms(benchmark::State& state) {
  EnsureEngineStartup();
  std::vector<TPosition> set;
  std::mt19937 rng(20261222);
  while (set.size() < 400) {
    TPosition p = RandomGame(rng, 14 + int(rng() % 40));
    const int si = p.Side - 1;
    if (Playable() && Board->ThreatCells[si][TL_THREE].size() + Board->ThreatCells[si][TL_FOUR].size() > 0)
      set.push_back(p);
  }
  int64_t wins100 = 0, wins1000 = 0, onlyShort = 0;
  for (auto _ : state) {
    for (const TPosition& p : set) {
      int depth;
      SetUp(p);
      const bool fast = Search(p.Side, 100, depth);
      SetUp(p);
      const bool slow = Search(p.Side, 1000, depth);
      wins100 += fast;
      wins1000 += slow;
      onlyShort += fast && !slow;
    }
  }
  state.counters["positions"] = double(set.size());
  state.counters["wins_100ms"] = double(wins100);
  state.counters["wins_1s"] = double(wins1000);
  state.counters["ratio"] = wins1000 ? double(wins100) / double(wins1000) : 0;
  // Wins the short budget confirms and the long one does not (a proof's
  // counter-four checks run against the clock either way).
  state.counters["wins_100ms_only"] = double(onlyShort);
}

BENCHMARK(BM_FindThreatWin_WithWin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindThreatWin_WithoutWin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindThreatWin_WithWin_NoDeadline)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FindThreatWin_Budget100ms)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ThreatWinsWithin100ms)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
