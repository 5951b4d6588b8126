#pragma once
// Stones counted in rows: the independent referee's view of a position, which
// the solver's tests and the generators of its frozen positions check proofs
// against. It reads no pattern code, threat list or search of the engine's.
#include <cstdint>
#include <utility>
#include <vector>

#include "board/board.h"

struct TRowStones {
  uint8_t S[BoardSize][BoardSize] = {};

  static bool On(int x, int y) { return x >= 0 && x < BoardSize && y >= 0 && y < BoardSize; }
  // Would a stone of s on the empty (x, y) complete five or more?
  bool FiveAt(int x, int y, int s) const {
    static const int Steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    if (S[x][y]) return false;
    for (const auto& d : Steps) {
      int run = 1;
      for (int sign : {-1, 1})
        for (int k = 1; On(x + sign * k * d[0], y + sign * k * d[1]) && S[x + sign * k * d[0]][y + sign * k * d[1]] == s;
             ++k)
          ++run;
      if (run >= 5) return true;
    }
    return false;
  }
  std::vector<std::pair<int, int>> FiveCells(int s) const {
    std::vector<std::pair<int, int>> out;
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y)
        if (FiveAt(x, y, s)) out.push_back({x, y});
    return out;
  }
  // Five cells of s within four cells of (x, y) along its lines: where new
  // ones appear when a stone of s goes there. Counts up to cap.
  int FiveCellsNear(int x, int y, int s, int cap) const {
    static const int Steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    int n = 0;
    for (const auto& d : Steps)
      for (int k = -4; k <= 4; ++k) {
        const int cx = x + k * d[0], cy = y + k * d[1];
        if (k && On(cx, cy) && FiveAt(cx, cy, s) && ++n >= cap) return n;
      }
    return n;
  }
  // A cell where a stone of s would leave it two or more five cells, when s
  // has no five cell now.
  bool Winning(int x, int y, int s) {
    if (S[x][y]) return false;
    S[x][y] = uint8_t(s);
    const bool win = FiveCellsNear(x, y, s, 2) >= 2;
    S[x][y] = 0;
    return win;
  }
  std::vector<std::pair<int, int>> WinningCells(int s) {
    std::vector<std::pair<int, int>> out;
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y)
        if (Winning(x, y, s)) out.push_back({x, y});
    return out;
  }
  // Would a stone of s on (x, y) give it a five cell (a four), when it has
  // none now?
  bool MakesFour(int x, int y, int s) {
    if (S[x][y]) return false;
    S[x][y] = uint8_t(s);
    const bool four = FiveCellsNear(x, y, s, 1) >= 1;
    S[x][y] = 0;
    return four;
  }
  // Is the stone on (x, y) part of five or more in a row?
  bool MakesFive(int x, int y) const {
    const int s = S[x][y];
    TRowStones copy = *this;
    copy.S[x][y] = 0;
    return copy.FiveAt(x, y, s);
  }
  bool AnyFiveInARow() const {
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y)
        if (S[x][y] && MakesFive(x, y)) return true;
    return false;
  }
};

// The stones of the engine's board.
inline TRowStones RowStonesOfBoard() {
  TRowStones t;
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) t.S[x][y] = Board->Cells[x][y].Side;
  return t;
}
