// The incremental pattern update and the four make/unmake operations: a stone
// put on or taken off a cell re-judges the empty cells within four steps of
// it along its four lines, and nothing else.
//
// A cell is judged along a line for both sides at once: its window is read
// from the two-bit line word (TBoard::LineCells) and looked up in PairTable,
// which holds exactly what the two lookups through BlockClass and
// PatternTable give for each side. An unmake writes back the values its make
// logged, on every line whose stones near the cell are those of the moment of
// the make, instead of judging again: the same values (board/undo.h).

#include <bit>
#include <cassert>
#include <cstring>

#include "board/board.h"
#include "hash_table/hash_table.h"
#include "lib/wrapping.h"

static_assert(std::endian::native == std::endian::little, "code pairs are read as little-endian words");

// The sweeps are forced inline so that each is one flat block. Sanitizer
// builds, whose checks multiply that code many times over, leave inlining to
// the compiler; the results are the same either way.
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

// Takes the cell out of a threat list, keeping the order of the rest. A cell
// is in a list at most once, and the cells a search raised last stand at the
// back, where it takes them out again first: so the search for the cell
// starts from the back, and the few behind it move down one by one.
inline void ThreatListRemove(TStoneList& list, const TStone* cell) {
  TStone** const first = list.data();
  TStone** p = first + list.size();
  while (p != first)
    if (*--p == cell) {
      for (TStone** const last = first + list.size() - 1; p != last; ++p) p[0] = p[1];
      list.pop_back();
      return;
    }
}

// Keeps BestLevel, BestDir and ThreatCells membership after the level of the
// code in direction d changed from that of old to that of now.
__attribute__((noinline)) void AdjustBest(TBoard& b, TStone& cell, int old, int now, int s, int d) {
  const int cur = cell.BestLevel[s];
  if (now > old) {
    const int lv = PatternLevel[now];
    if (cur >= lv) return;
    if (cur >= 1) ThreatListRemove(b.ThreatCells[s][cur], &cell);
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
    ThreatListRemove(b.ThreatCells[s][cur], &cell);
    if (lv >= 1) b.ThreatCells[s][lv].push_back(&cell);
  }
}

// The light form's best-level upkeep: no lists. The level of the code in
// direction d changed from that of old to that of now.
KAVRIN_SWEEP_INLINE void LightUpkeep(TStone& cell, int s, int d, int old, int now) {
  if (now > old) {
    const uint8_t lv = PatternLevel[now];
    const bool raise = lv > cell.BestLevel[s];
    cell.BestLevel[s] = raise ? lv : cell.BestLevel[s];
    cell.BestDir[s] = raise ? uint8_t(d) : cell.BestDir[s];
  } else if (cell.BestDir[s] == d) {
    const int best = HighestDir(cell, s);
    cell.BestDir[s] = uint8_t(best);
    cell.BestLevel[s] = PatternLevel[cell.Code[best][s]];
  }
}

// A direction's two codes (or frames), side index 0 in the low byte.
inline uint32_t LoadPair(const uint8_t* pair) {
  uint16_t v;
  std::memcpy(&v, pair, sizeof v);
  return v;
}
inline void StorePair(uint8_t* pair, uint32_t v) {
  const uint16_t w = uint16_t(v);
  std::memcpy(pair, &w, sizeof w);
}

// The full form's upkeep of one judgement of cell c along D, whose codes went
// from the pair old to the pair now with a change of level: side S first, as
// the judgement of a sweep for S. The upkeep reads only the cell's own codes
// of one side, so it may follow each judgement at once.
template <int D, int S>
__attribute__((noinline)) void UpkeepPair(TBoard& b, TStone& c, uint32_t old, uint32_t now) {
  for (int s : {S, 1 - S}) {
    const int before = old >> (8 * s) & 0xFF, after = now >> (8 * s) & 0xFF;
    if (PatternLevel[before] != PatternLevel[after]) AdjustBest(b, c, before, after, s, D);
  }
}

