#include "board/geometry.h"

#include <initializer_list>

#include "board/patterns.h"
#include "lib/minmax.h"

const int32_t DirDX[4] = {1, 0, 1, 1};
const int32_t DirDY[4] = {0, 1, 1, -1};

uint8_t EdgeReach[BoardSize][BoardSize][8];
uint32_t KeyCellFactor[PatternCodeCount];
uint32_t KeyPacking[4][256];

namespace {

// Edge mask of a line whose on-board positions are first..last: bit p + 4 for
// the four positions beyond each end.
constexpr uint32_t EdgeMaskFor(int first, int last) {
  uint32_t mask = 0;
  for (int p = first - 4; p <= first - 1; ++p) mask |= 1u << (p + 4);
  for (int p = last + 1; p <= last + 4; ++p) mask |= 1u << (p + 4);
  return mask;
}

constexpr int CMin(int a, int b) { return a < b ? a : b; }
constexpr int CMax(int a, int b) { return a > b ? a : b; }

// Direction 2, line k = x - y + 19, position y: on board at 19 - k .. 38 - k.
constexpr uint32_t DiagMask(int k) { return EdgeMaskFor(CMax(0, 19 - k), CMin(19, 38 - k)); }
// Direction 3, line k = x + y, position x: on board at k - 19 .. k.
constexpr uint32_t AntiMask(int k) { return EdgeMaskFor(CMax(0, k - 19), CMin(19, k)); }

static_assert(EdgeMaskFor(0, 19) == LineEdgeMask);
static_assert(DiagMask(0) == 0x0F780000 && DiagMask(1) == 0x0F3C0000 && DiagMask(19) == 0x0F00000F &&
              DiagMask(20) == 0x0780000F && DiagMask(38) == 0x000001EF);
static_assert(AntiMask(0) == 0x000001EF && AntiMask(1) == 0x000003CF && AntiMask(19) == 0x0F00000F &&
              AntiMask(20) == 0x0F00001E && AntiMask(38) == 0x0F780000);

}  // namespace

// The 39 line indexes, so both tables are written by their rule.
#define KAVRIN_LINES(F)                                                                              \
  F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10), F(11), F(12), F(13), F(14),   \
      F(15), F(16), F(17), F(18), F(19), F(20), F(21), F(22), F(23), F(24), F(25), F(26), F(27),   \
      F(28), F(29), F(30), F(31), F(32), F(33), F(34), F(35), F(36), F(37), F(38)
const uint32_t DiagEdgeMask[39] = {KAVRIN_LINES(DiagMask)};
const uint32_t AntiEdgeMask[39] = {KAVRIN_LINES(AntiMask)};
#undef KAVRIN_LINES

uint64_t TwoBitLine(uint32_t edgeMask, uint32_t words0, uint32_t words1) {
  uint64_t cells = 0;
  for (int bit = 0; bit < 32; ++bit) {
    const uint64_t state = (edgeMask >> bit & 1) ? 3 : (words0 >> bit & 1) ? 1 : (words1 >> bit & 1) ? 2 : 0;
    cells |= state << (2 * bit);
  }
  return cells;
}

void MarkStar(uint32_t rows[BoardSize], int x, int y) {
  rows[x] |= 1u << y;
  const uint8_t* reach = EdgeReach[x][y];
  for (const THalfLine& h : HalfLines)
    for (int i = 1; i <= reach[h.Slot]; ++i) rows[x + i * h.DX] |= 1u << (y + i * h.DY);
}

void GeometryStartup() {
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      uint8_t* r = EdgeReach[x][y];
      r[0] = uint8_t(Min(4, y));
      r[1] = uint8_t(Min(4, BoardSize - 1 - y));
      r[2] = uint8_t(Min(4, BoardSize - 1 - x));
      r[3] = uint8_t(Min(4, x));
      r[4] = uint8_t(Min(int(r[0]), int(r[2])));
      r[5] = uint8_t(Min(int(r[0]), int(r[3])));
      r[6] = uint8_t(Min(int(r[1]), int(r[2])));
      r[7] = uint8_t(Min(int(r[1]), int(r[3])));
    }
  PatternStartup();

  // Key squares as frame positions (the cell's frame start f is position 0).
  // Open threes: the open-four move and the two ends of the open four it makes;
  // the straight three of code 8 has two open-four moves, and a reply on either
  // end square stops both. Fours: the one completion square.
  for (auto& k : KeySquares) k[0] = k[1] = k[2] = k[3] = 0;
  auto set = [](int code, std::initializer_list<uint8_t> squares) {
    KeySquares[code][0] = uint8_t(squares.size());
    int i = 1;
    for (uint8_t b : squares) KeySquares[code][i++] = b;
  };
  set(PC_THREE_LEFT, {0, 1, 5});      // move f+1, open four f+1..f+4
  set(PC_THREE_RIGHT, {1, 5, 6});     // move f+5, open four f+2..f+5
  set(PC_THREE_STRAIGHT, {1, 5});     // moves f+1 and f+5
  set(PC_THREE_SPLIT1, {0, 2, 5});    // move f+2, open four f+1..f+4
  set(PC_THREE_SPLIT2, {0, 3, 5});    // move f+3, open four f+1..f+4
  for (int c = PC_FOUR_0; c <= PC_FOUR_4; ++c) set(c, {uint8_t(c - PC_FOUR_0)});

  // The same squares as offsets from the cell, ready to add to its slot in
  // every slot used; the end marker 20 sits in the first unused slot.
  for (int code = 0; code < PatternCodeCount; ++code) {
    const int n = KeySquares[code][0];
    KeyCellFactor[code] = 0;
    for (int i = 0; i < n; ++i) KeyCellFactor[code] += 1u << (10 * i);
    for (int d = 0; d < 4; ++d)
      for (int frame = 0; frame < 8; ++frame) {
        uint32_t packed = n < 3 ? NoSquares << (10 * n) : 0;
        for (int i = 0; i < n; ++i) {
          const int off = frame + KeySquares[code][1 + i] - 4;
          packed += uint32_t(off * DirDX[d] + 32 * off * DirDY[d]) << (10 * i);
        }
        KeyPacking[d][code | frame << 5] = packed;
      }
  }
}
