// The alpha-beta search: nodes per second of a fixed-depth search over a set
// of middle-game positions, the time of each iteration of deepening on one
// position, and the node count of a fixed search as a signature.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "hash_table/hash_table.h"
#include "tests/engine_setup.h"

namespace {

struct TBenchMove {
  int Side, X, Y;
};

// Middle games from fixed seeds: moves drawn around the centre, alternating
// sides, kept only while nobody has a five or an open four on the board.
std::vector<std::vector<TBenchMove>> MiddleGames() {
  static std::vector<std::vector<TBenchMove>> games;
  if (!games.empty()) return games;
  EnsureEngineStartup();
  for (uint32_t seed = 1; games.size() < 8; ++seed) {
    Board->NewGame();
    std::mt19937 rng(seed);
    std::normal_distribution<double> coord(9.5, 3.0);
    std::vector<TBenchMove> moves;
    int side = SideOwn;
    while (moves.size() < 24) {
      const int x = int(coord(rng)), y = int(coord(rng));
      if (x < 0 || x >= BoardSize || y < 0 || y >= BoardSize || Board->Cells[x][y].Side) continue;
      Board->Make(side, x, y);
      bool loud = false;
      for (int s = 0; s < 2; ++s) loud |= !Board->ThreatCells[s][3].empty() || !Board->ThreatCells[s][4].empty();
      if (loud) {
        Board->Unmake(side, x, y);
        continue;
      }
      moves.push_back({side, x, y});
      side = 3 - side;
    }
    // The engine is to move: an even number of stones, own stones first.
    games.push_back(moves);
  }
  return games;
}

void SetUpGame(const std::vector<TBenchMove>& moves) {
  Board->NewGame();
  for (const TBenchMove& m : moves) Board->PlaceStone(m.Side, m.X, m.Y);
  Board->RootStoneCount = Board->StoneCount;
}

// A turn without a time limit, class 2 (the widest lists).
void UntimedTurn() {
  TurnStart = ClockDays();
  DeepenLimit = RootLimit = AbortLimit = 1.0;
  NodeThreatMs = 86400000.0;
  TimedOut = false;
  TimeClass = 2;
}

int32_t Root(int depth) {
  uint8_t bx = 255, by = 255;
  return Board->SearchNode(0, depth, -2000000000, 2000000000, 0, bx, by, 0, 0, 0, 1, SideOwn, SideOpponent);
}

void BM_SearchFixedDepth(benchmark::State& state) {
  const auto games = MiddleGames();
  const int depth = int(state.range(0));
  int64_t nodes = 0;
  size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SetUpGame(games[next++ % games.size()]);
    Board->NodePool.ResetTree();
    HashTable->Reset();
    UntimedTurn();
    state.ResumeTiming();
    benchmark::DoNotOptimize(Root(depth));
    nodes += Board->NodePool.NodeCount;
  }
  state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsRate);
  state.counters["nodes/search"] = double(nodes) / double(state.iterations());
}
BENCHMARK(BM_SearchFixedDepth)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The time of iteration d of deepening on the first position, the earlier
// iterations having grown the tree as in a real turn.
void BM_DeepeningIteration(benchmark::State& state) {
  const auto games = MiddleGames();
  const int depth = int(state.range(0));
  int32_t grown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SetUpGame(games[0]);
    Board->NodePool.ResetTree();
    HashTable->Reset();
    UntimedTurn();
    for (int d = 1; d < depth; ++d) Root(d);
    const int32_t before = Board->NodePool.NodeCount;
    state.ResumeTiming();
    benchmark::DoNotOptimize(Root(depth));
    grown = Board->NodePool.NodeCount - before;
  }
  state.counters["new nodes"] = double(grown);
  state.counters["tree"] = double(Board->NodePool.NodeCount);
}
BENCHMARK(BM_DeepeningIteration)->DenseRange(1, 6)->Unit(benchmark::kMillisecond)->Iterations(1);

// The node count of depths 1..4 on the first position: a signature that
// repeats from run to run while no threat search reaches its time budget.
void BM_NodeSignature(benchmark::State& state) {
  const auto games = MiddleGames();
  for (auto _ : state) {
    SetUpGame(games[0]);
    Board->NodePool.ResetTree();
    HashTable->Reset();
    UntimedTurn();
    int32_t value = 0;
    for (int d = 1; d <= 4; ++d) value = Root(d);
    state.counters["signature"] = double(Board->NodePool.NodeCount);
    state.counters["value"] = double(value);
  }
}
BENCHMARK(BM_NodeSignature)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
