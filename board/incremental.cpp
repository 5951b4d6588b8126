// The incremental pattern update and the four make/unmake operations: a stone
// put on or taken off a cell re-judges the empty cells within four steps of
// it along its four lines, and nothing else.

#include <cassert>

#include "board/board.h"
#include "hash_table/hash_table.h"
#include "lib/list.h"

namespace {

// Packs the key squares of code at frame start f, judged at the cell along
// direction d, into a PackedSquares word.
inline uint32_t PackKeys(const TStone& cell, int d, int code, int f) {
  const uint8_t* k = KeySquares[code];
  const int n = k[0];
  uint32_t packed = 0;
  for (int i = 0; i < n; ++i) {
    const int off = f + k[1 + i] - 4;
    const uint32_t x = uint32_t(cell.X + off * DirDX[d]);
    const uint32_t y = uint32_t(cell.Y + off * DirDY[d]);
    packed |= (x | y << 5) << (10 * i);
  }
  if (n < 3) packed |= NoSquares << (10 * n);
  return packed;
}

// First highest code of side s over the four directions.
inline int HighestDir(const TStone& cell, int s) {
  int best = 0;
  for (int d = 1; d < 4; ++d)
    if (cell.Code[d][s] > cell.Code[best][s]) best = d;
  return best;
}

// Keeps BestLevel, BestDir and ThreatCells membership after the level of the
// code in direction d changed from that of old to that of now.
inline void AdjustBest(TBoard& b, TStone& cell, int old, int now, int s, int d) {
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
inline void AdjustBestLight(TStone& cell, int old, int now, int s, int d) {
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
template <bool Full>
inline int32_t JudgeSide(TBoard& b, TStone& cell, int d, uint32_t blockers, uint32_t own, int p, int s) {
  const uint8_t entry = PatternTable[BlockClass[(blockers >> p) & 0x1FF]][(own >> p) & 0x1FF];
  const int now = entry & 31, old = cell.Code[d][s];
  if (now == old) return 0;
  cell.Code[d][s] = uint8_t(now);
  cell.Keys[d][s] = PackKeys(cell, d, now, entry >> 5);
  int32_t delta = 0;
  if constexpr (Full) {
    delta = PatternScore[now] - PatternScore[old];
    cell.Score[s] += delta;
    if (PatternLevel[old] != PatternLevel[now]) AdjustBest(b, cell, old, now, s, d);
  } else {
    AdjustBestLight(cell, old, now, s, d);
  }
  return delta;
}

template <bool Full>
inline void UpdateCell(TBoard& b, TStone& cell, int d, uint32_t edgeMask, uint32_t ws, uint32_t wt, int p, int s,
                       int32_t& acc) {
  if (cell.Side) return;
  acc += JudgeSide<Full>(b, cell, d, edgeMask | wt, ws, p, s);
  acc -= JudgeSide<Full>(b, cell, d, edgeMask | ws, wt, p, 1 - s);
}

// Sets (place) or clears the cell's bit in its four line words and re-judges
// the neighbours: per direction, backward cells 1..reach, then forward cells
// 1..reach, passing over stones on the way.
template <bool Full>
inline void FlipAndSweep(TBoard& b, int x, int y, int s, bool place, int32_t& acc) {
  const int32_t* reach = EdgeReach[x][y];
  for (int d = 0; d < 4; ++d) {
    const THalfLine& back = HalfLines[2 * d];
    const THalfLine& fwd = HalfLines[2 * d + 1];
    const int line = LineIndex(d, x, y), pos = LinePos(d, x, y);
    uint32_t* words = b.LineBits[d][line];
    if (place)
      words[s] |= 1u << (pos + 4);
    else
      words[s] &= ~(1u << (pos + 4));
    const uint32_t ws = words[s], wt = words[1 - s], mask = EdgeMaskOf(d, line);
    for (int i = 1; i <= reach[back.Slot]; ++i)
      UpdateCell<Full>(b, b.Cells[x + i * back.DX][y + i * back.DY], d, mask, ws, wt, pos - i, s, acc);
    for (int i = 1; i <= reach[fwd.Slot]; ++i)
      UpdateCell<Full>(b, b.Cells[x + i * fwd.DX][y + i * fwd.DY], d, mask, ws, wt, pos + i, s, acc);
  }
}

}  // namespace

void TBoard::UpdateLineCell(TStone& cell, int d, uint32_t edgeMask, uint32_t ws, uint32_t wt, int p, int s,
                            int32_t& acc) {
  UpdateCell<true>(*this, cell, d, edgeMask, ws, wt, p, s, acc);
}

void TBoard::UpdateLineCellLight(TStone& cell, int d, uint32_t edgeMask, uint32_t ws, uint32_t wt, int p, int s) {
  int32_t unused = 0;
  UpdateCell<false>(*this, cell, d, edgeMask, ws, wt, p, s, unused);
}

void TBoard::RecodeCell(int x, int y) {
  TStone& cell = Cells[x][y];
  int32_t unused = 0;
  for (int d = 0; d < 4; ++d) {
    const int line = LineIndex(d, x, y);
    const uint32_t* words = LineBits[d][line];
    UpdateCell<true>(*this, cell, d, EdgeMaskOf(d, line), words[0], words[1], LinePos(d, x, y), 0, unused);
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
  for (int t = 0; t < 2; ++t) {
    if (cell.BestLevel[t] >= 1) ListRemove(ThreatCells[t][cell.BestLevel[t]], &cell);
    cell.BestLevel[t] = 0;
    cell.BestDir[t] = 0;
    cell.Score[t] = 0;
    // Keys are never read on an occupied cell; emptied, they stay exact for
    // every code once the cell is freed, including codes that stay 0.
    for (int d = 0; d < 4; ++d) {
      cell.Code[d][t] = 0;
      cell.Keys[d][t] = NoSquares;
    }
  }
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
