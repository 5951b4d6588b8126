#pragma once
#include <cstdint>
#include <vector>

#include "board/geometry.h"

// The transposition table of proven wins: positions in which the side to move
// wins by a forced threat sequence of a known length. Buckets by stone count,
// so whole buckets of positions that can no longer occur are recycled at the
// start of every turn.

// ZobristKeys[side index][x][y]; PositionHash is the XOR over the stones.
extern uint64_t ZobristKeys[2][BoardSize][BoardSize];

// Outcome layout: bit 15 stored, bit 14 side to move wins, bits 0..13 distance.
struct THash_Item {
  uint64_t Key;
  uint16_t Outcome;
};

class THash_Table {
 public:
  static constexpr int BucketCount = 400;

  explicit THash_Table(int itemCount);
  THash_Table(const THash_Table&) = delete;
  THash_Table& operator=(const THash_Table&) = delete;

  bool Lookup(int stoneCount, uint64_t key, int& distance) const;
  void Store(int stoneCount, uint64_t key, int distance);
  void ReleaseUpTo(int n);
  void Reset();

  std::vector<THash_Item*> Buckets[BucketCount];  // ascending by Key as int64
  std::vector<THash_Item*> FreeItems;
  bool Full = false;  // one-way: once set, no store has any effect
  int32_t RecycledUpTo = 0;

 private:
  bool FindKey(const std::vector<THash_Item*>& bucket, uint64_t key, int& index) const;
  static void InsertSorted(std::vector<THash_Item*>& bucket, int hint, THash_Item* item);
  THash_Item* TakeFreeItem();

  THash_Item* Items;  // the 400,001 items, one block
};

extern THash_Table* HashTable;

// Seeds the random generator from the clock, draws ZobristKeys and creates
// HashTable with 400,000 + 1 items.
void HashTableStartup();

// Draws ZobristKeys from the random generator as it stands: two draws per
// key, high half first; side, then x, then y.
void DrawZobristKeys();
