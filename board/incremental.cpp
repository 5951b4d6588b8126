// The incremental pattern update and the four make/unmake operations: a stone
// put on or taken off a cell re-judges the empty cells within four steps of
// it along its four lines, and nothing else.
//
// An unmake whose make is the last one still standing writes back the values
// its make logged instead of judging again (board/undo.h): the same values,
// since the stones are those of the moment of the make.

#include <cassert>
#include <cstring>

#include "board/board.h"
#include "hash_table/hash_table.h"
#include "lib/list.h"

namespace {

// First highest code of side s over the four directions.
inline int HighestDir(const TStone& cell, int s) {
  int best = 0;
  for (int d = 1; d < 4; ++d)
    if (cell.Code[d][s] > cell.Code[best][s]) best = d;
  return best;
}

// Keeps BestLevel, BestDir and ThreatCells membership after the level of the
// code in direction d changed from that of old to that of now.
__attribute__((noinline)) void AdjustBest(TBoard& b, TStone& cell, int old, int now, int s, int d) {
  const int cur = cell.BestLevel[s];
  if (now > old) {
    const int lv = PatternLevel[now];
    if (cur >= lv) return;
    if (cur >= 1) ListRemove(b.ThreatCells[s][cur], &cell);
    b.ThreatCells[s][lv].push_back(&cell);
    cell.BestLevel[s] = uint8_t(lv);
    cell.BestDir[s] = uint8_t(d);
  } else {
    if (cell.BestDir[s] != d) return;
    const int best = HighestDir(cell, s);
    cell.BestDir[s] = uint8_t(best);
    const int lv = PatternLevel[cell.Code[best][s]];
    if (lv >= cur) return;
    cell.BestLevel[s] = uint8_t(lv);
    ListRemove(b.ThreatCells[s][cur], &cell);
    if (lv >= 1) b.ThreatCells[s][lv].push_back(&cell);
  }
}

// The light form's best-level upkeep: no lists.
__attribute__((noinline)) void AdjustBestLight(TStone& cell, int old, int now, int s, int d) {
  if (now > old) {
    const int lv = PatternLevel[now];
    if (lv > cell.BestLevel[s]) {
      cell.BestLevel[s] = uint8_t(lv);
      cell.BestDir[s] = uint8_t(d);
    }
  } else if (cell.BestDir[s] == d && PatternLevel[now] != PatternLevel[old]) {
    const int best = HighestDir(cell, s);
    cell.BestDir[s] = uint8_t(best);
    cell.BestLevel[s] = PatternLevel[cell.Code[best][s]];
  }
}

// Where a sweep logs what it replaces; Log false for the judgements that no
// unmake will write back.
struct TLogCursor {
  TUndoCell* Next;
  TUndoLevel* Level;
};

// Stores a judgement of one side of the cell along d: code now with its key
// squares. Returns the score change (full form); only a change of level,
// which is rare, takes the best-level upkeep (and is logged).
template <bool Full, bool Log>
__attribute__((always_inline)) inline int32_t StoreCode(TBoard& b, TStone& cell, int d, int s, int now,
                                                        uint32_t keys, TLogCursor& log, int index) {
  const int old = cell.Code[d][s];
  cell.Code[d][s] = uint8_t(now);
  cell.Keys[d][s] = keys;
  int32_t delta = 0;
  if constexpr (Full) {
    delta = PatternScore[now] - PatternScore[old];
    cell.Score[s] += delta;
  }
  if (PatternLevel[old] != PatternLevel[now]) [[unlikely]] {
    if constexpr (Log) *log.Level++ = TUndoLevel{uint16_t(index), uint8_t(d), uint8_t(s), uint8_t(old), uint8_t(now)};
    if constexpr (Full)
      AdjustBest(b, cell, old, now, s, d);
    else
      AdjustBestLight(cell, old, now, s, d);
  }
  return delta;
}

// Table entry (code | frame start << 5) of one side of a cell at line
// position p, from the line words, and its packed key squares at slot
// x | y << 5 along d.
__attribute__((always_inline)) inline uint8_t JudgeEntry(uint32_t blockers, uint32_t own, int p) {
  return PatternTable[BlockClass[(blockers >> p) & 0x1FF]][(own >> p) & 0x1FF];
}
__attribute__((always_inline)) inline uint32_t EntryKeys(uint8_t entry, int d, uint32_t slot) {
  return KeyCellFactor[entry & 31] * slot + KeyPacking[d][entry];
}

// Judges one side of the cell along d; returns the score change (full form).
// Code and key squares are written whether or not they changed, which keeps
// the hot path free of a branch that no predictor could learn.
template <bool Full, bool Log>
__attribute__((always_inline)) inline int32_t JudgeSide(TBoard& b, TStone& cell, int d, uint32_t blockers,
                                                        uint32_t own, int p, int s, uint32_t slot,
                                                        TLogCursor& log, int index) {
  const uint8_t entry = JudgeEntry(blockers, own, p);
  return StoreCode<Full, Log>(b, cell, d, s, entry & 31, EntryKeys(entry, d, slot), log, index);
}

// A judged cell is fresh in d again.
__attribute__((noinline)) void ClearStale(TBoard& b, TStone& cell, int d) {
  if (!(cell.Stale & (1 << d))) return;
  cell.Stale = uint8_t(cell.Stale & ~(1 << d));
  if (!cell.Stale) --b.Undo.StaleCells;
}

// Judges both sides of an empty cell along d; slot is the cell's x | y << 5.
// The log keeps the cell's values along d from before.
template <bool Full, bool Log>
__attribute__((always_inline)) inline void UpdateCell(TBoard& b, TStone& cell, int d, uint32_t edgeMask,
                                                      uint32_t ws, uint32_t wt, int p, int s, uint32_t slot,
                                                      int32_t& acc, TLogCursor& log, int index) {
  if (cell.Side) return;
  if constexpr (Log) {
    TUndoCell& u = *log.Next++;
    u.Cell = uint16_t(index);
    u.Dir = uint8_t(d);
    std::memcpy(u.Code, cell.Code[d], sizeof u.Code);
    std::memcpy(u.Keys, cell.Keys[d], sizeof u.Keys);
  }
  acc += JudgeSide<Full, Log>(b, cell, d, edgeMask | wt, ws, p, s, slot, log, index);
  acc -= JudgeSide<Full, Log>(b, cell, d, edgeMask | ws, wt, p, 1 - s, slot, log, index);
  if (cell.Stale) [[unlikely]]
    ClearStale(b, cell, d);
}

template <int D>
struct TLineStep {
  static constexpr int DX = D == 1 ? 0 : 1, DY = D == 0 ? 0 : D == 3 ? -1 : 1;
  static constexpr int Step = DX * BoardSize + DY;  // between neighbouring cells of the line
  static constexpr int SlotStep = DX + 32 * DY;     // between their x | y << 5 slots
  static constexpr int BackSlot = HalfLines[2 * D].Slot, ForwardSlot = HalfLines[2 * D + 1].Slot;
  static_assert(HalfLines[2 * D].DX == -DX && HalfLines[2 * D].DY == -DY && HalfLines[2 * D].Dir == D);
};

// Sets (place) or clears the bit of (x, y) in its line word of direction D.
template <int D>
__attribute__((always_inline)) inline uint32_t* FlipBit(TBoard& b, int x, int y, int s, bool place) {
  uint32_t* words = b.LineBits[D][LineIndex(D, x, y)];
  const uint32_t bit = 1u << (LinePos(D, x, y) + 4);
  if (place)
    words[s] |= bit;
  else
    words[s] &= ~bit;
  return words;
}

// Flips the bit of (x, y) in its line word of direction D and re-judges the
// neighbours on that line: the backward cells 1..reach, then the forward
// cells 1..reach, passing over stones on the way.
template <bool Full, bool Log, int D>
__attribute__((always_inline)) inline void SweepLine(TBoard& b, int x, int y, int s, bool place, int32_t& acc,
                                                     TLogCursor& log) {
  using L = TLineStep<D>;
  const uint32_t* words = FlipBit<D>(b, x, y, s, place);
  const int line = LineIndex(D, x, y), pos = LinePos(D, x, y);
  const uint32_t ws = words[s], wt = words[1 - s], mask = EdgeMaskOf(D, line);
  TStone* const centre = &b.Cells[x][y];
  const int index = x * BoardSize + y;
  const uint32_t slot = uint32_t(x | y << 5);
  const int back = EdgeReach[x][y][L::BackSlot], forward = EdgeReach[x][y][L::ForwardSlot];
  for (int i = 1; i <= back; ++i)
    UpdateCell<Full, Log>(b, centre[-i * L::Step], D, mask, ws, wt, pos - i, s, slot - uint32_t(i * L::SlotStep),
                          acc, log, index - i * L::Step);
  for (int i = 1; i <= forward; ++i)
    UpdateCell<Full, Log>(b, centre[i * L::Step], D, mask, ws, wt, pos + i, s, slot + uint32_t(i * L::SlotStep),
                          acc, log, index + i * L::Step);
}

// The neighbour sweep of every make and unmake: directions 0, 1, 2, 3.
template <bool Full, bool Log>
__attribute__((always_inline)) inline void FlipAndSweep(TBoard& b, int x, int y, int s, bool place, int32_t& acc,
                                                        TLogCursor& log) {
  SweepLine<Full, Log, 0>(b, x, y, s, place, acc, log);
  SweepLine<Full, Log, 1>(b, x, y, s, place, acc, log);
  SweepLine<Full, Log, 2>(b, x, y, s, place, acc, log);
  SweepLine<Full, Log, 3>(b, x, y, s, place, acc, log);
}

// Only the line words: what an unmake that writes back its log still flips.
__attribute__((always_inline)) inline void ClearBits(TBoard& b, int x, int y, int s) {
  FlipBit<0>(b, x, y, s, false);
  FlipBit<1>(b, x, y, s, false);
  FlipBit<2>(b, x, y, s, false);
  FlipBit<3>(b, x, y, s, false);
}

// Pushes the record of a make of the cell; trusted when every cell is fresh.
TUndoRecord& PushRecord(TUndoLog& u, int index, bool full) {
  // A log that fills up (never in a search; only if stones were left standing
  // out of order again and again) is dropped: an unmake without a record
  // judges again.
  if (u.Depth == TUndoLog::MaxRecords || u.EntryTop + TUndoLog::MaxEntriesPerMake > TUndoLog::MaxEntries ||
      u.LevelTop + TUndoLog::MaxEntriesPerMake > TUndoLog::MaxEntries)
    u.Clear();
  TUndoRecord& r = u.Records[u.Depth++];
  r.Cell = uint16_t(index);
  r.Full = full;
  r.State = u.CellsFresh() ? UndoTrusted : UndoUntrusted;
  r.First = r.End = u.EntryTop;
  r.LevelFirst = r.LevelEnd = u.LevelTop;
  return r;
}

TLogCursor OpenLog(TUndoLog& u, const TUndoRecord& r) {
  return {u.Entries + r.First, u.LevelEntries + r.LevelFirst};
}

void CloseRecord(TUndoLog& u, TUndoRecord& r, const TLogCursor& log) {
  r.End = uint32_t(log.Next - u.Entries);
  r.LevelEnd = uint32_t(log.Level - u.LevelEntries);
  u.EntryTop = r.End;
  u.LevelTop = r.LevelEnd;
}

// Takes the record of the stone on the cell off the log. Returns it when the
// unmake may write its log back: it was the last make still standing, the
// board vouched for its cells at the make and still does. A record taken from
// under others leaves them untrusted: the stones at their makes included this
// one.
const TUndoRecord* TakeRecord(TUndoLog& u, int index, bool full) {
  int i = u.Depth - 1;
  while (i >= 0 && (u.Records[i].Cell != index || u.Records[i].State == UndoRemoved)) --i;
  if (i < 0) return nullptr;
  TUndoRecord& r = u.Records[i];
  if (i == u.Depth - 1) {
    u.Depth = i;
    while (u.Depth > 0 && u.Records[u.Depth - 1].State == UndoRemoved) --u.Depth;
    u.EntryTop = u.Depth > 0 ? u.Records[u.Depth - 1].End : 0;
    u.LevelTop = u.Depth > 0 ? u.Records[u.Depth - 1].LevelEnd : 0;
    // The entries stay readable until the next make pushes a record.
    return r.State == UndoTrusted && r.Full == full && u.CellsFresh() ? &r : nullptr;
  }
  r.State = UndoRemoved;
  for (int j = i + 1; j < u.Depth; ++j)
    if (u.Records[j].State == UndoTrusted) u.Records[j].State = UndoUntrusted;
  return nullptr;
}

// Writes back the logged values; returns the accumulator. Judging again
// would give each logged cell its values from before the make; a cell's
// best level and the lists follow only the changes of level, replayed in the
// order of the sweep after all codes are back (the upkeep of a cell reads
// only that cell's codes of one side, and each cell lies on one line of the
// stone, so no replayed change sees another's code).
template <bool Full>
int32_t WriteBack(TBoard& b, const TUndoRecord& r, int s) {
  TStone* const cells = &b.Cells[0][0];
  int32_t acc = 0;
  for (uint32_t k = r.First; k < r.End; ++k) {
    const TUndoCell& u = b.Undo.Entries[k];
    TStone& cell = cells[u.Cell];
    if constexpr (Full) {
      const int32_t own = PatternScore[u.Code[s]] - PatternScore[cell.Code[u.Dir][s]];
      const int32_t other = PatternScore[u.Code[1 - s]] - PatternScore[cell.Code[u.Dir][1 - s]];
      cell.Score[s] += own;
      cell.Score[1 - s] += other;
      acc += own - other;
    }
    std::memcpy(cell.Code[u.Dir], u.Code, sizeof u.Code);
    std::memcpy(cell.Keys[u.Dir], u.Keys, sizeof u.Keys);
  }
  for (uint32_t k = r.LevelFirst; k < r.LevelEnd; ++k) {
    const TUndoLevel& l = b.Undo.LevelEntries[k];
    if constexpr (Full)
      AdjustBest(b, cells[l.Cell], l.After, l.Before, l.Side, l.Dir);
    else
      AdjustBestLight(cells[l.Cell], l.After, l.Before, l.Side, l.Dir);
  }
  return acc;
}

// The cell freed by a LightUnmake that judged again keeps its frozen fields;
// marks the directions where they differ from a judgement now.
void MarkFreedCell(TBoard& b, int x, int y) {
  TStone& cell = b.Cells[x][y];
  const uint32_t slot = uint32_t(x | y << 5);
  int stale = 0;
  for (int d = 0; d < 4; ++d) {
    const int line = LineIndex(d, x, y), p = LinePos(d, x, y);
    const uint32_t* w = b.LineBits[d][line];
    const uint32_t mask = EdgeMaskOf(d, line);
    for (int s = 0; s < 2; ++s) {
      const uint8_t entry = JudgeEntry(mask | w[1 - s], w[s], p);
      if ((entry & 31) != cell.Code[d][s] || EntryKeys(entry, d, slot) != cell.Keys[d][s]) stale |= 1 << d;
    }
  }
  b.Undo.StaleCells += (stale != 0) - (cell.Stale != 0);
  cell.Stale = uint8_t(stale);
}

}  // namespace

