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

#if defined(__SANITIZE_ADDRESS__)
constexpr int TssScale = 8;  // sanitizer builds run an eighth of the cases
#else
constexpr int TssScale = 1;
#endif

// What a search must leave as it found it. The order of cells inside a
// ThreatCells list and BestDir among equal levels may differ after full
// moves undone out of order, so lists are compared as sets and BestDir not
// at all. Keys of occupied cells are stale by design and not compared.
struct TBoardSnapshot {
  struct TCellState {
    uint8_t Side, BestLevel[2], Code[4][2];
    uint32_t Keys[4][2];
    int32_t Score[2];
  };
  TCellState Cells[BoardSize][BoardSize];
  uint32_t LineBits[4][39][2];
  int32_t StoneCount, Eval;
  uint64_t Hash;
  std::set<const TStone*> Threats[2][5];

  void Take() {
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y) {
        const TStone& s = Board->Cells[x][y];
        TCellState& c = Cells[x][y];
        c = {};
        c.Side = s.Side;
        for (int i = 0; i < 2; ++i) {
          c.BestLevel[i] = s.BestLevel[i];
          c.Score[i] = s.Score[i];
          for (int d = 0; d < 4; ++d) {
            c.Code[d][i] = s.Code[d][i];
            c.Keys[d][i] = s.Side ? 0 : s.Keys[d][i];
          }
        }
      }
    std::copy(&Board->LineBits[0][0][0], &Board->LineBits[0][0][0] + 4 * 39 * 2, &LineBits[0][0][0]);
    StoneCount = Board->StoneCount;
    Eval = Board->Eval;
    Hash = Board->PositionHash;
    for (int s = 0; s < 2; ++s)
      for (int l = 0; l < 5; ++l) Threats[s][l] = {Board->ThreatCells[s][l].begin(), Board->ThreatCells[s][l].end()};
  }

  // Empty string when the board matches, else the first difference.
  std::string Diff() const {
    TBoardSnapshot now;
    now.Take();
    if (now.StoneCount != StoneCount) return "StoneCount";
    if (now.Hash != Hash) return "PositionHash";
    if (now.Eval != Eval) return "Eval";
    if (!std::equal(&LineBits[0][0][0], &LineBits[0][0][0] + 4 * 39 * 2, &now.LineBits[0][0][0])) return "LineBits";
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y) {
        const TCellState &a = Cells[x][y], &b = now.Cells[x][y];
        const std::string at = " at (" + std::to_string(x) + "," + std::to_string(y) + ")";
        if (a.Side != b.Side) return "Side" + at;
        for (int i = 0; i < 2; ++i) {
          if (a.BestLevel[i] != b.BestLevel[i]) return "BestLevel" + at;
          if (a.Score[i] != b.Score[i]) return "Score" + at;
          for (int d = 0; d < 4; ++d) {
            if (a.Code[d][i] != b.Code[d][i]) return "Code" + at;
            if (a.Keys[d][i] != b.Keys[d][i]) return "Keys" + at;
          }
        }
      }
    for (int s = 0; s < 2; ++s)
      for (int l = 0; l < 5; ++l)
        if (Threats[s][l] != now.Threats[s][l])
          return "ThreatCells[" + std::to_string(s) + "][" + std::to_string(l) + "]";
    return "";
  }
};

// Snapshot compare plus the from-scratch recount.
inline ::testing::AssertionResult BoardAsBefore(const TBoardSnapshot& before) {
  const std::string diff = before.Diff();
  if (!diff.empty()) return ::testing::AssertionFailure() << "board changed: " << diff;
  return BoardIsSound();
}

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
