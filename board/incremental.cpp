// The incremental pattern update and the four make/unmake operations: a stone
// put on or taken off a cell re-judges the empty cells within four steps of
// it along its four lines, and nothing else.

#include <cassert>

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

// Judges one side of the cell along d; returns the score change (full form).
// Code, key squares and score are written whether or not the code changed (an
// unchanged code has unchanged key squares), which keeps the hot path free of
// a branch that no predictor could learn; only a change of level, which is
// rare, takes the list upkeep.
template <bool Full>
__attribute__((always_inline)) inline int32_t JudgeSide(TBoard& b, TStone& cell, int d, uint32_t blockers,
                                                        uint32_t own, int p, int s, uint32_t slot) {
  const uint8_t entry = PatternTable[BlockClass[(blockers >> p) & 0x1FF]][(own >> p) & 0x1FF];
  const int now = entry & 31, old = cell.Code[d][s];
  cell.Code[d][s] = uint8_t(now);
  cell.Keys[d][s] = KeyCellFactor[now] * slot + KeyPacking[d][entry];
  int32_t delta = 0;
  if constexpr (Full) {
    delta = PatternScore[now] - PatternScore[old];
    cell.Score[s] += delta;
  }
  if (PatternLevel[old] != PatternLevel[now]) [[unlikely]] {
    if constexpr (Full)
      AdjustBest(b, cell, old, now, s, d);
    else
      AdjustBestLight(cell, old, now, s, d);
  }
  return delta;
}

// Judges both sides of an empty cell along d; slot is the cell's x | y << 5.
template <bool Full>
__attribute__((always_inline)) inline void UpdateCell(TBoard& b, TStone& cell, int d, uint32_t edgeMask,
                                                      uint32_t ws, uint32_t wt, int p, int s, uint32_t slot,
                                                      int32_t& acc) {
  if (cell.Side) return;
  acc += JudgeSide<Full>(b, cell, d, edgeMask | wt, ws, p, s, slot);
  acc -= JudgeSide<Full>(b, cell, d, edgeMask | ws, wt, p, 1 - s, slot);
}

// Sets (place) or clears the bit of (x, y) in its line word of direction D
// and re-judges the neighbours on that line: the backward cells 1..reach,
// then the forward cells 1..reach, passing over stones on the way.
template <bool Full, int D>
__attribute__((always_inline)) inline void SweepLine(TBoard& b, int x, int y, int s, bool place, int32_t& acc) {
  constexpr int DX = D == 1 ? 0 : 1, DY = D == 0 ? 0 : D == 3 ? -1 : 1;
  constexpr int Step = DX * BoardSize + DY;  // between neighbouring TStones of the line
  constexpr int SlotStep = DX + 32 * DY;     // between their x | y << 5 slots
  constexpr int BackSlot = HalfLines[2 * D].Slot, ForwardSlot = HalfLines[2 * D + 1].Slot;
  static_assert(HalfLines[2 * D].DX == -DX && HalfLines[2 * D].DY == -DY && HalfLines[2 * D].Dir == D);

  const int line = LineIndex(D, x, y), pos = LinePos(D, x, y);
  uint32_t* words = b.LineBits[D][line];
  if (place)
    words[s] |= 1u << (pos + 4);
  else
    words[s] &= ~(1u << (pos + 4));
  const uint32_t ws = words[s], wt = words[1 - s], mask = EdgeMaskOf(D, line);
  TStone* const centre = &b.Cells[x][y];
  const uint32_t slot = uint32_t(x | y << 5);
  const int back = EdgeReach[x][y][BackSlot], forward = EdgeReach[x][y][ForwardSlot];
  for (int i = 1; i <= back; ++i)
    UpdateCell<Full>(b, centre[-i * Step], D, mask, ws, wt, pos - i, s, slot - uint32_t(i * SlotStep), acc);
  for (int i = 1; i <= forward; ++i)
    UpdateCell<Full>(b, centre[i * Step], D, mask, ws, wt, pos + i, s, slot + uint32_t(i * SlotStep), acc);
}

