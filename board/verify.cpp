// The from-scratch recount behind the incremental board: every derived value
// recomputed from the stones alone and compared with what the board keeps.

#include <cstdarg>
#include <cstdio>

#include "board/board.h"
#include "hash_table/hash_table.h"

namespace {

// Holds the text of the latest mismatch for all boards together. A check that passes leaves it as
// it was, so an old message can outlive the position it describes.
char Failure[256] = "";

// Formats the message and returns false in every case, so a check can report and leave in one
// return statement. The attribute lets the compiler match arguments to the format; text beyond 255
// characters is cut off.
bool Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(Failure, sizeof Failure, format, args);
  va_end(args);
  return false;
}

// The windows of cell (x, y) along d for side index s, read from the cells
// themselves: positions off the board and the other side's stones block.
void ScratchWindows(const TBoard& b, int x, int y, int d, int s, uint32_t& own, uint32_t& blockers) {
  own = blockers = 0;
  // Offset -4 lands in bit 0 and +4 in bit 8. Bit 4, the cell itself, stays clear in both words:
  // as a blocker it would force class 0, and PatternTable already counts it as an own stone.
  for (int off = -4; off <= 4; ++off) {
    if (off == 0) continue;
    const int cx = x + off * DirDX[d], cy = y + off * DirDY[d];
    const uint32_t bit = 1u << (off + 4);
    if (cx < 0 || cx >= BoardSize || cy < 0 || cy >= BoardSize) {
      blockers |= bit;
      continue;
    }
    const int side = b.Cells[cx][cy].Side;
    if (side == s + 1)
      own |= bit;
    else if (side != 0)
      blockers |= bit;
  }
}

// Works each key square out from its coordinates, without the KeyCellFactor and KeyPacking
// shortcut of PackedKeys, so the two ways can be compared.
uint32_t ScratchKeys(int x, int y, int d, int code, int frame) {
  uint32_t packed = NoSquares;
  const int n = KeySquares[code][0];
  for (int i = 0; i < n; ++i) {
    // Frame start plus frame position is a window position, and subtracting 4 turns it into a step
    // from the cell: frame 2 with position 1 gives 3 - 4 = -1, the square just before it.
    const int off = frame + KeySquares[code][1 + i] - 4;
    const int kx = x + off * DirDX[d], ky = y + off * DirDY[d];
    // The end marker has to go before the first square is ORed in, or its bits would mix with that
    // square's x.
    if (i == 0) packed = 0;
    packed |= uint32_t(kx | ky << 5) << (10 * i);
  }
  // Three squares fill all the slots, so only shorter lists need the marker after their last
  // square.
  if (n > 0 && n < 3) packed |= NoSquares << (10 * n);
  return packed;
}

