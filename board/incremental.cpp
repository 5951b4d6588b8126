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

// Where a sweep logs the cells it judges, with their values from before,
// and the judgements that changed a level. Log false: only the changes of
// level are kept, for the upkeep after the sweep.
struct TLogCursor {
  TUndoCell* Next;
  TUndoLevel* Level;
};

// Room for the changes of level of one sweep that keeps no log.
struct TLevelScratch {
  TUndoLevel Items[TUndoLog::MaxEntriesPerMake];
};

// Judges side S of the empty cell along D from that side's own window and
// blocker window (other side's stones and the edge; bits above 8 ignored). Code
// and key squares are written whether or not they changed, which keeps the
// hot path free of a branch that no predictor could learn; a change of level,
// which is rare, is logged, and its best-level upkeep waits until the sweep
// is over. Returns the score change (full form).
template <bool Full, int D, int S>
__attribute__((always_inline)) inline int32_t JudgeSide(TStone& c, uint32_t slot, uint32_t own, uint32_t blockers,
                                                        int index, TLogCursor& log) {
  const uint8_t entry = PatternTable[BlockClass[blockers & 0x1FF]][own & 0x1FF];
  const int old = c.Code[D][S], now = entry & 31;
  c.Code[D][S] = uint8_t(now);
  c.Keys[D][S] = PackedKeys(entry, D, slot);
  if (PatternLevel[old] != PatternLevel[now]) [[unlikely]]
    *log.Level++ = TUndoLevel{uint16_t(index), uint8_t(D), uint8_t(S), uint8_t(old), uint8_t(now)};
  if constexpr (Full) {
    const int32_t delta = PatternScore[now] - PatternScore[old];
    c.Score[S] += delta;
    return delta;
  }
  return 0;
}

// A judged cell is fresh in d again.
__attribute__((noinline)) void ClearStale(TBoard& b, TStone& cell, int d) {
  if (!(cell.Stale & (1 << d))) return;
  cell.Stale = uint8_t(cell.Stale & ~(1 << d));
  if (!cell.Stale) --b.Undo.StaleCells;
}

// The words of one line as the judgements of its cells read them, for the
// mover's side S and the other, shifted so that the window of the cell k
// steps from position pos starts at bit k + 4: word << 4 >> pos (line words
// use bits 0..27, so nothing is lost).
struct TLineWords {
  uint32_t OwnS, BlockS, OwnT, BlockT;
  TLineWords(uint32_t ws, uint32_t wt, uint32_t edgeMask, int pos)
      : OwnS(ws << 4 >> pos), BlockS((edgeMask | wt) << 4 >> pos), OwnT(wt << 4 >> pos),
        BlockT((edgeMask | ws) << 4 >> pos) {}
};

// Judges both sides of the cell k steps from the stone (-4..4); with Log, its values along D
// from before are logged first. acc gains the change of side S's score minus
// that of the other side. Occupied cells are passed over.
template <bool Full, bool Log, int D, int S>
__attribute__((always_inline)) inline void JudgeCell(TBoard& b, TStone& c, int k, uint32_t slot,
                                                     const TLineWords& w, int32_t& acc, TLogCursor& log) {
  if (c.Side) return;
  const int index = int(&c - &b.Cells[0][0]);
  if constexpr (Log) {
    TUndoCell& u = *log.Next++;
    u.Cell = uint16_t(index);
    u.Dir = uint8_t(D);
    std::memcpy(u.Code, c.Code[D], sizeof u.Code);
    std::memcpy(u.Keys, c.Keys[D], sizeof u.Keys);
  }
  acc += JudgeSide<Full, D, S>(c, slot, w.OwnS >> (k + 4), w.BlockS >> (k + 4), index, log);
  acc -= JudgeSide<Full, D, 1 - S>(c, slot, w.OwnT >> (k + 4), w.BlockT >> (k + 4), index, log);
  if (c.Stale) [[unlikely]]
    ClearStale(b, c, D);
}

