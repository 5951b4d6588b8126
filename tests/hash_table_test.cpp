// The table of proven wins and the key table behind PositionHash.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "hash_table/hash_table.h"
#include "tests/engine_setup.h"

namespace {

class HashTableTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureEngineStartup(); }
};

// Each test gets its own table of the engine's size, so the engine's one
// HashTable keeps its state. Kept reachable: tables live for the process.
THash_Table* NewTable() {
  static auto* tables = new std::vector<THash_Table*>();
  tables->push_back(new THash_Table(400000));
  return tables->back();
}

size_t Stored(const THash_Table& t) {
  size_t n = 0;
  for (const auto& b : t.Buckets) n += b.size();
  return n;
}

bool Sorted(const std::vector<THash_Item*>& bucket) {
  for (size_t i = 1; i < bucket.size(); ++i)
    if (!(int64_t(bucket[i - 1]->Key) < int64_t(bucket[i]->Key))) return false;
  return true;
}

TEST_F(HashTableTest, KeysAreTwoPositiveDraws) {
  std::set<uint64_t> seen;
  for (auto& side : ZobristKeys)
    for (auto& column : side)
      for (uint64_t key : column) {
        EXPECT_EQ(key & 0x8000000080000000ull, 0u);  // bits 31 and 63 clear
        EXPECT_NE(key >> 32 & 0x7FFFFFFF, 0x7FFFFFFFu);
        EXPECT_NE(key & 0x7FFFFFFF, 0x7FFFFFFFu);
        seen.insert(key);
      }
  EXPECT_EQ(seen.size(), size_t(2 * CellCount));
}

TEST_F(HashTableTest, ConstructionAllocatesEveryItemFree) {
  THash_Table& t = *NewTable();
  EXPECT_FALSE(t.Full);
  EXPECT_EQ(t.RecycledUpTo, 0);
  EXPECT_EQ(t.FreeItems.size(), 400001u);
  EXPECT_GE(t.FreeItems.capacity(), 400001u);
  EXPECT_EQ(Stored(t), 0u);
  EXPECT_EQ(HashTable->FreeItems.size() + Stored(*HashTable), 400001u);
}

TEST_F(HashTableTest, StoreThenLookup) {
  THash_Table& t = *NewTable();
  int distance = -1;
  EXPECT_FALSE(t.Lookup(12, 0x1234, distance));
  t.Store(12, 0x1234, 7);
  ASSERT_TRUE(t.Lookup(12, 0x1234, distance));
  EXPECT_EQ(distance, 7);
  EXPECT_EQ(t.Buckets[12][0]->Outcome, 0xC000 | 7);
  EXPECT_FALSE(t.Lookup(13, 0x1234, distance));
  EXPECT_FALSE(t.Lookup(12, 0x1235, distance));

  // The same key under another stone count is another entry.
  t.Store(13, 0x1234, 9);
  ASSERT_TRUE(t.Lookup(13, 0x1234, distance));
  EXPECT_EQ(distance, 9);
  ASSERT_TRUE(t.Lookup(12, 0x1234, distance));
  EXPECT_EQ(distance, 7);

  // A second store of a present key changes only the distance.
  t.Store(12, 0x1234, 3);
  ASSERT_TRUE(t.Lookup(12, 0x1234, distance));
  EXPECT_EQ(distance, 3);
  EXPECT_EQ(t.Buckets[12].size(), 1u);
  EXPECT_EQ(t.FreeItems.size(), 400001u - 2);

  // The largest distance fits.
  t.Store(12, 0x99, 16383);
  ASSERT_TRUE(t.Lookup(12, 0x99, distance));
  EXPECT_EQ(distance, 16383);
}

TEST_F(HashTableTest, StoneCountsOutsideTheBuckets) {
  THash_Table& t = *NewTable();
  int distance = -1;
  t.Store(400, 0x55, 1);
  t.Store(-1, 0x55, 1);
  EXPECT_EQ(Stored(t), 0u);
  EXPECT_FALSE(t.Lookup(400, 0x55, distance));
  EXPECT_FALSE(t.Lookup(-1, 0x55, distance));
  t.Store(399, 0x55, 2);
  EXPECT_TRUE(t.Lookup(399, 0x55, distance));
  t.Store(0, 0x56, 2);
  EXPECT_TRUE(t.Lookup(0, 0x56, distance));
}

