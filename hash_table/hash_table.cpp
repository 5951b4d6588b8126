/*
 * Remembers positions won by the side to move, as distances filed under stone count and a 64-bit
 * key, and draws the random keys for the position hash. Items from one block circulate by pointer
 * between a free list and sorted buckets: a store takes one, a release or reset gives it back.
 * HashTable stays null until HashTableStartup has run.
 */
#include "hash_table/hash_table.h"

#include <chrono>
#include <cstdlib>

#include "lib/random.h"

uint64_t ZobristKeys[2][BoardSize][BoardSize];
THash_Table* HashTable = nullptr;

namespace {

constexpr uint16_t StoredWin = 0xC000;  // bit 15 stored, bit 14 side to move wins
constexpr uint16_t DistanceMask = 0x3FFF;

// Keys are ordered as signed 64-bit integers.
inline bool KeyLess(uint64_t a, uint64_t b) { return int64_t(a) < int64_t(b); }

inline bool ValidBucket(int stoneCount) { return stoneCount >= 0 && stoneCount < THash_Table::BucketCount; }

}  // namespace

THash_Table::THash_Table(int itemCount) {
  // One zero-filled block; every item starts free.
  Items = static_cast<THash_Item*>(std::calloc(size_t(itemCount) + 1, sizeof(THash_Item)));
  if (!Items) std::abort();
  FreeItems.reserve(size_t(itemCount) + 1);
  for (int i = 0; i <= itemCount; ++i) FreeItems.push_back(&Items[i]);
}

// Binary search. On a miss, index is the last slot probed, next to where the key belongs, and
// serves as InsertSorted's hint; for an empty bucket it is 0.
bool THash_Table::FindKey(const std::vector<THash_Item*>& bucket, uint64_t key, int& index) const {
  int lo = 0, hi = int(bucket.size()) - 1;
  index = 0;
  while (hi >= lo) {
    index = (lo + hi) / 2;
    const uint64_t k = bucket[index]->Key;
    if (k == key) return true;
    if (KeyLess(key, k))
      hi = index - 1;
    else
      lo = index + 1;
  }
  return false;
}

// Steps from the hint to the sorted place. With keys 10, 20, 30 and new key 25, FindKey probes 20,
// then 30, and leaves hint 2; 30 is not below 25 and 20 is, so 25 goes in at 2.
void THash_Table::InsertSorted(std::vector<THash_Item*>& bucket, int hint, THash_Item* item) {
  const int count = int(bucket.size());
  if (count == 0) {
    bucket.push_back(item);
    return;
  }
  int index;
  if (hint < count && KeyLess(bucket[hint]->Key, item->Key)) {
    index = hint + 1;
    while (index < count && KeyLess(bucket[index]->Key, item->Key)) ++index;
  } else {
    index = hint;
    while (index > 0 && KeyLess(item->Key, bucket[index - 1]->Key)) --index;
  }
  bucket.insert(bucket.begin() + index, item);
}

THash_Item* THash_Table::TakeFreeItem() {
  if (FreeItems.empty()) return nullptr;
  THash_Item* item = FreeItems.back();
  FreeItems.pop_back();
  return item;
}

bool THash_Table::Lookup(int stoneCount, uint64_t key, int& distance) const {
  if (!ValidBucket(stoneCount)) return false;
  const std::vector<THash_Item*>& bucket = Buckets[stoneCount];
  int index;
  if (!FindKey(bucket, key, index)) return false;
  distance = bucket[index]->Outcome & DistanceMask;
  return true;
}

void THash_Table::Store(int stoneCount, uint64_t key, int distance) {
  if (Full || !ValidBucket(stoneCount)) return;
  std::vector<THash_Item*>& bucket = Buckets[stoneCount];
  int index;
  THash_Item* item;
  if (FindKey(bucket, key, index)) {
    item = bucket[index];
  } else {
    item = TakeFreeItem();
    if (!item) {
      Full = true;
      return;
    }
    item->Key = key;
    InsertSorted(bucket, index, item);
  }
  item->Key = key;
  // The mask keeps the distance off the two flag bits: distance 5 is stored as 0xC005.
  item->Outcome = uint16_t(StoredWin | (distance & DistanceMask));
}

// Starts after RecycledUpTo, so repeating a call with the same n does nothing and bucket 0 is left
// alone.
void THash_Table::ReleaseUpTo(int n) {
  if (n > BucketCount - 1) n = BucketCount - 1;
  while (RecycledUpTo < n) {
    std::vector<THash_Item*>& bucket = Buckets[++RecycledUpTo];
    FreeItems.insert(FreeItems.end(), bucket.begin(), bucket.end());
    bucket.clear();
  }
}

void THash_Table::Reset() {
  // Bucket 0 is emptied too, so that after a reset no lookup can hit.
  FreeItems.insert(FreeItems.end(), Buckets[0].begin(), Buckets[0].end());
  Buckets[0].clear();
  // Rewound so that buckets released earlier and filled again since are emptied too.
  RecycledUpTo = 0;
  ReleaseUpTo(BucketCount - 1);
  RecycledUpTo = 0;
}

void DrawZobristKeys() {
  for (auto& side : ZobristKeys)
    for (auto& column : side)
      for (uint64_t& key : column) {
        // Each draw is at most 0x7FFFFFFE, so bits 63 and 31 of a key are always clear.
        const uint64_t high = uint64_t(Random(0x7FFFFFFF));
        const uint64_t low = uint64_t(Random(0x7FFFFFFF));
        key = high << 32 | low;
      }
}

void HashTableStartup() {
  SeedRandom(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  DrawZobristKeys();
  HashTable = new THash_Table(400000);
}
