// The store of the engine's proven wins (see search/proof_store.h).

#include "search/proof_store.h"

#include <cstdlib>
#include <utility>

TProofStore::TProofStore()
    : Entries(static_cast<TProofEntry*>(std::calloc(Capacity, sizeof(TProofEntry)))),
      Spare(static_cast<TProofEntry*>(std::calloc(Capacity, sizeof(TProofEntry)))) {
  if (!Entries || !Spare) std::abort();
}

TProofStore::~TProofStore() {
  std::free(Entries);
  std::free(Spare);
}

uint32_t TProofStore::Slot(int stones, uint64_t key) const {
  // The keys are XORs of random words; the stone count only separates the
  // rare equal keys of different counts.
  const uint64_t mixed = (key ^ uint64_t(stones) * 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
  return uint32_t(mixed >> 32) & (Capacity - 1);
}

bool TProofStore::Add(int stones, uint64_t key, int x, int y) {
  for (uint32_t i = Slot(stones, key);; i = (i + 1) & (Capacity - 1)) {
    TProofEntry& e = Entries[i];
    if (e.Generation != Generation) {
      if (Count >= MaxCount) {
        ++Refused;
        return false;
      }
      e = {key, Generation, uint16_t(stones), uint8_t(x), uint8_t(y)};
      ++Count;
      return true;
    }
    if (e.Key == key && e.Stones == stones) return true;
  }
}

bool TProofStore::Find(int stones, uint64_t key, int& x, int& y) const {
  for (uint32_t i = Slot(stones, key);; i = (i + 1) & (Capacity - 1)) {
    const TProofEntry& e = Entries[i];
    if (e.Generation != Generation) return false;
    if (e.Key == key && e.Stones == stones) {
      x = e.X;
      y = e.Y;
      return true;
    }
  }
}

void TProofStore::Clear() {
  Kept = false;
  Count = 0;
  // A wrapped generation would revive old slots: wipe both blocks then.
  if (++Generation == 0) {
    for (uint32_t i = 0; i < Capacity; ++i) Entries[i].Generation = Spare[i].Generation = 0;
    Generation = 1;
  }
}

void TProofStore::Prune(int stones) {
  // The generation about to wrap: the copy would be wiped, so drop it all.
  if (Generation == UINT32_MAX) {
    const bool kept = Kept;
    Clear();
    Kept = kept;
    return;
  }
  std::swap(Entries, Spare);
  const uint32_t old = Generation;
  const bool kept = Kept;
  Clear();
  Kept = kept;
  for (uint32_t i = 0; i < Capacity; ++i) {
    const TProofEntry& e = Spare[i];
    if (e.Generation == old && e.Stones >= stones) Add(e.Stones, e.Key, e.X, e.Y);
  }
}
