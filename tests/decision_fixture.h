#pragma once
// Shared set-up of the turn driver tests: the engine's modules started once
// for the whole test program, a fresh game per test, stones placed by list,
// and the MESSAGE lines a call writes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "board/geometry.h"
#include "decision/time_budget.h"
#include "hash_table/hash_table.h"
#include "lib/random.h"

inline void StartEngineModules() {
  static const bool started = [] {
    ClockStartup();
    GeometryStartup();
    if (!HashTable) HashTableStartup();
    if (!Board) BoardStartup();
    return true;
  }();
  (void)started;
}

struct TPlaced {
  int Side, X, Y;
};

class DecisionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartEngineModules();
    Board->NewGame();
    HashTable->Reset();
    timeout_turn = 300;
    time_left = 1000000000;
    SeedRandom(7);
  }
  void TearDown() override {
    Board->NewGame();
    timeout_turn = 30000;
  }

  static void Place(const std::vector<TPlaced>& stones) {
    for (const TPlaced& s : stones) Board->PlaceStone(s.Side, s.X, s.Y);
  }

  // The lines written to standard output by one ChooseMove, without CR LF.
  static std::vector<std::string> ChooseCapturing(int& x, int& y, bool& ok) {
    ::testing::internal::CaptureStdout();
    ok = Board->ChooseMove(x, y);
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = out.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
};
