#pragma once
#include <cstdint>

// Fixed geometry of the 20 x 20 board: the four line directions, the line
// layout and line words, the edge masks and how far each cell can look
// before the edge.

constexpr int BoardSize = 20;
constexpr int CellCount = BoardSize * BoardSize;

inline bool OnBoard(int x, int y) { return x >= 0 && x < BoardSize && y >= 0 && y < BoardSize; }

// Directions 0..3 with steps (1,0), (0,1), (1,1), (1,-1).
extern const int32_t DirDX[4];
extern const int32_t DirDY[4];

// Line layout of (x, y):
//   dir | lines | line index  | line position
//    0  |  20   | y           | x
//    1  |  20   | x           | y
//    2  |  39   | x - y + 19  | y
//    3  |  39   | x + y       | x
// A stone at line position p sets bit p + 4 of its side's line word.
constexpr int LineCount[4] = {20, 20, 39, 39};
constexpr int LineIndex(int dir, int x, int y) {
  return dir == 0 ? y : dir == 1 ? x : dir == 2 ? x - y + 19 : x + y;
}
constexpr int LinePos(int dir, int x, int y) { return (dir == 1 || dir == 2) ? y : x; }

// Edge masks: bit p + 4 set for the four positions beyond each end of a line.
constexpr uint32_t LineEdgeMask = 0x0F00000F;  // rows and columns
extern const uint32_t DiagEdgeMask[39];        // direction 2, by line index
extern const uint32_t AntiEdgeMask[39];        // direction 3, by line index
inline uint32_t EdgeMaskOf(int dir, int line) {
  return dir < 2 ? LineEdgeMask : dir == 2 ? DiagEdgeMask[line] : AntiEdgeMask[line];
}

// The two-bit form of a line (TBoard::LineCells) from its words: for each
// bit, 3 where the edge mask has it, else 1 or 2 where the word of side
// index 0 or 1 has it, else 0; bit i at bits 2i and 2i + 1.
uint64_t TwoBitLine(uint32_t edgeMask, uint32_t words0, uint32_t words1);

// EdgeReach[x][y][slot]: cells beyond (x, y) in one half direction, capped at 4
// (bytes, so that the table stays small in the cache).
//   slot | 0      1      2      3       4       5        6       7
//   step | (0,-1) (0,+1) (+1,0) (-1,0)  (+1,-1) (-1,-1)  (+1,+1) (-1,+1)
extern uint8_t EdgeReach[BoardSize][BoardSize][8];

// The eight half-lines from a cell in the order every sweep and scan uses:
// for each direction, backward then forward, with the EdgeReach slot of each.
struct THalfLine {
  int8_t Dir, DX, DY, Slot;
};
constexpr THalfLine HalfLines[8] = {
    {0, -1, 0, 3},  {0, 1, 0, 2},  {1, 0, -1, 0}, {1, 0, 1, 1},
    {2, -1, -1, 5}, {2, 1, 1, 6}, {3, -1, 1, 7}, {3, 1, -1, 4},
};

// Sets bit y of rows[x] and of every cell 1..reach steps away in the eight
// half directions (at most 33 bits).
void MarkStar(uint32_t rows[BoardSize], int x, int y);

// Builds EdgeReach, then KeySquares. Runs once at start-up, before NewGame.
void GeometryStartup();