void TBoard::UpdateLineCell(TStone& cell, int d, uint32_t edgeMask, uint32_t ws, uint32_t wt, int p, int s,
                            int32_t& acc) {
  // Words of the caller's own: the cell may no longer agree with the board.
  Undo.Trusted = false;
  TLogCursor none{nullptr, nullptr};
  UpdateCell<true, false>(*this, cell, d, edgeMask, ws, wt, p, s, uint32_t(cell.X | cell.Y << 5), acc, none,
                          cell.Index());
}

void TBoard::UpdateLineCellLight(TStone& cell, int d, uint32_t edgeMask, uint32_t ws, uint32_t wt, int p, int s) {
  Undo.Trusted = false;
  int32_t unused = 0;
  TLogCursor none{nullptr, nullptr};
  UpdateCell<false, false>(*this, cell, d, edgeMask, ws, wt, p, s, uint32_t(cell.X | cell.Y << 5), unused, none,
                           cell.Index());
}

void TBoard::RecodeCell(int x, int y) {
  TStone& cell = Cells[x][y];
  int32_t unused = 0;
  TLogCursor none{nullptr, nullptr};
  for (int d = 0; d < 4; ++d) {
    const int line = LineIndex(d, x, y);
    const uint32_t* words = LineBits[d][line];
    UpdateCell<true, false>(*this, cell, d, EdgeMaskOf(d, line), words[0], words[1], LinePos(d, x, y), 0,
                            uint32_t(x | y << 5), unused, none, cell.Index());
  }
}

