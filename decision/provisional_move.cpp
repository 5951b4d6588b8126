// Provisional move choice until the turn driver and the fallback moves are in
// place: the empty cell nearest the centre of the board, ties by cell index.

#include "board/board.h"

namespace {
bool nearest_empty_to_centre(const TBoard& board, int& x, int& y) {
  int best = -1;
  for (int cx = 0; cx < BoardSize; ++cx)
    for (int cy = 0; cy < BoardSize; ++cy) {
      if (board.Cells[cx][cy].Side != 0) continue;
      // Squared distance to the centre (9.5, 9.5), doubled to stay integral.
      const int dx = 2 * cx - (BoardSize - 1), dy = 2 * cy - (BoardSize - 1);
      const int distance = dx * dx + dy * dy;
      if (best < 0 || distance < best) {
        best = distance;
        x = cx;
        y = cy;
      }
    }
  return best >= 0;
}
}  // namespace

bool TBoard::ChooseMove(int& x, int& y) { return nearest_empty_to_centre(*this, x, y); }

bool TBoard::StaticBestCell(int& x, int& y) const { return nearest_empty_to_centre(*this, x, y); }

bool TBoard::RandomFallbackMove(int& x, int& y) const { return nearest_empty_to_centre(*this, x, y); }