// Stops at the first mismatch. Without full, it skips scores, the pattern data of occupied cells,
// Eval and ThreatCells.
bool CheckPosition(const TBoard& b, bool full) {
  // 1. Stones: count, hash and line words.
  int stones = 0;
  uint64_t hash = 0;
  uint32_t lines[4][39][2] = {};
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      const TStone& c = b.Cells[x][y];
      if (c.X != x || c.Y != y) return Fail("cell (%d,%d) holds X,Y = %d,%d", x, y, c.X, c.Y);
      // Must precede the lines below, which use Side - 1 as an array index.
      if (c.Side > 2) return Fail("cell (%d,%d) has side %d", x, y, c.Side);
      if (!c.Side) continue;
      ++stones;
      hash ^= ZobristKeys[c.Side - 1][x][y];
      for (int d = 0; d < 4; ++d) lines[d][LineIndex(d, x, y)][c.Side - 1] |= 1u << (LinePos(d, x, y) + 4);
    }
  if (stones != b.StoneCount) return Fail("StoneCount %d, stones on the board %d", b.StoneCount, stones);
  if (hash != b.PositionHash) return Fail("PositionHash differs from the XOR of the stones' keys");
  for (int d = 0; d < 4; ++d)
    for (int line = 0; line < LineCount[d]; ++line)
      for (int s = 0; s < 2; ++s)
        if (lines[d][line][s] != b.LineBits[d][line][s])
          return Fail("LineBits[%d][%d][%d] = %08x, expected %08x", d, line, s, b.LineBits[d][line][s],
                      lines[d][line][s]);
  for (int d = 0; d < 4; ++d)
    for (int line = 0; line < LineCount[d]; ++line) {
      const uint64_t cells = TwoBitLine(EdgeMaskOf(d, line), lines[d][line][0], lines[d][line][1]);
      if (cells != b.LineCells[d][line])
        return Fail("LineCells[%d][%d] = %016llx, expected %016llx", d, line,
                    static_cast<unsigned long long>(b.LineCells[d][line]), static_cast<unsigned long long>(cells));
    }

  // 2. Every empty cell's codes, keys, best levels (and, in full, scores).
  int64_t eval = 0;
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      const TStone& c = b.Cells[x][y];
      if (c.Side) {
        // A light make leaves the cell's fields frozen under the stone, so only the full check
        // demands that they be cleared.
        if (!full) continue;
        for (int s = 0; s < 2; ++s) {
          if (c.Score[s] || c.BestLevel[s] || c.BestDir[s])
            return Fail("occupied cell (%d,%d) keeps pattern data for side %d", x, y, s);
          for (int d = 0; d < 4; ++d)
            if (c.Code[d][s]) return Fail("occupied cell (%d,%d) keeps Code[%d][%d]", x, y, d, s);
        }
        continue;
      }
      for (int s = 0; s < 2; ++s) {
        int score = 0, level = 0;
        for (int d = 0; d < 4; ++d) {
          uint32_t own, blockers;
          ScratchWindows(b, x, y, d, s, own, blockers);
          // The low five bits are the code and the top three the frame start: 75 is code 11 with
          // frame 2.
          const uint8_t entry = PatternTable[BlockClass[blockers]][own];
          const int code = entry & 31;
          if (c.Code[d][s] != code)
            return Fail("cell (%d,%d) Code[%d][%d] = %d, recount %d", x, y, d, s, c.Code[d][s], code);
          const uint32_t keys = ScratchKeys(x, y, d, code, entry >> 5);
          if (c.Keys(d, s) != keys)
            return Fail("cell (%d,%d) Keys[%d][%d] = %08x, recount %08x", x, y, d, s, c.Keys(d, s), keys);
          score += PatternScore[code];
          if (PatternLevel[code] > level) level = PatternLevel[code];
        }
        if (c.BestLevel[s] != level)
          return Fail("cell (%d,%d) BestLevel[%d] = %d, recount %d", x, y, s, c.BestLevel[s], level);
        // Directions can tie for the best level, so any one that reaches it is accepted. The range
        // test comes first because BestDir is then used as an index.
        if (c.BestDir[s] > 3 || PatternLevel[c.Code[c.BestDir[s]][s]] != level)
          return Fail("cell (%d,%d) BestDir[%d] = %d does not give level %d", x, y, s, c.BestDir[s], level);
        if (full && c.Score[s] != score)
          return Fail("cell (%d,%d) Score[%d] = %d, recount %d", x, y, s, c.Score[s], score);
      }
      // Summed in 64 bits because a few fives pass the 32-bit range: six cells with fives in all
      // four directions make 2,400,000,000.
      eval += int64_t(c.Score[0]) - c.Score[1];
    }
  if (!full) return true;
  // The incremental sum wraps in 32 bits (lib/wrapping.h).
  if (int32_t(uint32_t(uint64_t(eval))) != b.Eval)
    return Fail("Eval %d, recount %lld", b.Eval, static_cast<long long>(eval));

  // 3. ThreatCells: each empty cell with a best level once in that level's
  // list, and nowhere else.
  for (int s = 0; s < 2; ++s) {
    if (!b.ThreatCells[s][0].empty()) return Fail("ThreatCells[%d][0] is not empty", s);
    int seen[BoardSize][BoardSize] = {};
    for (int l = 1; l <= 4; ++l)
      for (const TStone* c : b.ThreatCells[s][l]) {
        if (c->Side) return Fail("ThreatCells[%d][%d] holds occupied (%d,%d)", s, l, c->X, c->Y);
        if (c->BestLevel[s] != l)
          return Fail("ThreatCells[%d][%d] holds (%d,%d) of level %d", s, l, c->X, c->Y, c->BestLevel[s]);
        if (++seen[c->X][c->Y] > 1) return Fail("ThreatCells[%d] hold (%d,%d) twice", s, c->X, c->Y);
      }
    // The pass above shows that each listed cell belongs there; this one finds cells that should
    // be listed but are not.
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y) {
        const TStone& c = b.Cells[x][y];
        if (!c.Side && c.BestLevel[s] >= 1 && !seen[x][y])
          return Fail("cell (%d,%d) of level %d missing from ThreatCells[%d]", x, y, c.BestLevel[s], s);
      }
  }
  return true;
}

}  // namespace

bool TBoard::VerifyIncremental() const { return CheckPosition(*this, true); }

bool TBoard::VerifyCodes() const { return CheckPosition(*this, false); }

// Read it right after a check has returned false, since the next failure overwrites the same
// buffer.
const char* TBoard::VerifyFailure() { return Failure; }