// Stores the code pair now and frame pair frames in cell c along D in place
// of the pair old, with the score and best-level upkeep; acc gains the change
// of side S's score minus that of the other side (full form).
template <bool Full, int D, int S>
KAVRIN_SWEEP_INLINE void StoreJudgement(TBoard& b, TStone& c, uint32_t old, uint32_t now, uint32_t frames,
                                        int32_t& acc) {
  StorePair(c.Code[D], now);
  StorePair(c.Frame[D], frames);
  if constexpr (Full) {
    const int32_t d0 = PatternScore[now & 0xFF] - PatternScore[old & 0xFF];
    const int32_t d1 = PatternScore[now >> 8] - PatternScore[old >> 8];
    c.Score[0] += d0;
    c.Score[1] += d1;
    acc = WrapAdd(acc, S == 0 ? d0 - d1 : d1 - d0);
  }
  const uint32_t levels = PairLevels[old] ^ PairLevels[now];
  if (levels) [[unlikely]] {
    if constexpr (Full) {
      UpkeepPair<D, S>(b, c, old, now);
    } else {
      // The light upkeep is short enough to stay in line.
      if (levels >> (4 * S) & 15) LightUpkeep(c, S, D, old >> (8 * S) & 0xFF, now >> (8 * S) & 0xFF);
      if (levels >> (4 * (1 - S)) & 15)
        LightUpkeep(c, 1 - S, D, old >> (8 * (1 - S)) & 0xFF, now >> (8 * (1 - S)) & 0xFF);
    }
  }
}

// The PairTable index of a cell's window: the states of the nine positions
// around it, two bits each from bit 0, the cell itself (always empty) in the
// middle left out.
inline uint32_t PairIndex(uint64_t window) { return uint32_t(window & 0xFF) | uint32_t(window >> 2 & 0xFF00); }

// Judges both sides of the empty cell c along D from its window. With logged,
// its codes and frames from before are written there first. A judged cell is
// fresh in D again; stale is told whether it was not.
template <bool Full, int D, int S>
KAVRIN_SWEEP_INLINE void JudgeCell(TBoard& b, TStone& c, uint64_t window, int32_t& acc, uint32_t* logged,
                                   int& stale) {
  const uint32_t entry = PairTable[PairIndex(window)];
  const uint32_t old = LoadPair(c.Code[D]);
  if (logged) *logged = old | LoadPair(c.Frame[D]) << 16;
  StoreJudgement<Full, D, S>(b, c, old, entry & 0x1F1F, entry >> 5 & 0x0707, acc);
  if (c.Stale) [[unlikely]] {
    stale |= c.Stale >> D & 1;
    c.Stale = uint8_t(c.Stale & ~(1 << D));
  }
}

// The places of a sweep: the backward cells 1..4 steps from the stone, then
// the forward ones.
constexpr int SweepOffset[8] = {-1, -2, -3, -4, 1, 2, 3, 4};

// Per direction and place, how far the cell lies from the stone's in bytes;
// per place, where the cell's window starts in TSweep::Cells.
struct TPlaces {
  int32_t CellBytes[4][8];
  uint8_t WindowShift[8];
};
constexpr TPlaces Places = [] {
  TPlaces t{};
  constexpr int step[4] = {BoardSize, 1, BoardSize + 1, BoardSize - 1};
  for (int d = 0; d < 4; ++d)
    for (int p = 0; p < 8; ++p) t.CellBytes[d][p] = SweepOffset[p] * step[d] * int(sizeof(TStone));
  // The window of the cell k steps away starts four positions before it.
  for (int p = 0; p < 8; ++p) t.WindowShift[p] = uint8_t(2 * (SweepOffset[p] - 4 + 8));
  return t;
}();

