#pragma once
#include <cstdint>
#include <vector>

#include "proof_tree.h"

class TBoard;
struct TStone;

namespace kavrin::solve {

// Depth-first proof-number search over threat moves, on the engine's board.
//
// The game searched is the threat game of the attacker: on its turn it plays
// a five, or blocks the defender's five cell (the only move then), or makes
// a threat: a four, an open four, an open or broken three (the cells of its
// threat lists, ThreatCells levels 1 to 3), or a move after which two of its
// fours would cross on one cell. The defender, facing a five cell, blocks
// it; facing winning cells (where one stone makes two five cells: the
// open-four cells of a three, crossing fours), it may play every cell after
// which none is left (the defence points) and every four of its own (which
// gains a tempo). The attacker wins with a five on its turn or two five
// cells the defender cannot both block; it loses the threat game when the
// defender makes five, or when it has no threat left to make or standing.
//
// Positions are keyed by the board's PositionHash in a table of proof and
// disproof numbers; stones are only ever added, so a position is reached at
// one depth only and a stored result holds wherever it is met. The search
// runs in rounds of a growing depth bound (short wins are found before a
// long proof is followed for long), each with a fresh table, until the root
// is proven, disproven under the full bound, or the deadline passes: more
// time searches further.
class TThreatPns {
 public:
  enum TResult { Proven, Disproven, Unknown };

  // tableEntries: size of the table, rounded up to a power of two.
  TThreatPns(TBoard& board, int attacker, int64_t tableEntries);

  // Searches the board's position, the attacker to move, until deadline (a
  // ClockDays value) or until maxNodes positions were visited: a node
  // budget makes the result independent of the machine's speed.
  // A search that ran out of time may be called again: it goes on in the
  // round it was in, with what the table holds.
  TResult Search(double deadline, int64_t maxNodes = INT64_MAX);

  // After Proven: the proof as a tree whose top is the attacker's first
  // move. False when it cannot be written within maxMoves tree moves or by
  // the deadline (entries the table lost are searched again).
  bool Tree(TProofMove& top, double deadline, int maxMoves = 200000);

  int64_t Nodes() const { return NodeCount; }

  // Moves of the threat game in the board's position; the attacker to move
  // when attackerTurn. Returns +1 when the position is won for the attacker
  // as it stands, -1 when lost, 0 with the moves in cells (counter marks the
  // defender's fours that are no defence).
  struct TCell {
    uint8_t X, Y;
    bool Counter;
  };
  static constexpr int MaxMoves = 160;
  int Moves(bool attackerTurn, int ply, TCell* cells, int& count);

 private:
  // One position of the table. Generation tells the entries of the current
  // depth bound from those of an earlier, shallower one.
  struct TEntry {
    uint64_t Key;
    uint32_t Pn, Dn;
    uint32_t Work;
    uint8_t BestX, BestY;
    uint8_t Generation;
  };
  static_assert(sizeof(TEntry) == 24);

  // The cells where side index s makes two five cells at once: its open
  // fours and the cells where two of its fours cross.
  int WinningCells(int s, const TStone** out, int cap) const;
  bool HasWinningCell(int s) const;
  void Mid(bool attackerTurn, int ply, uint32_t thPn, uint32_t thDn);
  const TEntry* Find(uint64_t key) const;
  void Store(uint64_t key, uint32_t pn, uint32_t dn, uint32_t work, int bestX, int bestY);
  bool Extract(bool attackerTurn, int ply, std::vector<TProofMove>& into, double deadline, int& budget);

  TBoard& B;
  const int Attacker, Defender, A, D;
  std::vector<TEntry> Table;
  uint64_t Mask = 0;
  int64_t NodeCount = 0;
  double Deadline = 0;
  int64_t NodeLimit = INT64_MAX;
  int DepthLimit = 0;  // plies below the root the threat game may last in this round
  int Round = -1;      // index of the round in progress
  uint8_t Generation = 1;
  bool Aborted = false;
};

}  // namespace kavrin::solve
