// Moves for the turns where the search gives nothing usable: the best cell by
// static weight, or a draw among the engine's own threat cells or near a
// corner.

#include "board/board.h"
#include "lib/random.h"

bool TBoard::StaticBestCell(int& x, int& y) const {
  // CellList is in whatever order the last candidate trim left it; the first
  // cell met wins a tie.
  int32_t best = -2000000000;
  bool found = false;
  for (const TStone* cell : CellList) {
    if (cell->Side != 0) continue;
    const int32_t weight = CellWeight(*cell);
    if (weight > best) {
      best = weight;
      x = cell->X;
      y = cell->Y;
      found = true;
    }
  }
  return found;
}

bool TBoard::RandomFallbackMove(int& x, int& y) const {
  // 1. A four of our own, else an open four of our own.
  const TStoneList& fours = ThreatCells[0][2].empty() ? ThreatCells[0][3] : ThreatCells[0][2];
  if (!fours.empty()) {
    const TStone* cell = fours[Random(int32_t(fours.size()))];
    x = cell->X;
    y = cell->Y;
    return true;
  }

  // 2. One of the four 5 x 5 corner squares; the draws in this order.
  auto cornerDraw = [] {
    const int far = 15 * Random(2);
    return far + Random(5);
  };
  int cx = cornerDraw();
  int cy = cornerDraw();
  for (int redraw = 0; redraw < 1000 && Cells[cx][cy].Side != 0; ++redraw) {
    cx = cornerDraw();
    cy = cornerDraw();
  }

  // 3. Anywhere on the board.
  for (int redraw = 0; redraw < 100000 && Cells[cx][cy].Side != 0; ++redraw) {
    cx = Random(BoardSize);
    cy = Random(BoardSize);
  }

  // 4. The first empty cell, when chance found none.
  if (Cells[cx][cy].Side == 0) {
    x = cx;
    y = cy;
    return true;
  }
  for (int i = 0; i < CellCount; ++i) {
    if (Cells[i / BoardSize][i % BoardSize].Side == 0) {
      x = i / BoardSize;
      y = i % BoardSize;
      return true;
    }
  }
  return false;
}
