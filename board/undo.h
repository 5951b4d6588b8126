#pragma once
#include <cstdint>

#include "board/geometry.h"

// The undo log of the four make operations. Each make keeps, in a record for
// the stone it put down, what its sweep judged: per line, the line words before
// the make and every judged cell with its codes and key squares from before.
// The unmake takes the stone away line by line. The judgement of a cell along
// a line depends only on the stones of that line within four steps of the
// cell, so on a line whose stones within eight steps of the stone are those of
// the moment of the make, judging the logged cells again gives exactly the
// logged values: the unmake writes them back instead (with the same score and
// best-level upkeep a judgement has). On any other line it judges again.
//
// That holds only for values that were fresh when logged: a cell is fresh in a
// direction when its stored code and key squares there are what judging it
// then would give. Every empty cell is fresh except, for a while, a cell freed
// by a LightUnmake on a line whose stones changed while it stood: its fields
// stay frozen from its make (that is the light form's behaviour). TStone::Stale
// marks such cells by direction; a line with a stale cell at the make is
// judged again at the unmake. A logged cell that is not stale holds what the
// make's judgement left, so where none is the changes of level at the unmake
// are those of the make the other way round.

// A judged cell's values along the line before the judgement.
struct TUndoCell {
  uint16_t Cell;  // cell index x * 20 + y
  uint8_t Code[2];
  uint32_t Keys[2];
};
static_assert(sizeof(TUndoCell) == 12);

// A judgement that changed the level of a code: what the best-level upkeep
// needs, after the judgements of its line, and again at the unmake.
struct TLevelChange {
  uint16_t Cell;
  uint8_t Dir, Side;
  uint8_t Before, After;  // codes before and after the judgement
};

struct TUndoRecord {
  uint8_t Full;        // made by Make (1) or LightMake (0)
  uint8_t StaleLines;  // bit d: line d had a stale cell at the make
  uint8_t OwnStale;    // the cell's own Stale mask at a full make
  // Where each line's logged cells and changes of level end, counted from
  // the record's first ones (lines in order 0..3).
  uint8_t CellEnd[4], LevelEnd[4];
  uint32_t CellFirst, LevelFirst;  // in TUndoLog::CellLog and LevelLog
  uint32_t Words[4][2];  // line words before the make, by direction and side index
  // Full Make only: the cell's own codes and key squares before the make,
  // what judging it again at its unmake gives on unchanged lines.
  uint8_t Code[4][2];
  uint32_t Keys[4][2];
};

// The records and their logs live on stacks, so that the ones in use stay
// few and close together; a record taken from under others leaves a hole that goes when
// the records above it go.
struct TUndoLog {
  static constexpr int MaxRecords = 1024;
  // A sweep judges at most 8 cells per line, each for two sides.
  static constexpr uint32_t MaxCells = MaxRecords * 32, MaxLevels = MaxRecords * 64;
  TUndoRecord Records[MaxRecords];
  TUndoCell CellLog[MaxCells];
  TLevelChange LevelLog[MaxLevels];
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
