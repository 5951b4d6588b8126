#pragma once
#include <cstdint>

#include "board/geometry.h"

// The undo log of the four make operations. Each make pushes a record of what
// its sweep judged: for every judged cell the codes and key squares before,
// and which judgements changed a level. When the stone is taken away again while
// its record is on top of the log, the stones on the board are those of the
// moment of its make, so judging the swept cells again would give back exactly
// those values: the unmake writes them back instead of judging. Every other
// unmake (out of order, or after the board could not vouch for its cells)
// judges again, as the sweep always did.
//
// A cell is fresh in a direction when its stored code and key squares there
// are what judging it now would give. Every empty cell is fresh except, for a
// while, a cell freed by a LightUnmake that judged again: its fields stay as
// they were frozen at its make (that is the light form's behaviour), and the
// stones around it may have changed since. TStone::Stale marks such cells by
// direction; a record is only trusted while no cell is stale.

// A judged cell's values along one direction before the judgement.
struct TUndoCell {
  uint16_t Cell;  // cell index x * 20 + y
  uint8_t Dir;
  uint8_t Code[2];
  uint32_t Keys[2];
};
static_assert(sizeof(TUndoCell) == 16);

// A judgement that changed the level of a code, in the order of the sweep:
// what the best-level upkeep of the unmake needs.
struct TUndoLevel {
  uint16_t Cell;
  uint8_t Dir, Side;
  uint8_t Before, After;  // code before and after the make
};

struct TUndoRecord {
  uint16_t Cell;
  uint8_t Full;     // made by Make (1) or LightMake (0)
  uint8_t State;    // UndoTrusted, UndoUntrusted or UndoRemoved
  // Its judged cells, and its changes of level (in the order of the sweep,
  // which the order of the lists depends on).
  uint32_t First, End, LevelFirst, LevelEnd;
  // Full Make only: the cell's own codes and key squares before the make,
  // what judging it again at its unmake gives.
  uint8_t Code[4][2];
  uint32_t Keys[4][2];
};

enum : uint8_t { UndoTrusted = 0, UndoUntrusted = 1, UndoRemoved = 2 };

struct TUndoLog {
  static constexpr int MaxRecords = 512;
  // A sweep judges at most 32 cells, each for two sides.
  static constexpr int MaxEntriesPerMake = 64;
  static constexpr uint32_t MaxEntries = MaxRecords * MaxEntriesPerMake;

  TUndoRecord Records[MaxRecords];
  int Depth = 0;
  uint32_t EntryTop = 0, LevelTop = 0;
  TUndoCell Entries[MaxEntries];
  TUndoLevel LevelEntries[MaxEntries];
  int StaleCells = 0;   // cells with a nonzero Stale mask
  // False once a cell was judged from outside the make operations (a test
  // calling UpdateLineCell with words of its own): then nothing is trusted
  // until NewGame judges every cell again.
  bool Trusted = true;

  void Clear() {
    Depth = 0;
    EntryTop = LevelTop = 0;
  }
  // Trusted: every cell fresh, so a skipped or restored judgement is exact.
  bool CellsFresh() const { return Trusted && StaleCells == 0; }
};
