#pragma once
// Helpers for the tests of the threat-sequence prover and the three-and-four
// driver: positions from pictures and hand-built threat trees in TssPool.

#include <gtest/gtest.h>

#include <algorithm>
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
  node.Replies = Board->Cells[x][y].Keys(dir, attacker - 1);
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

}  // namespace prover_test
