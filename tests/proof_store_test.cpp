// The store of the engine's won positions: what it finds, what it refuses at
// its fill limit, and what pruning and clearing leave.

#include "search/proof_store.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Distinct keys as the position hashes give them: spread over all 64 bits.
uint64_t KeyOf(uint32_t i) { return (uint64_t(i) + 1) * 0x9E3779B97F4A7C15ull; }

TEST(ProofStore, FindsWhatItHoldsAndRefusesPastItsFillLimit) {
  TProofStore store;
  for (uint32_t i = 0; i < TProofStore::MaxCount; ++i)
    ASSERT_TRUE(store.Add(10 + int(i % 7), KeyOf(i), i % 20, i / 20 % 20));
  EXPECT_EQ(store.Count, TProofStore::MaxCount);
  // Full: a new position is refused, a held one is still held; the first
  // move written stays.
  EXPECT_FALSE(store.Add(10, KeyOf(TProofStore::MaxCount), 1, 1));
  EXPECT_EQ(store.Refused, 1u);
  EXPECT_TRUE(store.Add(10, KeyOf(0), 5, 5));
  for (uint32_t i : {0u, 1u, 777u, TProofStore::MaxCount - 1}) {
    int x = -1, y = -1;
    ASSERT_TRUE(store.Find(10 + int(i % 7), KeyOf(i), x, y)) << i;
    EXPECT_EQ(x * 100 + y, int(i % 20) * 100 + int(i / 20 % 20)) << i;
  }
  // The same key under another stone count is another position.
  int x, y;
  EXPECT_FALSE(store.Find(9, KeyOf(0), x, y));
  EXPECT_FALSE(store.Find(10, KeyOf(TProofStore::MaxCount), x, y));
}

TEST(ProofStore, PruningDropsFewerStonesAndClearingDropsAll) {
  TProofStore store;
  for (uint32_t i = 0; i < 5000; ++i) store.Add(int(i % 10), KeyOf(i), 3, 4);
  store.Kept = true;
  store.Prune(6);
  EXPECT_TRUE(store.Kept) << "pruning is not dropping the proof";
  EXPECT_EQ(store.Count, 2000u);
  for (uint32_t i = 0; i < 5000; ++i) {
    int x, y;
    EXPECT_EQ(store.Find(int(i % 10), KeyOf(i), x, y), i % 10 >= 6) << i;
  }
  // Pruning twice: the second block, rebuilt into again, holds nothing stale.
  store.Prune(8);
  EXPECT_EQ(store.Count, 1000u);
  int x, y;
  EXPECT_FALSE(store.Find(6, KeyOf(6), x, y));
  EXPECT_TRUE(store.Find(9, KeyOf(9), x, y));
  store.Clear();
  EXPECT_FALSE(store.Kept);
  EXPECT_EQ(store.Count, 0u);
  EXPECT_FALSE(store.Find(9, KeyOf(9), x, y));
  EXPECT_TRUE(store.Add(9, KeyOf(9), 1, 2));
}

}  // namespace
