#pragma once
#include <cstdint>
#include <type_traits>

#include "board/board.h"

// The scan that both threat expansions make before they play a move: the
// empty cells of the eight half-lines through the move, in the order of
// HalfLines and outwards, each with its code along the half-line's direction
// as it is before the move. The expansions check these cells again once the
// move is on the board.

// One scanned cell, packed in a word: bits 0..15 its index in the board's
// cell array, bits 16..23 the direction of the half-line, bits 24..31 the
// value remembered (a code, or its threat level).
constexpr uint32_t ScanEntry(int index, int dir, int value) {
  return uint32_t(index) | uint32_t(dir) << 16 | uint32_t(value) << 24;
}
constexpr int ScanIndex(uint32_t entry) { return entry & 0xFFFF; }
constexpr int ScanDir(uint32_t entry) { return (entry >> 16) & 0xFF; }
constexpr int ScanValue(uint32_t entry) { return entry >> 24; }

// Appends the scanned cells of (x, y) for side index si to scan (room for 32)
// and returns their number. With StopAtDefender a half-line ends before the
// first stone of side code o; Levels keeps PatternLevel of the code instead
// of the code.
//
// The loop has no branch that depends on the position, since such branches
// are mispredicted often: every half-line takes four steps, a step past the
// edge reads the move's own cell instead, `open` falls at the edge (or at the
// first defender stone), and every cell is written but only an empty open one
// is kept, by advancing count past it. A cell holding a stone is left out: it
// is still taken when the expansion checks the cells, since the replies and
// the children's moves only fill cells that were empty. Away from the edges
// every half-line has four cells and the steps are constants.
template <bool StopAtDefender, bool Levels>
inline int ScanHalfLines(const TStone* cells, int x, int y, int si, int o, uint32_t* scan) {
  int count = 0;
  const int centre = x * BoardSize + y;
  auto scanFrom = [&](auto interior) {
#pragma GCC unroll 8
    for (const THalfLine& h : HalfLines) {
      const int reach = decltype(interior)::value ? 4 : EdgeReach[x][y][h.Slot];
      const int step = h.DX * BoardSize + h.DY;
      bool open = true;
#pragma GCC unroll 4
      for (int k = 1; k <= 4; ++k) {
        const bool on = k <= reach;
        const int index = on ? centre + k * step : centre;
        const TStone& c = cells[index];
        open = open & on;
        if constexpr (StopAtDefender) open = open & (c.Side != o);
        const int code = c.Code[h.Dir][si];
        scan[count] = ScanEntry(index, h.Dir, Levels ? PatternLevel[code] : code);
        count += open & (c.Side == 0);
      }
    }
  };
  if (unsigned(x - 4) < BoardSize - 8 && unsigned(y - 4) < BoardSize - 8)
    scanFrom(std::true_type{});
  else
    scanFrom(std::false_type{});
  return count;
}
