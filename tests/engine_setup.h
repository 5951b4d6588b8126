#pragma once
// The engine's start-up steps that tests need, run once per test process, in
// the engine's own order: clock, geometry and pattern tables, table of proven
// wins, board.

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "board/geometry.h"
#include "hash_table/hash_table.h"

// KAVRIN_ASAN: built with AddressSanitizer, by GCC (which defines
// __SANITIZE_ADDRESS__) or by Clang (which answers __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define KAVRIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVRIN_ASAN 1
#endif
#endif

// Builds under AddressSanitizer run many times slower: tests that repeat a
// check over many random positions run fewer of them there.
#if defined(KAVRIN_ASAN)
inline constexpr bool SanitizedBuild = true;
#else
inline constexpr bool SanitizedBuild = false;
#endif

inline void EnsureEngineStartup() {
  static const bool started = [] {
    ClockStartup();
    GeometryStartup();
    HashTableStartup();
    BoardStartup();
    return true;
  }();
  (void)started;
}