// The neighbour sweep of every make and unmake: directions 0, 1, 2, 3.
template <bool Full>
__attribute__((always_inline)) inline void FlipAndSweep(TBoard& b, int x, int y, int s, bool place,
                                                        int32_t& acc) {
  SweepLine<Full, 0>(b, x, y, s, place, acc);
  SweepLine<Full, 1>(b, x, y, s, place, acc);
  SweepLine<Full, 2>(b, x, y, s, place, acc);
  SweepLine<Full, 3>(b, x, y, s, place, acc);
}

}  // namespace

void TBoard::UpdateLineCell(TStone& cell, int d, uint32_t edgeMask, uint32_t ws, uint32_t wt, int p, int s,
                            int32_t& acc) {
  UpdateCell<true>(*this, cell, d, edgeMask, ws, wt, p, s, uint32_t(cell.X | cell.Y << 5), acc);
}

void TBoard::UpdateLineCellLight(TStone& cell, int d, uint32_t edgeMask, uint32_t ws, uint32_t wt, int p, int s) {
  int32_t unused = 0;
  UpdateCell<false>(*this, cell, d, edgeMask, ws, wt, p, s, uint32_t(cell.X | cell.Y << 5), unused);
}

void TBoard::RecodeCell(int x, int y) {
  TStone& cell = Cells[x][y];
  int32_t unused = 0;
  for (int d = 0; d < 4; ++d) {
    const int line = LineIndex(d, x, y);
    const uint32_t* words = LineBits[d][line];
    UpdateCell<true>(*this, cell, d, EdgeMaskOf(d, line), words[0], words[1], LinePos(d, x, y), 0,
                     uint32_t(x | y << 5), unused);
  }
}

void TBoard::Make(int side, int x, int y) {
  TStone& cell = Cells[x][y];
  const int s = side - 1;
  // 1.-2. The cell's own term leaves the evaluation.
  ++StoneCount;
  int32_t acc = 0;
  Eval += cell.Score[1] - cell.Score[0];
  // 3. Occupy: hash, side, and the cell's pattern data cleared.
  PositionHash ^= ZobristKeys[s][x][y];
  cell.Side = uint8_t(side);
  for (int t = 0; t < 2; ++t)
    if (cell.BestLevel[t] >= 1) ListRemove(ThreatCells[t][cell.BestLevel[t]], &cell);
  cell.ClearPatterns();
  // 4.-5. Line words and neighbours; acc is the mover's gain minus the other's.
  FlipAndSweep<true>(*this, x, y, s, true, acc);
  Eval += s == 0 ? acc : -acc;
  assert(VerifyIncremental());
}

void TBoard::Unmake(int side, int x, int y) {
  TStone& cell = Cells[x][y];
  const int s = side - 1;
  // 1.-2. Vacate, with the side stored in the cell.
  --StoneCount;
  int32_t acc = 0;
  PositionHash ^= ZobristKeys[cell.Side - 1][x][y];
  cell.Side = 0;
  // 3. Line words and neighbours.
  FlipAndSweep<true>(*this, x, y, s, false, acc);
  // 4.-5. The freed cell is judged again and its term rejoins the evaluation.
  RecodeCell(x, y);
  Eval += cell.Score[0] - cell.Score[1];
  Eval += s == 0 ? acc : -acc;
  assert(VerifyIncremental());
}

void TBoard::LightMake(int side, int x, int y) {
  ++StoneCount;
  PositionHash ^= ZobristKeys[side - 1][x][y];
  Cells[x][y].Side = uint8_t(side);
  int32_t unused = 0;
  FlipAndSweep<false>(*this, x, y, side - 1, true, unused);
}

void TBoard::LightUnmake(int side, int x, int y) {
  --StoneCount;
  PositionHash ^= ZobristKeys[side - 1][x][y];
  Cells[x][y].Side = 0;
  int32_t unused = 0;
  // The freed cell keeps the fields frozen at its LightMake: right again once
  // the stones put down after it are gone, or once a later sweep re-judges it.
  FlipAndSweep<false>(*this, x, y, side - 1, false, unused);
}
