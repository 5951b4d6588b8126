#include "lib/random.h"

namespace {
uint64_t State = 0x9E3779B97F4A7C15ull;

uint64_t Next() {
  State ^= State >> 12;
  State ^= State << 25;
  State ^= State >> 27;
  return State * 0x2545F4914F6CDD1Dull;
}
}  // namespace

void SeedRandom(uint64_t seed) {
  // Mix the seed so that nearby clock readings give unrelated streams;
  // the state must never be zero.
  uint64_t z = seed + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  State = z ? z : 0x9E3779B97F4A7C15ull;
}

int32_t Random(int32_t n) {
  if (n <= 1) return 0;
  // Rejection keeps the draw exactly uniform.
  const uint64_t bound = uint64_t(n);
  const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  uint64_t r;
  do r = Next(); while (r >= limit);
  return int32_t(r % bound);
}