// The best-level upkeep of the changes of level of a sweep, in the order of
// the sweep. Putting it off until the sweep is over changes nothing: the
// upkeep of a cell reads only that cell's codes of one side, and each cell
// lies on one line of the stone, so its other codes are the same either way;
// each side keeps its own lists.
template <bool Full>
void Upkeep(TBoard& b, const TUndoLevel* first, const TUndoLevel* last, bool undo) {
  TStone* const cells = &b.Cells[0][0];
  for (const TUndoLevel* l = first; l != last; ++l) {
    const int from = undo ? l->After : l->Before, to = undo ? l->Before : l->After;
    if constexpr (Full)
      AdjustBest(b, cells[l->Cell], from, to, l->Side, l->Dir);
    else
      AdjustBestLight(cells[l->Cell], from, to, l->Side, l->Dir);
  }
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

// The cell K steps from the stone's cell along D.
template <bool Full, bool Log, int D, int S, int K>
__attribute__((always_inline)) inline void JudgeCellAt(TBoard& b, TStone* centre, uint32_t slot,
                                                       const TLineWords& w, int32_t& acc, TLogCursor& log) {
  using L = TLineStep<D>;
  JudgeCell<Full, Log, D, S>(b, centre[K * L::Step], K, slot + uint32_t(K * L::SlotStep), w, acc, log);
}

// Flips the bit of (x, y) in its line word of direction D and re-judges the
// neighbours on that line: the backward cells 1..reach, then the forward
// cells 1..reach, passing over stones on the way. Written out cell by cell,
// so that every window is a shift by a constant.
template <bool Full, bool Log, int D, int S>
__attribute__((always_inline)) inline void SweepLine(TBoard& b, int x, int y, bool place, int32_t& acc,
                                                     TLogCursor& log) {
  using L = TLineStep<D>;
  const uint32_t* words = FlipBit<D>(b, x, y, S, place);
  const int line = LineIndex(D, x, y), pos = LinePos(D, x, y);
  const TLineWords w(words[S], words[1 - S], EdgeMaskOf(D, line), pos);
  TStone* const centre = &b.Cells[x][y];
  const uint32_t slot = uint32_t(x | y << 5);
  const int back = EdgeReach[x][y][L::BackSlot], forward = EdgeReach[x][y][L::ForwardSlot];
  if (back >= 1) JudgeCellAt<Full, Log, D, S, -1>(b, centre, slot, w, acc, log);
  if (back >= 2) JudgeCellAt<Full, Log, D, S, -2>(b, centre, slot, w, acc, log);
  if (back >= 3) JudgeCellAt<Full, Log, D, S, -3>(b, centre, slot, w, acc, log);
  if (back >= 4) JudgeCellAt<Full, Log, D, S, -4>(b, centre, slot, w, acc, log);
  if (forward >= 1) JudgeCellAt<Full, Log, D, S, 1>(b, centre, slot, w, acc, log);
  if (forward >= 2) JudgeCellAt<Full, Log, D, S, 2>(b, centre, slot, w, acc, log);
  if (forward >= 3) JudgeCellAt<Full, Log, D, S, 3>(b, centre, slot, w, acc, log);
  if (forward >= 4) JudgeCellAt<Full, Log, D, S, 4>(b, centre, slot, w, acc, log);
}

// The neighbour sweep of every make and unmake: directions 0, 1, 2, 3, then
// the best-level upkeep of its changes of level.
template <bool Full, bool Log, int S>
void FlipAndSweepSide(TBoard& b, int x, int y, bool place, int32_t& acc, TLogCursor& log) {
  const TUndoLevel* first = log.Level;
  SweepLine<Full, Log, 0, S>(b, x, y, place, acc, log);
  SweepLine<Full, Log, 1, S>(b, x, y, place, acc, log);
  SweepLine<Full, Log, 2, S>(b, x, y, place, acc, log);
  SweepLine<Full, Log, 3, S>(b, x, y, place, acc, log);
  Upkeep<Full>(b, first, log.Level, false);
}

template <bool Full, bool Log>
__attribute__((always_inline)) inline void FlipAndSweep(TBoard& b, int x, int y, int s, bool place, int32_t& acc,
                                                        TLogCursor& log) {
  if (s == 0)
    FlipAndSweepSide<Full, Log, 0>(b, x, y, place, acc, log);
  else
    FlipAndSweepSide<Full, Log, 1>(b, x, y, place, acc, log);
}

// A sweep that keeps no log (an unmake that judges again).
template <bool Full>
void SweepUnlogged(TBoard& b, int x, int y, int s, bool place, int32_t& acc) {
  TLevelScratch scratch;
  TLogCursor log{nullptr, scratch.Items};
  FlipAndSweep<Full, false>(b, x, y, s, place, acc, log);
}

// Judges one cell along direction d for side s (s's words ws, the other's
// wt) with its upkeep, the way a sweep judges each of its cells.
template <bool Full, int D, int S>
void JudgeOne(TBoard& b, TStone& cell, uint32_t edgeMask, uint32_t ws, uint32_t wt, int p, int32_t& acc) {
  TLevelScratch scratch;
  TLogCursor log{nullptr, scratch.Items};
  JudgeCell<Full, false, D, S>(b, cell, 0, uint32_t(cell.X | cell.Y << 5), TLineWords(ws, wt, edgeMask, p), acc,
                               log);
  Upkeep<Full>(b, scratch.Items, log.Level, false);
}

template <bool Full>
void JudgeAt(TBoard& b, TStone& cell, int d, uint32_t edgeMask, uint32_t ws, uint32_t wt, int p, int s,
             int32_t& acc) {
  using F = void (*)(TBoard&, TStone&, uint32_t, uint32_t, uint32_t, int, int32_t&);
  static constexpr F judge[4][2] = {{JudgeOne<Full, 0, 0>, JudgeOne<Full, 0, 1>},
                                    {JudgeOne<Full, 1, 0>, JudgeOne<Full, 1, 1>},
                                    {JudgeOne<Full, 2, 0>, JudgeOne<Full, 2, 1>},
                                    {JudgeOne<Full, 3, 0>, JudgeOne<Full, 3, 1>}};
  judge[d][s](b, cell, edgeMask, ws, wt, p, acc);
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

// Stores code now with its key squares in the freed cell of a full unmake,
// as judging it again would, upkeep at once (as RecodeCell does it).
void SetCode(TBoard& b, TStone& cell, int d, int s, int now, uint32_t keys) {
  const int old = cell.Code[d][s];
  cell.Code[d][s] = uint8_t(now);
  cell.Keys[d][s] = keys;
  cell.Score[s] += PatternScore[now] - PatternScore[old];
  if (PatternLevel[old] != PatternLevel[now]) AdjustBest(b, cell, old, now, s, d);
}

// Writes back the logged values; returns the accumulator. Judging again
// would give each logged cell its values from before the make; the changes
// of level are those of the make the other way round, with their upkeep
// after the sweep as always.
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
  Upkeep<Full>(b, b.Undo.LevelEntries + r.LevelFirst, b.Undo.LevelEntries + r.LevelEnd, true);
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
      const uint8_t entry = PatternTable[BlockClass[((mask | w[1 - s]) >> p) & 0x1FF]][(w[s] >> p) & 0x1FF];
      if ((entry & 31) != cell.Code[d][s] || PackedKeys(entry, d, slot) != cell.Keys[d][s]) stale |= 1 << d;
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
  JudgeAt<true>(*this, cell, d, edgeMask, ws, wt, p, s, acc);
}

void TBoard::UpdateLineCellLight(TStone& cell, int d, uint32_t edgeMask, uint32_t ws, uint32_t wt, int p, int s) {
  Undo.Trusted = false;
  int32_t unused = 0;
  JudgeAt<false>(*this, cell, d, edgeMask, ws, wt, p, s, unused);
}

void TBoard::RecodeCell(int x, int y) {
  TStone& cell = Cells[x][y];
  if (cell.Side) return;
  int32_t unused = 0;
  // Direction by direction, each with its upkeep: the upkeep reads the
  // cell's other codes, which must be those of the directions before only.
  for (int d = 0; d < 4; ++d) {
    const int line = LineIndex(d, x, y);
    const uint32_t* words = LineBits[d][line];
    JudgeAt<true>(*this, cell, d, EdgeMaskOf(d, line), words[0], words[1], LinePos(d, x, y), 0, unused);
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
    for (int d = 0; d < 4; ++d)
      for (int t = 0; t < 2; ++t) SetCode(*this, cell, d, t, rec->Code[d][t], rec->Keys[d][t]);
  } else {
    // Step 3, line words and neighbours; step 4, the freed cell judged again.
    SweepUnlogged<true>(*this, x, y, s, false, acc);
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
  SweepUnlogged<false>(*this, x, y, side - 1, false, unused);
  MarkFreedCell(*this, x, y);
}