TEST_F(HashTableTest, BucketsStaySortedAsSignedKeys) {
  THash_Table& t = *NewTable();
  std::mt19937_64 rng(3);
  std::vector<uint64_t> keys;
  for (int i = 0; i < 3000; ++i) {
    const uint64_t key = i % 7 == 0 ? rng() | 0x8000000000000000ull : rng();
    keys.push_back(key);
    t.Store(50, key, i % 100);
    ASSERT_TRUE(Sorted(t.Buckets[50])) << i;
  }
  // Keys that differ only in the sign bit and near the ends of the order.
  for (uint64_t key : {0ull, 1ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, ~0ull}) {
    keys.push_back(key);
    t.Store(50, key, 1);
    ASSERT_TRUE(Sorted(t.Buckets[50]));
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    int distance;
    ASSERT_TRUE(t.Lookup(50, keys[i], distance)) << i;
  }
  EXPECT_EQ(t.Buckets[50].size(), keys.size());
}

TEST_F(HashTableTest, ReleaseUpToRecyclesWholeBuckets) {
  THash_Table& t = *NewTable();
  for (int count = 1; count <= 14; ++count)
    for (uint64_t k = 0; k < 3; ++k) t.Store(count, k * 1000 + uint64_t(count), count);
  const size_t free0 = t.FreeItems.size();
  t.ReleaseUpTo(10);
  EXPECT_EQ(t.RecycledUpTo, 10);
  EXPECT_EQ(t.FreeItems.size(), free0 + 30);
  int distance;
  for (int count = 1; count <= 14; ++count)
    EXPECT_EQ(t.Lookup(count, 1000 + uint64_t(count), distance), count > 10) << count;
  // Nothing more while n is not beyond what was already recycled.
  t.ReleaseUpTo(10);
  t.ReleaseUpTo(4);
  EXPECT_EQ(t.FreeItems.size(), free0 + 30);
  t.ReleaseUpTo(12);
  EXPECT_EQ(t.RecycledUpTo, 12);
  EXPECT_EQ(t.FreeItems.size(), free0 + 36);
  EXPECT_FALSE(t.Lookup(12, 1012, distance));
  EXPECT_TRUE(t.Lookup(13, 1013, distance));
  // A bucket recycled once is not recycled again in this game: a store there
  // stays until the reset.
  t.Store(5, 77, 1);
  t.ReleaseUpTo(14);
  EXPECT_TRUE(t.Lookup(5, 77, distance));
}

TEST_F(HashTableTest, ResetEmptiesEveryBucket) {
  THash_Table& t = *NewTable();
  for (int count = 0; count < 400; count += 3) t.Store(count, uint64_t(count) * 31 + 1, 2);
  t.ReleaseUpTo(100);
  t.Reset();
  EXPECT_EQ(t.RecycledUpTo, 0);
  EXPECT_EQ(Stored(t), 0u);
  EXPECT_EQ(t.FreeItems.size(), 400001u);
  int distance;
  for (int count = 0; count < 400; count += 3) EXPECT_FALSE(t.Lookup(count, uint64_t(count) * 31 + 1, distance));
  t.Store(6, 187, 4);
  ASSERT_TRUE(t.Lookup(6, 187, distance));
  EXPECT_EQ(distance, 4);
}

TEST_F(HashTableTest, FullIsForever) {
  THash_Table& t = *NewTable();
  // 400,001 distinct positions fill every item...
  for (int i = 0; i < 400001; ++i) t.Store(1 + i % 399, uint64_t(i) * 0x9E3779B97F4A7C15ull, i % 50);
  EXPECT_FALSE(t.Full);
  EXPECT_TRUE(t.FreeItems.empty());
  int distance;
  ASSERT_TRUE(t.Lookup(1, 0, distance));
  // ...and the next new one sets Full without storing.
  t.Store(3, 0xABCDEF, 9);
  EXPECT_TRUE(t.Full);
  EXPECT_FALSE(t.Lookup(3, 0xABCDEF, distance));
  // Existing keys are not updated either.
  t.Store(1, 0, 33);
  ASSERT_TRUE(t.Lookup(1, 0, distance));
  EXPECT_EQ(distance, 0);
  // Items come back, but the switch stays: nothing is stored any more.
  t.ReleaseUpTo(200);
  EXPECT_FALSE(t.FreeItems.empty());
  t.Store(300, 0x42, 1);
  EXPECT_FALSE(t.Lookup(300, 0x42, distance));
  t.Reset();
  EXPECT_TRUE(t.Full);
  t.Store(5, 0x43, 1);
  EXPECT_FALSE(t.Lookup(5, 0x43, distance));
  EXPECT_EQ(Stored(t), 0u);
}

}  // namespace
