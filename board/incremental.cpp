// The incremental pattern update and the four make/unmake operations: a stone
// put on or taken off a cell re-judges the empty cells within four steps of
// it along its four lines, and nothing else.
//
// An unmake writes back the values its make logged, on every line whose
// stones near the cell are those of the moment of the make, instead of
// judging again: the same values (board/undo.h).

#include <cassert>
#include <cstring>

#include "board/board.h"
#include "hash_table/hash_table.h"
#include "lib/list.h"

// The sweeps are forced inline so that each is one flat block of constant
// shifts. Sanitizer builds, whose checks multiply that code many times over
// (minutes of compiling this one file), leave inlining to the compiler; the
// results are the same either way.
#if defined(__SANITIZE_ADDRESS__)
#define KAVRIN_SWEEP_INLINE inline
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVRIN_SWEEP_INLINE inline
#endif
#endif
#ifndef KAVRIN_SWEEP_INLINE
#define KAVRIN_SWEEP_INLINE __attribute__((always_inline)) inline
#endif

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

// Judges side S of the empty cell along D from that side's own window and
// blocker window (other side's stones and the edge; bits above 8 ignored).
// Code and key squares are written whether or not they changed, which keeps
// the hot path free of a branch that no predictor could learn; a change of
// level, which is rare, is noted for the upkeep. Returns the score change
// (full form).
template <bool Full, int D, int S>
KAVRIN_SWEEP_INLINE int32_t JudgeSide(TStone& c, uint32_t slot, uint32_t own, uint32_t blockers,
                                                        int index, TLevelChange*& level) {
  const uint8_t entry = PatternTable[BlockClass[blockers & 0x1FF]][own & 0x1FF];
  const int old = c.Code[D][S], now = entry & 31;
  c.Code[D][S] = uint8_t(now);
  c.Keys[D][S] = PackedKeys(entry, D, slot);
  if (PatternLevel[old] != PatternLevel[now]) [[unlikely]]
    *level++ = TLevelChange{uint16_t(index), uint8_t(D), uint8_t(S), uint8_t(old), uint8_t(now)};
  if constexpr (Full) {
    const int32_t delta = PatternScore[now] - PatternScore[old];
    c.Score[S] += delta;
    return delta;
  }
  return 0;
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

// What the judgements of one line keep beside the cells: the log (null when
// no unmake will write it back), the changes of level, and whether a judged
// cell was stale.
struct TLineLog {
  TUndoCell* Next;
  TLevelChange* Level;
  int Stale = 0;
};

// Judges both sides of the cell k steps from the stone (-4..4); with Log,
// its values along D from before are logged first. acc gains the change of
// side S's score minus that of the other side. Occupied cells are passed over.
template <bool Full, bool Log, int D, int S>
KAVRIN_SWEEP_INLINE void JudgeCell(TBoard& b, TStone& c, int k, uint32_t slot,
                                                     const TLineWords& w, int32_t& acc, TLineLog& log) {
  if (c.Side) return;
  const int index = int(&c - &b.Cells[0][0]);
  if constexpr (Log) {
    TUndoCell& u = *log.Next++;
    u.Cell = uint16_t(index);
    std::memcpy(u.Code, c.Code[D], sizeof u.Code);
    std::memcpy(u.Keys, c.Keys[D], sizeof u.Keys);
  }
  acc += JudgeSide<Full, D, S>(c, slot, w.OwnS >> (k + 4), w.BlockS >> (k + 4), index, log.Level);
  acc -= JudgeSide<Full, D, 1 - S>(c, slot, w.OwnT >> (k + 4), w.BlockT >> (k + 4), index, log.Level);
  if (c.Stale) [[unlikely]] {
    // Judged, so fresh in D again.
    log.Stale |= c.Stale >> D & 1;
    c.Stale = uint8_t(c.Stale & ~(1 << D));
  }
}

// The best-level upkeep of the changes of level of one line, in the order of
// its judgements. Putting it off until the line is done changes nothing: the
// upkeep of a cell reads only that cell's codes of one side, and no other
// judgement of the line touches that cell.
template <bool Full>
void Upkeep(TBoard& b, const TLevelChange* first, const TLevelChange* last) {
  TStone* const cells = &b.Cells[0][0];
  for (const TLevelChange* l = first; l != last; ++l) {
    if constexpr (Full)
      AdjustBest(b, cells[l->Cell], l->Before, l->After, l->Side, l->Dir);
    else
      AdjustBestLight(cells[l->Cell], l->Before, l->After, l->Side, l->Dir);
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

// The cell K steps from the stone's cell along D.
template <bool Full, bool Log, int D, int S, int K>
KAVRIN_SWEEP_INLINE void JudgeCellAt(TBoard& b, TStone* centre, uint32_t slot,
                                                       const TLineWords& w, int32_t& acc, TLineLog& log) {
  using L = TLineStep<D>;
  JudgeCell<Full, Log, D, S>(b, centre[K * L::Step], K, slot + uint32_t(K * L::SlotStep), w, acc, log);
}

// Re-judges the neighbours of (x, y) on its line of direction D, whose words
// already hold the change: the backward cells 1..reach, then the forward
// cells 1..reach, passing over stones on the way; then the upkeep. Written
// out cell by cell, so that every window is a shift by a constant. With Log,
// the cells go to line D of the record.
template <bool Full, bool Log, int D, int S>
KAVRIN_SWEEP_INLINE void SweepLine(TBoard& b, int x, int y, int32_t& acc, TUndoRecord* rec) {
  using L = TLineStep<D>;
  const int line = LineIndex(D, x, y), pos = LinePos(D, x, y);
  const uint32_t* words = b.LineBits[D][line];
  const TLineWords w(words[S], words[1 - S], EdgeMaskOf(D, line), pos);
  TStone* const centre = &b.Cells[x][y];
  const uint32_t slot = uint32_t(x | y << 5);
  const int back = EdgeReach[x][y][L::BackSlot], forward = EdgeReach[x][y][L::ForwardSlot];
  TLevelChange scratch[16];
  TUndoLog& u = b.Undo;
  TLevelChange* const changes = Log ? u.LevelLog + rec->LevelFirst + (D ? rec->LevelEnd[D - 1] : 0) : scratch;
  TLineLog log{Log ? u.CellLog + rec->CellFirst + (D ? rec->CellEnd[D - 1] : 0) : nullptr, changes};
  if (back >= 1) JudgeCellAt<Full, Log, D, S, -1>(b, centre, slot, w, acc, log);
  if (back >= 2) JudgeCellAt<Full, Log, D, S, -2>(b, centre, slot, w, acc, log);
  if (back >= 3) JudgeCellAt<Full, Log, D, S, -3>(b, centre, slot, w, acc, log);
  if (back >= 4) JudgeCellAt<Full, Log, D, S, -4>(b, centre, slot, w, acc, log);
  if (forward >= 1) JudgeCellAt<Full, Log, D, S, 1>(b, centre, slot, w, acc, log);
  if (forward >= 2) JudgeCellAt<Full, Log, D, S, 2>(b, centre, slot, w, acc, log);
  if (forward >= 3) JudgeCellAt<Full, Log, D, S, 3>(b, centre, slot, w, acc, log);
  if (forward >= 4) JudgeCellAt<Full, Log, D, S, 4>(b, centre, slot, w, acc, log);
  if constexpr (Log) {
    rec->CellEnd[D] = uint8_t(log.Next - (u.CellLog + rec->CellFirst));
    rec->LevelEnd[D] = uint8_t(log.Level - (u.LevelLog + rec->LevelFirst));
    rec->StaleLines = uint8_t(rec->StaleLines | log.Stale << D);
  }
  Upkeep<Full>(b, changes, log.Level);
}

// Sets (place) or clears the bit of (x, y) in its line word of direction D;
// returns the line's words.
template <int D>
KAVRIN_SWEEP_INLINE uint32_t* FlipBit(TBoard& b, int x, int y, int s, bool place) {
  uint32_t* words = b.LineBits[D][LineIndex(D, x, y)];
  const uint32_t bit = 1u << (LinePos(D, x, y) + 4);
  if (place)
    words[s] |= bit;
  else
    words[s] &= ~bit;
  return words;
}

// Line words bits of the positions within reach steps of position pos.
constexpr uint32_t NearBits(int pos, int reach) {
  return uint32_t(((uint64_t(2) << (2 * reach)) - 1) << (pos + 4) >> reach);
}
static_assert(NearBits(10, 4) == 0x1FFu << 10 && NearBits(2, 8) == 0x1FFFFu >> 2);

// Writes back line D of the record: for each logged cell, both sides as a
// judgement would store them, with the score and best-level upkeep, in the
// order of the sweep. While no logged cell is stale in D, each holds what
// the make's judgement left, so the changes of level are the make's turned
// round, replayed after the codes as a sweep does; else each is found by
// comparing with what the cell holds.
template <bool Full, int D, int S>
KAVRIN_SWEEP_INLINE void RestoreLine(TBoard& b, const TUndoRecord& rec, int32_t& acc) {
  TStone* const cells = &b.Cells[0][0];
  const TUndoCell* const first = b.Undo.CellLog + rec.CellFirst + (D ? rec.CellEnd[D - 1] : 0);
  const TUndoCell* const last = b.Undo.CellLog + rec.CellFirst + rec.CellEnd[D];
  int stale = 0;
  for (const TUndoCell* p = first; p != last; ++p) stale |= cells[p->Cell].Stale;
  if (!(stale >> D & 1)) [[likely]] {
    for (const TUndoCell* p = first; p != last; ++p) {
      const TUndoCell& u = *p;
      TStone& c = cells[u.Cell];
      if constexpr (Full) {
        const int32_t own = PatternScore[u.Code[S]] - PatternScore[c.Code[D][S]];
        const int32_t other = PatternScore[u.Code[1 - S]] - PatternScore[c.Code[D][1 - S]];
        c.Score[S] += own;
        c.Score[1 - S] += other;
        acc += own - other;
      }
      std::memcpy(c.Code[D], u.Code, sizeof u.Code);
      std::memcpy(c.Keys[D], u.Keys, sizeof u.Keys);
    }
    const TLevelChange* const levels = b.Undo.LevelLog + rec.LevelFirst;
    for (int i = D ? rec.LevelEnd[D - 1] : 0; i < rec.LevelEnd[D]; ++i) {
      const TLevelChange& l = levels[i];
      if constexpr (Full)
        AdjustBest(b, cells[l.Cell], l.After, l.Before, l.Side, D);
      else
        AdjustBestLight(cells[l.Cell], l.After, l.Before, l.Side, D);
    }
    return;
  }
  for (const TUndoCell* p = first; p != last; ++p) {
    const TUndoCell& u = *p;
    TStone& c = cells[u.Cell];
    for (int side : {S, 1 - S}) {
      const int old = c.Code[D][side], now = u.Code[side];
      c.Code[D][side] = uint8_t(now);
      c.Keys[D][side] = u.Keys[side];
      if constexpr (Full) {
        const int32_t delta = PatternScore[now] - PatternScore[old];
        c.Score[side] += delta;
        acc += side == S ? delta : -delta;
      }
      if (PatternLevel[old] != PatternLevel[now]) {
        if constexpr (Full)
          AdjustBest(b, c, old, now, side, D);
        else
          AdjustBestLight(c, old, now, side, D);
      }
    }
    c.Stale = uint8_t(c.Stale & ~(1 << D));
  }
}

// The make's line D: log the words, flip the bit, judge with the log.
template <bool Full, int D, int S>
KAVRIN_SWEEP_INLINE void MakeLine(TBoard& b, int x, int y, int32_t& acc, TUndoRecord& rec) {
  const uint32_t* words = FlipBit<D>(b, x, y, S, true);
  rec.Words[D][S] = words[S] & ~(1u << (LinePos(D, x, y) + 4));
  rec.Words[D][1 - S] = words[1 - S];
  SweepLine<Full, true, D, S>(b, x, y, acc, &rec);
}

// The unmake's line D: clear the bit; write back the log when the line's
// stones within eight steps are those of the make, else judge again.
// Returns whether those within four steps are (the freed cell's own window).
template <bool Full, int D, int S>
KAVRIN_SWEEP_INLINE bool UnmakeLine(TBoard& b, int x, int y, int32_t& acc,
                                                      const TUndoRecord* rec) {
  const uint32_t* words = FlipBit<D>(b, x, y, S, false);
  if (!rec) {
    SweepLine<Full, false, D, S>(b, x, y, acc, nullptr);
    return false;
  }
  const int pos = LinePos(D, x, y);
  const uint32_t changed = (words[0] ^ rec->Words[D][0]) | (words[1] ^ rec->Words[D][1]);
  if (!(changed & NearBits(pos, 8)) && !(rec->StaleLines >> D & 1))
    RestoreLine<Full, D, S>(b, *rec, acc);
  else
    SweepLine<Full, false, D, S>(b, x, y, acc, nullptr);
  return !(changed & NearBits(pos, 4));
}

template <bool Full, int S>
void MakeLines(TBoard& b, int x, int y, int32_t& acc, TUndoRecord& rec) {
  MakeLine<Full, 0, S>(b, x, y, acc, rec);
  MakeLine<Full, 1, S>(b, x, y, acc, rec);
  MakeLine<Full, 2, S>(b, x, y, acc, rec);
  MakeLine<Full, 3, S>(b, x, y, acc, rec);
}

// Returns bit d set where line d's stones within four steps are those of the
// make.
template <bool Full, int S>
int UnmakeLines(TBoard& b, int x, int y, int32_t& acc, const TUndoRecord* rec) {
  int same = UnmakeLine<Full, 0, S>(b, x, y, acc, rec);
  same |= UnmakeLine<Full, 1, S>(b, x, y, acc, rec) << 1;
  same |= UnmakeLine<Full, 2, S>(b, x, y, acc, rec) << 2;
  same |= UnmakeLine<Full, 3, S>(b, x, y, acc, rec) << 3;
  return same;
}

// Starts the record of a make of the cell, on top of the stack. A full stack
// (never in a search) is emptied: an unmake without a record judges again.
TUndoRecord& OpenRecord(TBoard& b, int index, bool full) {
  TUndoLog& u = b.Undo;
  if (u.Top == TUndoLog::MaxRecords) u.Clear();
  const TUndoRecord* below = u.Top ? &u.Records[u.Top - 1] : nullptr;
  u.Slot[index] = int16_t(u.Top);
  u.Live[u.Top] = 1;
  TUndoRecord& r = u.Records[u.Top++];
  r.Full = full;
  r.StaleLines = 0;
  r.CellFirst = below ? below->CellFirst + below->CellEnd[3] : 0;
  r.LevelFirst = below ? below->LevelFirst + below->LevelEnd[3] : 0;
  return r;
}

// The record of the stone on the cell, taken off the stack; null when the
// unmake must judge everything again. It stays readable until the next make.
const TUndoRecord* TakeRecord(TBoard& b, int index, bool full) {
  TUndoLog& u = b.Undo;
  const int i = u.Slot[index];
  if (i < 0) return nullptr;
  u.Slot[index] = -1;
  u.Live[i] = 0;
  while (u.Top > 0 && !u.Live[u.Top - 1]) --u.Top;
  const TUndoRecord& r = u.Records[i];
  return r.Full == full && u.Trusted ? &r : nullptr;
}

// Judges one cell along direction D for side S (S's word ws, the other's wt)
// with its upkeep, the way a sweep judges each of its cells.
template <bool Full, int D, int S>
void JudgeOne(TBoard& b, TStone& cell, uint32_t edgeMask, uint32_t ws, uint32_t wt, int p, int32_t& acc) {
  TLevelChange changes[2];
  TLineLog log{nullptr, changes};
  JudgeCell<Full, false, D, S>(b, cell, 0, uint32_t(cell.X | cell.Y << 5), TLineWords(ws, wt, edgeMask, p), acc,
                               log);
  Upkeep<Full>(b, changes, log.Level);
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

// Judges (x, y) along d from the board's words, side 0 first, as RecodeCell.
void RecodeDir(TBoard& b, int x, int y, int d) {
  const int line = LineIndex(d, x, y);
  const uint32_t* words = b.LineBits[d][line];
  int32_t unused = 0;
  JudgeAt<true>(b, b.Cells[x][y], d, EdgeMaskOf(d, line), words[0], words[1], LinePos(d, x, y), 0, unused);
}

// Stores code now with its key squares in the freed cell of a full unmake,
// as judging it again would, upkeep at once.
void SetCode(TBoard& b, TStone& cell, int d, int s, int now, uint32_t keys) {
  const int old = cell.Code[d][s];
  cell.Code[d][s] = uint8_t(now);
  cell.Keys[d][s] = keys;
  cell.Score[s] += PatternScore[now] - PatternScore[old];
  if (PatternLevel[old] != PatternLevel[now]) AdjustBest(b, cell, old, now, s, d);
}

// The cell freed by a LightUnmake keeps its frozen fields. Where its own
// window is that of its make they are as fresh as they were then; elsewhere
// marks the directions where they differ from a judgement now.
void MarkFreedCell(TBoard& b, int x, int y, int sameLines) {
  TStone& cell = b.Cells[x][y];
  const uint32_t slot = uint32_t(x | y << 5);
  int stale = cell.Stale & sameLines;
  for (int d = 0; d < 4; ++d) {
    if (sameLines >> d & 1) continue;
    const int line = LineIndex(d, x, y), p = LinePos(d, x, y);
    const uint32_t* w = b.LineBits[d][line];
    const uint32_t mask = EdgeMaskOf(d, line);
    for (int s = 0; s < 2; ++s) {
      const uint8_t entry = PatternTable[BlockClass[((mask | w[1 - s]) >> p) & 0x1FF]][(w[s] >> p) & 0x1FF];
      if ((entry & 31) != cell.Code[d][s] || PackedKeys(entry, d, slot) != cell.Keys[d][s]) stale |= 1 << d;
    }
  }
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
  if (Cells[x][y].Side) return;
  // Direction by direction, each with its upkeep: the upkeep reads the
  // cell's other codes, which must be those of the directions before only.
  for (int d = 0; d < 4; ++d) RecodeDir(*this, x, y, d);
}

void TBoard::Make(int side, int x, int y) {
  TStone& cell = Cells[x][y];
  const int s = side - 1;
  TUndoRecord& rec = OpenRecord(*this, x * BoardSize + y, true);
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
  rec.OwnStale = cell.Stale;
  cell.Stale = 0;
  cell.ClearPatterns();
  // Steps 4 and 5: line words and neighbours; acc is the mover's gain minus
  // the other's.
  if (s == 0)
    MakeLines<true, 0>(*this, x, y, acc, rec);
  else
    MakeLines<true, 1>(*this, x, y, acc, rec);
  Eval += s == 0 ? acc : -acc;
  assert(VerifyIncremental());
}

void TBoard::Unmake(int side, int x, int y) {
  TStone& cell = Cells[x][y];
  const int s = side - 1;
  const TUndoRecord* rec = TakeRecord(*this, x * BoardSize + y, true);
  // Steps 1 and 2: vacate, with the side stored in the cell.
  --StoneCount;
  PositionHash ^= ZobristKeys[cell.Side - 1][x][y];
  cell.Side = 0;
  // Step 3: line words and neighbours, from the log where it holds.
  int32_t acc = 0;
  const int same = s == 0 ? UnmakeLines<true, 0>(*this, x, y, acc, rec) : UnmakeLines<true, 1>(*this, x, y, acc, rec);
  // Step 4: the freed cell judged again, direction by direction, side 0
  // first; its values from before the make where its window is that of the
  // make and they were fresh then.
  for (int d = 0; d < 4; ++d) {
    if (rec && (same >> d & 1) && !(rec->OwnStale >> d & 1)) {
      SetCode(*this, cell, d, 0, rec->Code[d][0], rec->Keys[d][0]);
      SetCode(*this, cell, d, 1, rec->Code[d][1], rec->Keys[d][1]);
    } else {
      RecodeDir(*this, x, y, d);
    }
  }
  cell.Stale = 0;
  // Step 5: the freed cell's term rejoins the evaluation.
  Eval += cell.Score[0] - cell.Score[1];
  Eval += s == 0 ? acc : -acc;
  assert(VerifyIncremental());
}

void TBoard::LightMake(int side, int x, int y) {
  TUndoRecord& rec = OpenRecord(*this, x * BoardSize + y, false);
  ++StoneCount;
  PositionHash ^= ZobristKeys[side - 1][x][y];
  Cells[x][y].Side = uint8_t(side);
  int32_t unused = 0;
  if (side == 1)
    MakeLines<false, 0>(*this, x, y, unused, rec);
  else
    MakeLines<false, 1>(*this, x, y, unused, rec);
}

void TBoard::LightUnmake(int side, int x, int y) {
  const TUndoRecord* rec = TakeRecord(*this, x * BoardSize + y, false);
  --StoneCount;
  PositionHash ^= ZobristKeys[side - 1][x][y];
  Cells[x][y].Side = 0;
  // The freed cell keeps the fields frozen at its LightMake: right again once
  // the stones put down after it are gone, or once a later sweep re-judges it.
  int32_t unused = 0;
  const int same = side == 1 ? UnmakeLines<false, 0>(*this, x, y, unused, rec)
                             : UnmakeLines<false, 1>(*this, x, y, unused, rec);
  MarkFreedCell(*this, x, y, same);
}
