#pragma once
// Helpers for the threat-space search tests: a snapshot of everything a
// search must give back, and an independent replay of a four sequence on a
// plain array that knows nothing of the pattern tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "tests/board_fixture.h"

constexpr int TssScale = SanitizedBuild ? 8 : 1;  // sanitizer builds run an eighth of the cases

// A plain copy of the stones, and line scans on it.
struct TPlainBoard {
  int Side[BoardSize][BoardSize];

  void FromBoard() {
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y) Side[x][y] = Board->Cells[x][y].Side;
  }
  bool On(int x, int y) const { return x >= 0 && x < BoardSize && y >= 0 && y < BoardSize; }
  int Run(int x, int y, int dx, int dy, int side) const {
    int n = 0;
    for (int cx = x + dx, cy = y + dy; On(cx, cy) && Side[cx][cy] == side; cx += dx, cy += dy) ++n;
    return n;
  }
  // True when a stone of side on (x, y) is part of five or more in a row.
  bool MakesFive(int x, int y, int side) const {
    static const int D[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (const auto& d : D)
      if (1 + Run(x, y, d[0], d[1], side) + Run(x, y, -d[0], -d[1], side) >= 5) return true;
    return false;
  }
  // The empty cells where side would make five, in cell-index order.
  std::vector<std::pair<int, int>> FiveCells(int side) const {
    std::vector<std::pair<int, int>> cells;
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y)
        if (Side[x][y] == 0 && MakesFive(x, y, side)) cells.push_back({x, y});
    return cells;
  }
};

// Plays the attacker's moves in order on a plain copy of the Board, the
// defender answering each four at its completion cell. Empty string when the
// attacker makes five before the defender can; otherwise what went wrong.
inline std::string ReplayFourLine(int attacker, const std::vector<std::pair<int, int>>& moves) {
  const int defender = 3 - attacker;
  TPlainBoard p;
  p.FromBoard();
  for (size_t i = 0; i < moves.size(); ++i) {
    const auto [x, y] = moves[i];
    const std::string at = "move " + std::to_string(i) + " (" + std::to_string(x) + "," + std::to_string(y) + ")";
    if (!p.On(x, y) || p.Side[x][y] != 0) return at + " on a taken cell";
    if (p.MakesFive(x, y, attacker)) return "";
    p.Side[x][y] = attacker;
    if (!p.FiveCells(defender).empty()) return at + ": the defender has a five first";
    const auto completions = p.FiveCells(attacker);
    if (completions.empty()) return at + " is not a four";
    p.Side[completions[0].first][completions[0].second] = defender;
  }
  // The line ends with the attacker to move: a five cell must remain.
  return p.FiveCells(attacker).empty() ? "no five cell at the end" : "";
}

// The attacker moves of the chain ending at node, first move first.
inline std::vector<std::pair<int, int>> ChainMoves(const TTSS_BUF& pool, int32_t node) {
  std::vector<std::pair<int, int>> moves;
  for (int32_t i = node; i > 0; i = pool.Nodes[i].Parent)
    moves.insert(moves.begin(), {ThreatX(pool.Nodes[i]), ThreatY(pool.Nodes[i])});
  return moves;
}

// A board set up from a picture after a fresh NewGame.
inline void SetUpPicture(const std::vector<std::string>& rows, int originX = 0, int originY = 0) {
  EnsureEngineStartup();
  Board->NewGame();
  PlacePicture(rows, originX, originY);
}
