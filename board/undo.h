#pragma once
#include <cstdint>

#include "board/geometry.h"

// The undo log of the four make operations. Each make keeps, in a record for
// the stone it put down, what its sweep judged: per line, the line words
// before the make, which places it judged, and for each of them the cell's
// codes and frame starts along the line from before. The unmake takes the
// stone away line by line. The judgement of a cell along a line depends only
// on the stones of that line within four steps of the cell, so on a line
// whose stones within eight steps of the stone are those of the moment of the
// make, judging the logged cells again gives exactly the logged values: the
// unmake writes them back instead (with the same score and best-level upkeep
// a judgement has). On any other line it judges again.
//
// That holds only for values that were fresh when logged: a cell is fresh in
// a direction when its stored code and key squares there are what judging it
// then would give. Every empty cell is fresh except, for a while, a cell
// freed by a LightUnmake on a line whose stones changed while it stood: its
// fields stay frozen from its make (that is the light form's behaviour).
// TStone::Stale marks such cells by direction; a line with a stale cell at
// the make is judged again at the unmake.

struct TUndoRecord {
  uint8_t Full;        // made by Make (1) or LightMake (0)
  uint8_t StaleLines;  // bit d: line d had a stale cell at the make
  uint8_t OwnStale;    // the cell's own Stale mask at a full make
  uint8_t JudgedPlaces[4];  // by direction, bit p: the make judged the cell at place p
  // Full Make only: the cell's own codes and frame starts before the make,
  // what judging it again at its unmake gives on unchanged lines.
  uint8_t Code[4][2], Frame[4][2];
  uint32_t Words[4][2];  // line words before the make, by direction and side index
  // Judged[d][place]: for the cell at that place of line d's sweep (board/
  // incremental.cpp), if it was judged, its two codes (low half) and frame
  // starts (high half) as stored side by side in the cell before.
  uint32_t Judged[4][8];
};

// The records live on a stack, so that the ones in use stay few and close
// together; a record taken from under others leaves a hole that goes when the
// records above it go.
struct TUndoLog {
  static constexpr int MaxRecords = 1024;
  TUndoRecord Records[MaxRecords];
  uint8_t Live[MaxRecords];   // record in use
  int16_t Slot[CellCount];    // record of the stone on each cell, -1 for none
  int Top = 0;                // records 0..Top-1 on the stack
  // False once a cell was judged from outside the make operations (a test
  // calling UpdateLineCell with words of its own): then nothing is written
  // back until NewGame judges every cell again.
  bool Trusted = true;

  void Clear() {
    Top = 0;
    for (int16_t& slot : Slot) slot = -1;
  }
};