void TBoard::Make(int side, int x, int y) {
  TStone& cell = Cells[x][y];
  const int s = side - 1;
  TUndoRecord& rec = PushRecord(Undo, x * BoardSize + y, true);
  // Steps 1 and 2: the cell's own term leaves the evaluation.
  ++StoneCount;
  int32_t acc = 0;
  Eval += cell.Score[1] - cell.Score[0];
  // Step 3, occupy: hash, side, and the cell's pattern data cleared; its
  // codes and keys are logged for the unmake, which would judge them again.
  PositionHash ^= ZobristKeys[s][x][y];
  cell.Side = uint8_t(side);
  for (int t = 0; t < 2; ++t)
    if (cell.BestLevel[t] >= 1) ListRemove(ThreatCells[t][cell.BestLevel[t]], &cell);
  std::memcpy(rec.Code, cell.Code, sizeof rec.Code);
  std::memcpy(rec.Keys, cell.Keys, sizeof rec.Keys);
  if (cell.Stale) {
    cell.Stale = 0;
    --Undo.StaleCells;
  }
  cell.ClearPatterns();
  // Steps 4 and 5: line words and neighbours; acc is the mover's gain minus
  // the other's.
  TLogCursor log = OpenLog(Undo, rec);
  FlipAndSweep<true, true>(*this, x, y, s, true, acc, log);
  CloseRecord(Undo, rec, log);
  Eval += s == 0 ? acc : -acc;
  assert(VerifyIncremental());
}

