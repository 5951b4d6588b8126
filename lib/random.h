#pragma once
#include <cstdint>

// One process-wide pseudo-random generator (xorshift64*). The engine seeds it
// from the clock at start-up; tests seed it with fixed values to repeat runs.
void SeedRandom(uint64_t seed);

// A uniform integer in 0 .. n - 1 (n >= 1).
int32_t Random(int32_t n);
