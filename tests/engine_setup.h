#pragma once
// The engine's start-up steps that tests need, run once per test process, in
// the engine's own order: clock, geometry and pattern tables, table of proven
// wins, board.

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "board/geometry.h"
#include "hash_table/hash_table.h"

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