void TBoard::Unmake(int side, int x, int y) {
  TStone& cell = Cells[x][y];
  const int s = side - 1;
  const TUndoRecord* rec = TakeRecord(Undo, x * BoardSize + y, true);
  // Steps 1 and 2: vacate, with the side stored in the cell.
  --StoneCount;
  PositionHash ^= ZobristKeys[cell.Side - 1][x][y];
  cell.Side = 0;
  int32_t acc = 0;
  if (rec) {
    // Steps 3 and 4 from the log: the neighbours' values before the make, in
    // the order of the sweep, then the freed cell's own, direction by
    // direction and side 0 before side 1 as judging it again would store them.
    ClearBits(*this, x, y, s);
    acc = WriteBack<true>(*this, *rec, s);
    TLogCursor none{nullptr, nullptr};
    for (int d = 0; d < 4; ++d)
      for (int t = 0; t < 2; ++t) StoreCode<true, false>(*this, cell, d, t, rec->Code[d][t], rec->Keys[d][t], none, 0);
  } else {
    // Step 3, line words and neighbours; step 4, the freed cell judged again.
    TLogCursor none{nullptr, nullptr};
    FlipAndSweep<true, false>(*this, x, y, s, false, acc, none);
    RecodeCell(x, y);
  }
  // Step 5: the freed cell's term rejoins the evaluation.
  Eval += cell.Score[0] - cell.Score[1];
  Eval += s == 0 ? acc : -acc;
  assert(VerifyIncremental());
}

