#pragma once
// Small helpers for tests on the one Board: stones from a picture, random
// plausible games from a seed, and a soundness check with a readable failure.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "board/board.h"
#include "tests/engine_setup.h"

struct TMove {
  int Side, X, Y;
};

// Puts stones on the Board with PlaceStone from rows of text: row r is
// y = originY + r, column c is x = originX + c; 'X' is side 1 (own), 'O'
// side 2 (opponent), any other character leaves the cell alone. Returns the
// stones in placing order (row by row), so a test can take them off again.
inline std::vector<TMove> PlacePicture(const std::vector<std::string>& rows, int originX = 0, int originY = 0) {
  std::vector<TMove> placed;
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const char ch = rows[r][c];
      if (ch != 'X' && ch != 'O') continue;
      const TMove m{ch == 'X' ? SideOwn : SideOpponent, originX + int(c), originY + int(r)};
      Board->PlaceStone(m.Side, m.X, m.Y);
      placed.push_back(m);
    }
  return placed;
}

// A random empty cell, drawn near the centre most of the time (a normal
// distribution around (9.5, 9.5)), so positions look like real games with
// clusters, threats and stones near the edges now and then.
inline bool RandomEmptyCell(std::mt19937& rng, int& x, int& y, double spread = 3.5) {
  if (Board->StoneCount >= CellCount) return false;
  std::normal_distribution<double> coord(9.5, spread);
  for (int tries = 0; tries < 200; ++tries) {
    const int cx = int(coord(rng)), cy = int(coord(rng));
    if (cx < 0 || cx >= BoardSize || cy < 0 || cy >= BoardSize || Board->Cells[cx][cy].Side) continue;
    x = cx;
    y = cy;
    return true;
  }
  std::uniform_int_distribution<int> any(0, CellCount - 1);
  for (;;) {
    const int i = any(rng);
    if (!Board->Cells[i / BoardSize][i % BoardSize].Side) {
      x = i / BoardSize;
      y = i % BoardSize;
      return true;
    }
  }
}

// Plays count random legal full moves, sides alternating from firstSide, and
// returns them in playing order (fewer when the board fills up).
inline std::vector<TMove> PlayRandomMoves(int count, std::mt19937& rng, int firstSide = SideOwn) {
  std::vector<TMove> moves;
  int side = firstSide;
  for (int i = 0; i < count; ++i) {
    int x, y;
    if (!RandomEmptyCell(rng, x, y)) break;
    Board->Make(side, x, y);
    moves.push_back({side, x, y});
    side = 3 - side;
  }
  return moves;
}

// VerifyIncremental as a gtest assertion that names the first disagreement.
inline ::testing::AssertionResult BoardIsSound() {
  if (Board->VerifyIncremental()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "board recount disagrees: " << TBoard::VerifyFailure();
}

inline void ExpectBoardSound(const std::string& where = "") { EXPECT_TRUE(BoardIsSound()) << where; }
