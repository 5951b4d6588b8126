#pragma once
// Helpers for the tests of the threat-sequence prover and the three-and-four
// driver: hand-built threat trees in TssPool, and a snapshot of everything a
// search must leave as it found it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "tests/board_fixture.h"

namespace prover_test {

// Starts a fresh game with the stones of the picture and empty threat pools.
inline void SetUpPosition(const std::vector<std::string>& rows, int originX = 0, int originY = 0) {
  EnsureEngineStartup();
  Board->NewGame();
  PlacePicture(rows, originX, originY);
  Board->TssPool.NodeCount = 0;
  Board->VerifyPool.NodeCount = 0;
}

// Appends a threat node for the attacker's move (x, y) along dir under parent
// (0: a first-level node, not linked into the sentinel) as its last child.
// Replies are the cell's key squares in the current position; WinPath is set,
// as the expansion leaves it on every node of a candidate win.
inline int32_t AddProofNode(int32_t parent, int x, int y, int dir, int attacker) {
  TTSS_BUF& pool = Board->TssPool;
  const int32_t n = ++pool.NodeCount;
  ThreatNode& node = pool.Nodes[n];
  node.Move = uint16_t(x | y << 5 | dir << 10);
  node.Replies = Board->Cells[x][y].Keys[dir][attacker - 1];
  node.Parent = parent;
  node.FirstChild = 0;
  node.NextSibling = 0;
  node.Flags = WinPath;
  if (parent != 0) {
    ThreatNode& p = pool.Nodes[parent];
    if (p.FirstChild == 0) {
      p.FirstChild = n;
    } else {
      int32_t c = p.FirstChild;
      while (pool.Nodes[c].NextSibling) c = pool.Nodes[c].NextSibling;
      pool.Nodes[c].NextSibling = n;
    }
  }
  return n;
}

inline bool ListHasCell(const TStoneList& list, int x, int y) {
  return std::any_of(list.begin(), list.end(), [&](const TStone* s) { return s->X == x && s->Y == y; });
}

inline bool StoredDistance(int& distance) {
  return HashTable->Lookup(Board->StoneCount, Board->PositionHash, distance);
}

// Everything a search must give back: stones, line words, hash, counters,
// Eval, every empty cell's codes, keys, scores and best levels, and which
// cells are in which ThreatCells list (the order inside a list and BestDir
// among equal levels may change with the order of unmaking).
struct TProofSnapshot {
  int32_t StoneCount, Eval;
  uint64_t Hash;
  uint32_t LineBits[4][39][2];
  uint8_t Side[CellCount];
  uint8_t Code[CellCount][4][2];
  uint32_t Keys[CellCount][4][2];
  int32_t Score[CellCount][2];
  uint8_t BestLevel[CellCount][2];
  std::vector<int> Lists[2][5];

  void Take() {
    const TBoard& b = *Board;
    StoneCount = b.StoneCount;
    Eval = b.Eval;
    Hash = b.PositionHash;
    std::memcpy(LineBits, b.LineBits, sizeof LineBits);
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y) {
        const TStone& c = b.Cells[x][y];
        const int i = x * BoardSize + y;
        Side[i] = c.Side;
        std::memcpy(Code[i], c.Code, sizeof c.Code);
        if (c.Side == 0)
          std::memcpy(Keys[i], c.Keys, sizeof c.Keys);
        else
          std::memset(Keys[i], 0, sizeof Keys[i]);
        Score[i][0] = c.Score[0];
        Score[i][1] = c.Score[1];
        BestLevel[i][0] = c.BestLevel[0];
        BestLevel[i][1] = c.BestLevel[1];
      }
    for (int s = 0; s < 2; ++s)
      for (int l = 0; l < 5; ++l) {
        Lists[s][l].clear();
        for (const TStone* c : b.ThreatCells[s][l]) Lists[s][l].push_back(c->Index());
        std::sort(Lists[s][l].begin(), Lists[s][l].end());
      }
  }

  // Empty when the board is as the snapshot found it, else what differs.
  std::string Diff() const {
    TProofSnapshot now;
    now.Take();
    std::ostringstream out;
    if (now.StoneCount != StoneCount) out << "StoneCount ";
    if (now.Eval != Eval) out << "Eval ";
    if (now.Hash != Hash) out << "PositionHash ";
    if (std::memcmp(now.LineBits, LineBits, sizeof LineBits)) out << "LineBits ";
    for (int i = 0; i < CellCount; ++i) {
      if (now.Side[i] != Side[i]) out << "Side(" << i / 20 << "," << i % 20 << ") ";
      if (std::memcmp(now.Code[i], Code[i], sizeof Code[i])) out << "Code(" << i / 20 << "," << i % 20 << ") ";
      if (std::memcmp(now.Keys[i], Keys[i], sizeof Keys[i])) out << "Keys(" << i / 20 << "," << i % 20 << ") ";
      if (std::memcmp(now.Score[i], Score[i], sizeof Score[i])) out << "Score(" << i / 20 << "," << i % 20 << ") ";
      if (std::memcmp(now.BestLevel[i], BestLevel[i], sizeof BestLevel[i]))
        out << "BestLevel(" << i / 20 << "," << i % 20 << ") ";
    }
    for (int s = 0; s < 2; ++s)
      for (int l = 0; l < 5; ++l)
        if (now.Lists[s][l] != Lists[s][l]) out << "ThreatCells[" << s << "][" << l << "] ";
    return out.str();
  }
};

}  // namespace prover_test
