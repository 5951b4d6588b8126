#pragma once
#include "board/board.h"

// A probe's move: made on construction, unmade on every way out of the scope,
// so a probe that returns early cannot leave a stone behind.
class TScopedMove {
 public:
  TScopedMove(TBoard& board, int side, int x, int y) : B(board), Side(side), X(x), Y(y) { B.Make(side, x, y); }
  ~TScopedMove() { B.Unmake(Side, X, Y); }
  TScopedMove(const TScopedMove&) = delete;
  TScopedMove& operator=(const TScopedMove&) = delete;

 private:
  TBoard& B;
  const int Side, X, Y;
};
