// The four-only search measured: how many of the wins that a plain
// brute-force VCF finds it finds too, how long a call takes, and Google
// Benchmark figures on a position with a win and one without.
//
// The brute force knows nothing of the pattern tables: on a plain array the
// attacker tries every move that makes a four (or five), the defender answers
// at the single completion cell, a reply that gives the defender a five cell
// must be blocked by the next four, and the attacker has at most five moves.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "tests/engine_setup.h"

namespace {

// ---- The brute force on a plain array ----

struct TPlain {
  int S[BoardSize][BoardSize];

  bool On(int x, int y) const { return x >= 0 && x < BoardSize && y >= 0 && y < BoardSize; }
  int Run(int x, int y, int dx, int dy, int side) const {
    int n = 0;
    for (x += dx, y += dy; On(x, y) && S[x][y] == side; x += dx, y += dy) ++n;
    return n;
  }
  bool Five(int x, int y, int side) const {
    for (int d = 0; d < 4; ++d)
      if (1 + Run(x, y, DirDX[d], DirDY[d], side) + Run(x, y, -DirDX[d], -DirDY[d], side) >= 5) return true;
    return false;
  }
  // Empty cells on the four lines through (x, y), within 4, where side would
  // make five: the only new five cells a stone on (x, y) can make.
  int FiveCellsAround(int x, int y, int side, int out[][2], int cap) const {
    int n = 0;
    for (int d = 0; d < 4; ++d)
      for (int k = -4; k <= 4; ++k) {
        const int cx = x + k * DirDX[d], cy = y + k * DirDY[d];
        if (k == 0 || !On(cx, cy) || S[cx][cy] != 0 || !Five(cx, cy, side)) continue;
        bool seen = false;
        for (int i = 0; i < n; ++i) seen |= out[i][0] == cx && out[i][1] == cy;
        if (!seen && n < cap) out[n][0] = cx, out[n][1] = cy, ++n;
      }
    return n;
  }
  // Cheap filter: some five-cell window through (x, y) holds three or more
  // stones of side and nothing else but empty cells.
  bool MayMakeFour(int x, int y, int side) const {
    for (int d = 0; d < 4; ++d)
      for (int start = -4; start <= 0; ++start) {
        int own = 0;
        bool clean = true;
        for (int k = start; k < start + 5 && clean; ++k) {
          const int cx = x + k * DirDX[d], cy = y + k * DirDY[d];
          if (k == 0) continue;
          if (!On(cx, cy) || (S[cx][cy] != 0 && S[cx][cy] != side)) clean = false;
          own += clean && S[cx][cy] == side;
        }
        if (clean && own >= 3) return true;
      }
    return false;
  }
  // The attacker to move, no five cell for either side except the one the
  // defender may have from its last reply (blockX, blockY).
  bool Vcf(int attacker, int movesLeft, int blockX, int blockY) {
    if (movesLeft == 0) return false;
    const int defender = 3 - attacker;
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y) {
        if (S[x][y] != 0) continue;
        if (blockX >= 0 && (x != blockX || y != blockY)) continue;
        if (!MayMakeFour(x, y, attacker)) continue;
        if (Five(x, y, attacker)) return true;
        S[x][y] = attacker;
        int fives[16][2];
        const int n = FiveCellsAround(x, y, attacker, fives, 16);
        bool win = false;
        if (n >= 2) {
          win = true;
        } else if (n == 1) {
          const int rx = fives[0][0], ry = fives[0][1];
          S[rx][ry] = defender;
          int threats[16][2];
          const int m = FiveCellsAround(rx, ry, defender, threats, 16);
          if (m == 0) win = Vcf(attacker, movesLeft - 1, -1, -1);
          if (m == 1) win = Vcf(attacker, movesLeft - 1, threats[0][0], threats[0][1]);
          S[rx][ry] = 0;
        }
        S[x][y] = 0;
        if (win) return true;
      }
    return false;
  }
};

// ---- Positions ----

void Startup() { EnsureEngineStartup(); }

// A random game of 10..59 stones from the seed, near the centre, placed with
// PlaceStone; false when either side has five on the board or a five cell.
bool RandomPosition(uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> coord(9.5, 3.5);
  Board->NewGame();
  const int stones = 10 + int(rng() % 50);
  for (int i = 0; i < stones; ++i) {
    int x = -1, y = -1;
    for (int t = 0; t < 200; ++t) {
      const int cx = int(coord(rng)), cy = int(coord(rng));
      if (cx < 0 || cx >= BoardSize || cy < 0 || cy >= BoardSize || Board->Cells[cx][cy].Side) continue;
      x = cx, y = cy;
      break;
    }
    if (x < 0) break;
    const int side = 1 + (i & 1);
    Board->PlaceStone(side, x, y);
    TPlain p;
    for (int a = 0; a < BoardSize; ++a)
      for (int b = 0; b < BoardSize; ++b) p.S[a][b] = Board->Cells[a][b].Side;
    p.S[x][y] = 0;
    if (p.Five(x, y, side)) return false;
  }
  return Board->ThreatCells[0][TL_FIVE].empty() && Board->ThreatCells[1][TL_FIVE].empty();
}