// Bits 0..3 of the index in reverse order.
constexpr uint8_t ReversedNibble[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// A sweep's view of one line around the stone at (x, y): the places whose
// cells are on the board and empty, the cell of each place, and its window.
template <int D>
struct TSweep {
  // Bit p for place p: the mask a sweep walks, lowest place first. Line
  // words mark the four positions beyond each end of the line, so an
  // off-board place shows as taken.
  uint32_t Empty;
  char* Centre;
  // The two-bit line word shifted so that bit 0 is the eighth position
  // before the stone; positions before the line's start read as empty, and
  // the places whose windows reach them are off the board.
  uint64_t Cells;
  TSweep(TBoard& b, int x, int y) {
    const int line = LineIndex(D, x, y), pos = LinePos(D, x, y);
    const uint32_t* words = b.LineBits[D][line];
    const uint32_t empty = ~((words[0] | words[1] | EdgeMaskOf(D, line)) >> pos);
    Empty = ReversedNibble[empty & 15] | (empty >> 5 & 15) << 4;
    Centre = reinterpret_cast<char*>(&b.Cells[x][y]);
    Cells = b.LineCells[D][line] << 8 >> (2 * pos);
  }
  // The cell at a place of the line through the stone whose cell is at centre.
  static TStone& CellAround(char* centre, int place) {
    return *reinterpret_cast<TStone*>(centre + Places.CellBytes[D][place]);
  }
  TStone& Cell(int place) const { return CellAround(Centre, place); }
  uint64_t Window(int place) const { return Cells >> Places.WindowShift[place]; }
};

// Re-judges the neighbours of the stone on the sweep's line, whose words
// already hold the change: the backward cells, then the forward ones,
// passing over stones and the edge. With log (Judged[D] of the make's
// record), each cell's values from before go to its place. Returns whether a
// judged cell was stale.
template <bool Full, int D, int S>
KAVRIN_SWEEP_INLINE int SweepLine(TBoard& b, const TSweep<D>& sweep, int32_t& acc, uint32_t* log) {
  int stale = 0;
  for (uint32_t places = sweep.Empty; places; places &= places - 1) {
    const int place = std::countr_zero(places);
    JudgeCell<Full, D, S>(b, sweep.Cell(place), sweep.Window(place), acc, log ? log + place : nullptr, stale);
  }
  return stale;
}

// Sets (place) or clears the stone of side index s at (x, y) in both words
// of its line of direction D; returns the line's words.
template <int D>
KAVRIN_SWEEP_INLINE uint32_t* FlipBit(TBoard& b, int x, int y, int s, bool place) {
  const int line = LineIndex(D, x, y), pos = LinePos(D, x, y);
  uint32_t* words = b.LineBits[D][line];
  const uint32_t bit = 1u << (pos + 4);
  if (place)
    words[s] |= bit;
  else
    words[s] &= ~bit;
  // The position's state goes between 0 and s + 1 either way.
  b.LineCells[D][line] ^= uint64_t(s + 1) << (2 * (pos + 4));
  return words;
}

// Line words bits of the positions within reach steps of position pos.
constexpr uint32_t NearBits(int pos, int reach) {
  return uint32_t(((uint64_t(2) << (2 * reach)) - 1) << (pos + 4) >> reach);
}
static_assert(NearBits(10, 4) == 0x1FFu << 10 && NearBits(2, 8) == 0x1FFFFu >> 2);

// Writes back line D of the record: each cell the make judged, as a
// judgement would store it, with the score and best-level upkeep, in the
// order of the sweep. The line's stones within eight steps are those of the
// make, so the same cells are empty as then (the places the record keeps)
// and a judgement now gives the logged values; a cell made stale since is
// fresh again.
template <bool Full, int D, int S>
KAVRIN_SWEEP_INLINE void RestoreLine(TBoard& b, int x, int y, const TUndoRecord& rec, int32_t& acc) {
  char* const centre = reinterpret_cast<char*>(&b.Cells[x][y]);
  for (uint32_t places = rec.JudgedPlaces[D]; places; places &= places - 1) {
    const int place = std::countr_zero(places);
    TStone& c = TSweep<D>::CellAround(centre, place);
    const uint32_t logged = rec.Judged[D][place];
    StoreJudgement<Full, D, S>(b, c, LoadPair(c.Code[D]), logged & 0xFFFF, logged >> 16, acc);
    c.Stale = uint8_t(c.Stale & ~(1 << D));
  }
}

// The make's line D: log the words, flip the bit, judge with the log, and
// log which places were judged.
template <bool Full, int D, int S>
KAVRIN_SWEEP_INLINE void MakeLine(TBoard& b, int x, int y, int32_t& acc, TUndoRecord& rec) {
  const uint32_t* words = FlipBit<D>(b, x, y, S, true);
  rec.Words[D][S] = words[S] & ~(1u << (LinePos(D, x, y) + 4));
  rec.Words[D][1 - S] = words[1 - S];
  const TSweep<D> sweep(b, x, y);
  rec.JudgedPlaces[D] = uint8_t(sweep.Empty);
  rec.StaleLines = uint8_t(rec.StaleLines | SweepLine<Full, D, S>(b, sweep, acc, rec.Judged[D]) << D);
}

// The unmake's line D: clear the bit; write back the log when the line's
// stones within eight steps are those of the make and its logged cells were
// fresh, else judge again. Returns whether the stones within four steps are
// those of the make (the freed cell's own window).
template <bool Full, int D, int S>
KAVRIN_SWEEP_INLINE bool UnmakeLine(TBoard& b, int x, int y, int32_t& acc, const TUndoRecord* rec) {
  const uint32_t* words = FlipBit<D>(b, x, y, S, false);
  if (!rec) {
    SweepLine<Full, D, S>(b, TSweep<D>(b, x, y), acc, nullptr);
    return false;
  }
  const int pos = LinePos(D, x, y);
  const uint32_t changed = (words[0] ^ rec->Words[D][0]) | (words[1] ^ rec->Words[D][1]);
  if (!(changed & NearBits(pos, 8)) && !(rec->StaleLines >> D & 1))
    RestoreLine<Full, D, S>(b, x, y, *rec, acc);
  else
    SweepLine<Full, D, S>(b, TSweep<D>(b, x, y), acc, nullptr);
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
  u.Slot[index] = int16_t(u.Top);
  u.Live[u.Top] = 1;
  TUndoRecord& r = u.Records[u.Top++];
  r.Full = full;
  r.StaleLines = 0;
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

// The two-bit window of a cell at position p of a line, from words of a
// caller's own: ws those of side index s, wt the other side's.
uint64_t WindowOfWords(uint32_t ws, uint32_t wt, uint32_t edgeMask, int p, int s) {
  return (s == 0 ? TwoBitLine(edgeMask, ws, wt) : TwoBitLine(edgeMask, wt, ws)) >> (2 * p);
}

// Judges one empty cell along direction D, side S first, the way a sweep
// judges each of its cells.
template <bool Full, int D, int S>
void JudgeOne(TBoard& b, TStone& cell, uint64_t window, int32_t& acc) {
  if (cell.Side) return;
  int stale = 0;
  JudgeCell<Full, D, S>(b, cell, window, acc, nullptr, stale);
}

template <bool Full>
void JudgeAt(TBoard& b, TStone& cell, int d, uint64_t window, int s, int32_t& acc) {
  using F = void (*)(TBoard&, TStone&, uint64_t, int32_t&);
  static constexpr F judge[4][2] = {{JudgeOne<Full, 0, 0>, JudgeOne<Full, 0, 1>},
                                    {JudgeOne<Full, 1, 0>, JudgeOne<Full, 1, 1>},
                                    {JudgeOne<Full, 2, 0>, JudgeOne<Full, 2, 1>},
                                    {JudgeOne<Full, 3, 0>, JudgeOne<Full, 3, 1>}};
  judge[d][s](b, cell, window, acc);
}

// The window of (x, y) along d in the current position.
inline uint64_t WindowAt(const TBoard& b, int x, int y, int d) {
  return b.LineCells[d][LineIndex(d, x, y)] >> (2 * LinePos(d, x, y));
}

// Judges the empty cell (x, y) along D from the board's words, side 0 first.
template <int D>
void RecodeDir(TBoard& b, int x, int y) {
  int32_t unused = 0;
  JudgeOne<true, D, 0>(b, b.Cells[x][y], WindowAt(b, x, y, D), unused);
}

// The freed cell of a full unmake along D, side 0 first: its values from
// before the make where its window is that of the make and they were fresh
// then (what judging it again gives), else judged again.
template <int D>
void RestoreFreedCell(TBoard& b, int x, int y, const TUndoRecord* rec, int sameLines) {
  if (rec && (sameLines >> D & 1) && !(rec->OwnStale >> D & 1)) {
    TStone& cell = b.Cells[x][y];
    int32_t unused = 0;
    StoreJudgement<true, D, 0>(b, cell, LoadPair(cell.Code[D]), LoadPair(rec->Code[D]), LoadPair(rec->Frame[D]),
                               unused);
  } else {
    RecodeDir<D>(b, x, y);
  }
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
    const uint32_t entries = PairTable[PairIndex(WindowAt(b, x, y, d))];
    for (int s = 0; s < 2; ++s) {
      const uint8_t entry = uint8_t(entries >> (8 * s));
      if ((entry & 31) != cell.Code[d][s] || PackedKeys(entry, d, slot) != cell.Keys(d, s)) stale |= 1 << d;
    }
  }
  cell.Stale = uint8_t(stale);
}

}  // namespace

