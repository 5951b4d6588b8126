#pragma once
// Small helpers for tests on the one Board: stones from a picture, random
// plausible games from a seed, and a soundness check with a readable failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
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

// The Board as the rows PlacePicture reads, one C++ string literal a line
// with its y, so that a failing position can be pasted into a test.
inline std::string BoardPicture() {
  std::string out;
  for (int y = 0; y < BoardSize; ++y) {
    out += "    \"";
    for (int x = 0; x < BoardSize; ++x) {
      const int s = Board->Cells[x][y].Side;
      out += s == SideOwn ? 'X' : s == SideOpponent ? 'O' : '.';
    }
    out += "\",  // " + std::to_string(y) + "\n";
  }
  return out;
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
            c.Keys[d][i] = s.Side ? 0 : s.Keys(d, i);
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