struct TCall {
  bool Win;
  int Depth;
  double Micros;
};

TCall TimedFourSearch(int side) {
  int x, y, rootCount = 0, depth = 0;
  int32_t winNode = 0;
  CellMask found, replies;
  Board->TssPool.NodeCount = 0;
  Board->WorkCells.clear();
  const auto t0 = std::chrono::steady_clock::now();
  const bool win = Board->FindFourWin(&Board->WorkCells, side, x, y, found, replies, Board->TssPool,
                                      Board->TssRoots, rootCount, false, winNode, depth);
  const auto t1 = std::chrono::steady_clock::now();
  return {win, depth, std::chrono::duration<double, std::micro>(t1 - t0).count()};
}

// The agreement figure: run once, reported as counters. Positions are the
// move generator's: no five on the board, no five cell for either side, no
// open-four cell for the attacker.
void BM_FourSearchAgainstBruteForce(benchmark::State& state) {
  Startup();
  int positions = 0, searches = 0, openFours = 0, bruteWins = 0, found = 0, extra = 0;
  std::vector<double> times, timesWithFours;
  for (auto _ : state) {
    for (uint32_t seed = 1; positions < 10000; ++seed) {
      if (!RandomPosition(seed)) continue;
      ++positions;
      for (int side = 1; side <= 2; ++side) {
        // An open-four cell wins without any search; the move generator
        // answers it before the four-only search is run.
        if (!Board->ThreatCells[side - 1][TL_OPEN_FOUR].empty()) {
          ++openFours;
          continue;
        }
        ++searches;
        TPlain p;
        for (int a = 0; a < BoardSize; ++a)
          for (int b = 0; b < BoardSize; ++b) p.S[a][b] = Board->Cells[a][b].Side;
        const bool brute = p.Vcf(side, 5, -1, -1);
        const TCall call = TimedFourSearch(side);
        times.push_back(call.Micros);
        if (!Board->ThreatCells[side - 1][TL_FOUR].empty()) timesWithFours.push_back(call.Micros);
        if (brute) {
          ++bruteWins;
          found += call.Win;
        } else {
          extra += call.Win;  // wins longer than five moves
        }
      }
    }
  }
  std::sort(times.begin(), times.end());
  std::sort(timesWithFours.begin(), timesWithFours.end());
  state.counters["positions"] = positions;
  state.counters["searches"] = searches;
  state.counters["open_four_skipped"] = openFours;
  state.counters["brute_wins"] = bruteWins;
  state.counters["found_pct"] = bruteWins ? 100.0 * found / bruteWins : 0;
  state.counters["longer_wins"] = extra;
  state.counters["median_us"] = times[times.size() / 2];
  state.counters["p99_us"] = times[times.size() * 99 / 100];
  state.counters["worst_us"] = times.back();
  state.counters["with_fours"] = double(timesWithFours.size());
  state.counters["median_with_fours_us"] = timesWithFours[timesWithFours.size() / 2];
}
BENCHMARK(BM_FourSearchAgainstBruteForce)->Iterations(1)->Unit(benchmark::kMillisecond);

// The first generated position whose search has the wanted outcome, with a
// four cell for the side either way.
uint32_t FindPosition(bool wantWin, int& side) {
  Startup();
  for (uint32_t seed = 1;; ++seed) {
    if (!RandomPosition(seed)) continue;
    for (side = 1; side <= 2; ++side)
      if (Board->ThreatCells[side - 1][TL_OPEN_FOUR].empty() &&
          Board->ThreatCells[side - 1][TL_FOUR].size() >= 3 && TimedFourSearch(side).Win == wantWin)
        return seed;
  }
}

void RunFourSearch(benchmark::State& state, bool wantWin) {
  int side = 1;
  const uint32_t seed = FindPosition(wantWin, side);
  RandomPosition(seed);
  int nodes = 0, depth = 0;
  for (auto _ : state) {
    const TCall call = TimedFourSearch(side);
    benchmark::DoNotOptimize(call.Win);
    nodes = Board->TssPool.NodeCount;
    depth = call.Depth;
  }
  state.counters["seed"] = seed;
  state.counters["nodes"] = nodes;
  state.counters["depth"] = depth;
  state.counters["fours"] = double(Board->ThreatCells[side - 1][TL_FOUR].size());
}

void BM_FindFourWin_Win(benchmark::State& state) { RunFourSearch(state, true); }
void BM_FindFourWin_NoWin(benchmark::State& state) { RunFourSearch(state, false); }
BENCHMARK(BM_FindFourWin_Win)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindFourWin_NoWin)->Unit(benchmark::kMicrosecond);

}  // namespace
