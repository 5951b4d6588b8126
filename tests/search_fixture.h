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

// Everything a search must leave as it found it. ThreatCells are compared as
// sets (a cell that left and rejoined a list comes back at its end), BestDir
// not at all (it may move among directions of equal level).
struct TBoardSnapshot {
  uint64_t Hash = 0;
  int32_t Stones = 0, Eval = 0;
  uint32_t Lines[4][39][2] = {};
  struct TCell {
    uint8_t Side, BestLevel[2], Code[4][2];
    uint32_t Keys[4][2];
    int32_t Score[2];
  } Cells[CellCount] = {};
  std::vector<int> Threat[2][5];

  static TBoardSnapshot Take(const TBoard& b) {
    TBoardSnapshot s;
    s.Hash = b.PositionHash;
    s.Stones = b.StoneCount;
    s.Eval = b.Eval;
    std::memcpy(s.Lines, b.LineBits, sizeof(s.Lines));
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y) {
        const TStone& c = b.Cells[x][y];
        TCell& t = s.Cells[x * BoardSize + y];
        std::memset(&t, 0, sizeof(t));
        t.Side = c.Side;
        if (c.Side != 0) continue;  // pattern fields of stones are not read
        std::memcpy(t.BestLevel, c.BestLevel, sizeof(t.BestLevel));
        std::memcpy(t.Code, c.Code, sizeof(t.Code));
        std::memcpy(t.Keys, c.Keys, sizeof(t.Keys));
        std::memcpy(t.Score, c.Score, sizeof(t.Score));
      }
    for (int side = 0; side < 2; ++side)
      for (int level = 0; level < 5; ++level) {
        for (const TStone* c : b.ThreatCells[side][level]) s.Threat[side][level].push_back(c->Index());
        std::sort(s.Threat[side][level].begin(), s.Threat[side][level].end());
      }
    return s;
  }

  bool operator==(const TBoardSnapshot& o) const {
    if (Hash != o.Hash || Stones != o.Stones || Eval != o.Eval) return false;
    if (std::memcmp(Lines, o.Lines, sizeof(Lines)) != 0) return false;
    if (std::memcmp(Cells, o.Cells, sizeof(Cells)) != 0) return false;
    for (int side = 0; side < 2; ++side)
      for (int level = 0; level < 5; ++level)
        if (Threat[side][level] != o.Threat[side][level]) return false;
    return true;
  }
};

// A turn that never runs out of time.
inline void StartUntimedTurn(int timeClass = 0) {
  TurnStart = ClockDays();
  DeepenLimit = RootLimit = AbortLimit = 1.0;  // one day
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
