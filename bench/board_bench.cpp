// Make/unmake throughput of the board on positions of plausible games, set
// against a from-scratch judgement of all 400 cells, and the resident memory
// of the start-up.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "board/board.h"
#include "tests/engine_setup.h"

namespace {

// Resident set of this process in kB, from /proc/self/status.
long ResidentKb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
  std::fclose(f);
  return kb;
}

long ResidentBeforeKb = -1, ResidentAfterKb = -1;

void Startup() {
  static const bool done = [] {
    ResidentBeforeKb = ResidentKb();
    EnsureEngineStartup();
    ResidentAfterKb = ResidentKb();
    return true;
  }();
  (void)done;
}

// A plausible game position: stones clustered around the centre, sides
// alternating; then the empty cells near the stones, where searches play.
std::vector<std::pair<int, int>> SetUpPosition(int stones, unsigned seed) {
  Board->NewGame();
  std::mt19937 rng(seed);
  std::normal_distribution<double> coord(9.5, 2.8);
  int side = SideOwn;
  while (Board->StoneCount < stones) {
    const int x = int(coord(rng)), y = int(coord(rng));
    if (x < 0 || x >= BoardSize || y < 0 || y >= BoardSize || Board->Cells[x][y].Side) continue;
    Board->Make(side, x, y);
    side = 3 - side;
  }
  std::vector<std::pair<int, int>> moves;
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      if (Board->Cells[x][y].Side) continue;
      bool near = false;
      for (int dx = -2; dx <= 2 && !near; ++dx)
        for (int dy = -2; dy <= 2 && !near; ++dy) {
          const int nx = x + dx, ny = y + dy;
          near = nx >= 0 && nx < BoardSize && ny >= 0 && ny < BoardSize && Board->Cells[nx][ny].Side;
        }
      if (near) moves.push_back({x, y});
    }
  std::shuffle(moves.begin(), moves.end(), rng);
  return moves;
}

// One make/unmake pair per iteration over the shuffled empty cells of a
// position, sides alternating: the full pair or the light one.
template <void (TBoard::*Put)(int, int, int), void (TBoard::*Take)(int, int, int)>
void BM_Pair(benchmark::State& state) {
  Startup();
  const auto moves = SetUpPosition(int(state.range(0)), 17);
  size_t i = 0;
  for (auto _ : state) {
    const auto [x, y] = moves[i];
    const int side = 1 + int(i & 1);
    (Board->*Put)(side, x, y);
    (Board->*Take)(side, x, y);
    if (++i == moves.size()) i = 0;
  }
  benchmark::DoNotOptimize(Board->PositionHash);
  state.counters["pairs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_MakeUnmake(benchmark::State& state) { BM_Pair<&TBoard::Make, &TBoard::Unmake>(state); }
void BM_LightMakeUnmake(benchmark::State& state) { BM_Pair<&TBoard::LightMake, &TBoard::LightUnmake>(state); }
BENCHMARK(BM_MakeUnmake)->Arg(20)->Arg(40)->Arg(60);
BENCHMARK(BM_LightMakeUnmake)->Arg(20)->Arg(40)->Arg(60);
// The 60-stone pairs a fixed number of times, for counting instructions under
// callgrind (scripts/compare_speed.sh --instructions): a figure that, unlike
// the time, the machine's load and the placement of the code do not move.
constexpr int CountedPairs = 100000;
BENCHMARK(BM_MakeUnmake)->Name("BM_MakeUnmake_Counted")->Arg(60)->Iterations(CountedPairs);
BENCHMARK(BM_LightMakeUnmake)->Name("BM_LightMakeUnmake_Counted")->Arg(60)->Iterations(CountedPairs);

void BM_NewGame(benchmark::State& state) {
  Startup();
  for (auto _ : state) {
    Board->NewGame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NewGame);

// What the incremental update saves: judging every cell of the board in all
// four directions for both sides from the line words, with key squares and
// scores, the way RecodeCell judges one cell.
void BM_RecountAllCells(benchmark::State& state) {
  Startup();
  SetUpPosition(int(state.range(0)), 17);
  static uint8_t codes[BoardSize][BoardSize][4][2];
  static uint32_t keys[BoardSize][BoardSize][4][2];
  for (auto _ : state) {
    int32_t eval = 0;
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y) {
        if (Board->Cells[x][y].Side) continue;
        for (int d = 0; d < 4; ++d) {
          const int line = LineIndex(d, x, y), p = LinePos(d, x, y);
          const uint32_t* w = Board->LineBits[d][line];
          const uint32_t mask = EdgeMaskOf(d, line);
          for (int s = 0; s < 2; ++s) {
            const uint8_t e = PatternTable[BlockClass[((mask | w[1 - s]) >> p) & 0x1FF]][(w[s] >> p) & 0x1FF];
            const int code = e & 31, f = e >> 5;
            codes[x][y][d][s] = uint8_t(code);
            uint32_t packed = NoSquares;
            for (int k = 0; k < KeySquares[code][0]; ++k) {
              const int off = f + KeySquares[code][1 + k] - 4;
              if (k == 0) packed = 0;
              packed |= uint32_t((x + off * DirDX[d]) | (y + off * DirDY[d]) << 5) << (10 * k);
            }
            if (KeySquares[code][0] && KeySquares[code][0] < 3) packed |= NoSquares << (10 * KeySquares[code][0]);
            keys[x][y][d][s] = packed;
            eval += s == 0 ? PatternScore[code] : -PatternScore[code];
          }
        }
      }
    benchmark::DoNotOptimize(eval);
    benchmark::DoNotOptimize(codes);
    benchmark::DoNotOptimize(keys);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RecountAllCells)->Arg(20)->Arg(40)->Arg(60);

void BM_VerifyIncremental(benchmark::State& state) {
  Startup();
  SetUpPosition(40, 17);
  for (auto _ : state) benchmark::DoNotOptimize(Board->VerifyIncremental());
}
BENCHMARK(BM_VerifyIncremental);

// Start-up memory: resident set before and after the engine's start-up steps
// (clock, geometry, table of proven wins with its 400,001 items, board).
void BM_StartupResident(benchmark::State& state) {
  Startup();
  for (auto _ : state) benchmark::DoNotOptimize(Board->StoneCount);
  state.counters["rss_before_MB"] = double(ResidentBeforeKb) / 1024.0;
  state.counters["rss_after_MB"] = double(ResidentAfterKb) / 1024.0;
  state.counters["rss_now_MB"] = double(ResidentKb()) / 1024.0;
}
BENCHMARK(BM_StartupResident)->Iterations(1);

}  // namespace