void TBoard::UpdateLineCell(TStone& cell, int d, uint32_t edgeMask, uint32_t ws, uint32_t wt, int p, int s,
                            int32_t& acc) {
  // Words of the caller's own: the cell may no longer agree with the board.
  Undo.Trusted = false;
  JudgeAt<true>(*this, cell, d, WindowOfWords(ws, wt, edgeMask, p, s), s, acc);
}

void TBoard::UpdateLineCellLight(TStone& cell, int d, uint32_t edgeMask, uint32_t ws, uint32_t wt, int p, int s) {
  Undo.Trusted = false;
  int32_t unused = 0;
  JudgeAt<false>(*this, cell, d, WindowOfWords(ws, wt, edgeMask, p, s), s, unused);
}

void TBoard::RecodeCell(int x, int y) {
  if (Cells[x][y].Side) return;
  // Direction by direction, each with its upkeep: the upkeep reads the
  // cell's other codes, which must be those of the directions before only.
  RecodeDir<0>(*this, x, y);
  RecodeDir<1>(*this, x, y);
  RecodeDir<2>(*this, x, y);
  RecodeDir<3>(*this, x, y);
}

void TBoard::Make(int side, int x, int y) {
  TStone& cell = Cells[x][y];
  const int s = side - 1;
  TUndoRecord& rec = OpenRecord(*this, x * BoardSize + y, true);
  // The stone is counted and the cell's own term leaves the evaluation.
  ++StoneCount;
  int32_t acc = 0;
  Eval = WrapAdd(Eval, cell.Score[1] - cell.Score[0]);
  // Occupy: hash, side, and the cell's pattern data cleared; its codes and
  // frames are logged for the unmake, which would judge them again.
  PositionHash ^= ZobristKeys[s][x][y];
  cell.Side = uint8_t(side);
  for (int t = 0; t < 2; ++t)
    if (cell.BestLevel[t] >= 1) ThreatListRemove(ThreatCells[t][cell.BestLevel[t]], &cell);
  std::memcpy(rec.Code, cell.Code, sizeof rec.Code);
  std::memcpy(rec.Frame, cell.Frame, sizeof rec.Frame);
  rec.OwnStale = cell.Stale;
  cell.Stale = 0;
  cell.ClearPatterns();
  // Line words and neighbours; acc is the mover's gain minus the other's.
  if (s == 0)
    MakeLines<true, 0>(*this, x, y, acc, rec);
  else
    MakeLines<true, 1>(*this, x, y, acc, rec);
  Eval = WrapAdd(Eval, s == 0 ? acc : WrapNeg(acc));
  assert(VerifyIncremental());
}

void TBoard::Unmake(int side, int x, int y) {
  TStone& cell = Cells[x][y];
  const int s = side - 1;
  const TUndoRecord* rec = TakeRecord(*this, x * BoardSize + y, true);
  // Vacate, with the side stored in the cell.
  --StoneCount;
  PositionHash ^= ZobristKeys[cell.Side - 1][x][y];
  cell.Side = 0;
  // Line words and neighbours, from the log where it holds.
  int32_t acc = 0;
  const int same = s == 0 ? UnmakeLines<true, 0>(*this, x, y, acc, rec) : UnmakeLines<true, 1>(*this, x, y, acc, rec);
  // The freed cell judged again, direction by direction, each with its
  // upkeep.
  RestoreFreedCell<0>(*this, x, y, rec, same);
  RestoreFreedCell<1>(*this, x, y, rec, same);
  RestoreFreedCell<2>(*this, x, y, rec, same);
  RestoreFreedCell<3>(*this, x, y, rec, same);
  cell.Stale = 0;
  // The freed cell's term rejoins the evaluation.
  Eval = WrapAdd(Eval, cell.Score[0] - cell.Score[1]);
  Eval = WrapAdd(Eval, s == 0 ? acc : WrapNeg(acc));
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