void TBoard::LightMake(int side, int x, int y) {
  TUndoRecord& rec = PushRecord(Undo, x * BoardSize + y, false);
  ++StoneCount;
  PositionHash ^= ZobristKeys[side - 1][x][y];
  Cells[x][y].Side = uint8_t(side);
  int32_t unused = 0;
  TLogCursor log = OpenLog(Undo, rec);
  FlipAndSweep<false, true>(*this, x, y, side - 1, true, unused, log);
  CloseRecord(Undo, rec, log);
}

void TBoard::LightUnmake(int side, int x, int y) {
  const TUndoRecord* rec = TakeRecord(Undo, x * BoardSize + y, false);
  --StoneCount;
  PositionHash ^= ZobristKeys[side - 1][x][y];
  Cells[x][y].Side = 0;
  // The freed cell keeps the fields frozen at its LightMake: right again once
  // the stones put down after it are gone, or once a later sweep re-judges it.
  if (rec) {
    ClearBits(*this, x, y, side - 1);
    WriteBack<false>(*this, *rec, side - 1);
    return;
  }
  int32_t unused = 0;
  TLogCursor none{nullptr, nullptr};
  FlipAndSweep<false, false>(*this, x, y, side - 1, false, unused, none);
  MarkFreedCell(*this, x, y);
}
