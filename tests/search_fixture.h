#pragma once
// Helpers of the search tests: a full snapshot of the board's observable
// state, compared before and after a search, and the timing set-up of a turn
// without a time limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "hash_table/hash_table.h"
#include "tests/board_fixture.h"
#include "tests/engine_setup.h"

// An empty board for a search: a new game, an empty table of proven wins and
// a fresh tree.
inline void NewSearchBoard() {
  EnsureEngineStartup();
  Board->NewGame();
  HashTable->Reset();
  Board->NodePool.ResetTree();
}

// A turn that never runs out of time.
inline void StartUntimedTurn(int timeClass = 0) {
  TurnStart = ClockDays();
  DeepenLimit = RootLimit = AbortLimit = 1.0;  // one day
  NodeThreatMs = 86400000.0;  // the three-and-four searches too
  TimedOut = false;
  TimeClass = timeClass;
}

inline int StoredEntries() {
  int n = 0;
  for (const auto& bucket : HashTable->Buckets) n += int(bucket.size());
  return n;
}

// The cell lists of the search as (x, y) pairs, for readable comparisons.
inline std::vector<std::pair<int, int>> CellsOf(const TStoneList& list) {
  std::vector<std::pair<int, int>> out;
  for (const TStone* c : list) out.emplace_back(c->X, c->Y);
  return out;
}

// Plays random full moves from a seed, like a game between two players who
// answer nothing: a position for the search with threats now and then.
inline std::vector<TMove> RandomPosition(uint32_t seed, int stones) {
  std::mt19937 rng(seed);
  return PlayRandomMoves(stones, rng, seed % 2 ? SideOwn : SideOpponent);
}

inline void TakeBack(const std::vector<TMove>& moves) {
  for (size_t i = moves.size(); i-- > 0;) Board->Unmake(moves[i].Side, moves[i].X, moves[i].Y);
}
