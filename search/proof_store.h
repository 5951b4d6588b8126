#pragma once
#include <cstdint>

// The engine's proven wins kept between turns: positions in which the engine,
// to move, wins by force, each with the move that wins. The threat prover
// adds every position it proves for the engine, and the turn driver adds the
// decided part of the search tree behind a move it plays as a proven win.
// While such a proof is being played out (Kept), the opponent's reply is
// looked up here and answered at once.
//
// Entry layout (16 bytes):
//   Key         64 bits  position hash (XOR of the stones' keys)
//   Generation  32 bits  the store's generation when written; other values are empty slots
//   Stones      16 bits  stone count of the position
//   X, Y         8 bits  each, the engine's winning move
struct TProofEntry {
  uint64_t Key;
  uint32_t Generation;
  uint16_t Stones;
  uint8_t X, Y;
};
static_assert(sizeof(TProofEntry) == 16, "packed proof entry");

// Open addressing with linear probing in one block allocated at start-up,
// plus a second block of the same size that pruning rebuilds into. Clearing
// only moves to a new generation.
class TProofStore {
 public:
  static constexpr uint32_t Capacity = 1u << 18;          // slots
  static constexpr uint32_t MaxCount = Capacity / 4 * 3;  // fill limit: probes stay short

  TProofStore();
  ~TProofStore();
  TProofStore(const TProofStore&) = delete;
  TProofStore& operator=(const TProofStore&) = delete;

  // Keeps the first move written for a position; false when the store is at
  // its fill limit (nothing is written, and the caller goes on).
  bool Add(int stones, uint64_t key, int x, int y);
  bool Find(int stones, uint64_t key, int& x, int& y) const;
  // Drops every position (and any proof being played out).
  void Clear();
  // Drops the positions with fewer stones than stones: they cannot occur again.
  void Prune(int stones);

  uint32_t Count = 0;  // positions held
  bool Kept = false;   // a proven win is being played out from this store
  // What the store did over the process's life, for measurements and tests.
  uint64_t Refused = 0;     // positions not written at the fill limit
  uint64_t Answered = 0;    // replies answered from a kept proof
  uint64_t Unforeseen = 0;  // replies a kept proof did not foresee
  uint64_t Overruled = 0;   // stored moves the check before playing found refuted

 private:
  uint32_t Slot(int stones, uint64_t key) const;

  TProofEntry* Entries;
  TProofEntry* Spare;
  uint32_t Generation = 1;
};
