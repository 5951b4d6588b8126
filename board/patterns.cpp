#include "board/patterns.h"

#include <bit>

uint8_t BlockClass[512];
uint8_t PatternTable[16][512];
uint8_t KeySquares[PatternCodeCount][4];
uint16_t PairTable[1 << 16];
uint8_t PairLevels[CodePairCount];

namespace {

// Free run (L, R) of each block class 1..15; class 0 means no five fits.
constexpr int ClassRun[16][2] = {
    {0, 0}, {4, 4}, {3, 4}, {2, 4}, {1, 4}, {0, 4}, {4, 0}, {4, 1},
    {3, 1}, {4, 2}, {3, 2}, {2, 2}, {4, 3}, {3, 3}, {2, 3}, {1, 3},
};

int ClassOf(int left, int right) {
  for (int c = 1; c < 16; ++c)
    if (ClassRun[c][0] == left && ClassRun[c][1] == right) return c;
  return 0;
}

// Window positions 0..8 as bits; the judged cell is position 4.
struct TSegment {
  uint32_t Mask;  // positions of the free segment S
  int First, Last;
};

bool HasFive(const TSegment& s, uint32_t stones) {
  for (int f = s.First; f + 4 <= s.Last; ++f)
    if (((stones >> f) & 0x1F) == 0x1F) return true;
  return false;
}

// Empty squares of S that would complete a five.
uint32_t Completions(const TSegment& s, uint32_t stones) {
  uint32_t result = 0;
  for (int g = s.First; g <= s.Last; ++g)
    if (!(stones >> g & 1) && HasFive(s, stones | 1u << g)) result |= 1u << g;
  return result;
}

// The frame f of an open four: completions exactly f and f + 5; -1 otherwise.
int OpenFourFrame(const TSegment& s, uint32_t stones) {
  uint32_t c = Completions(s, stones);
  if (std::popcount(c) != 2) return -1;
  int f = std::countr_zero(c);
  return c == ((1u << f) | (1u << (f + 5))) ? f : -1;
}

struct TOpenFourMove {
  int G, F;
};

// Open-four moves (g, f) of the stones, ordered by f then g; returns the count.
int OpenFourMoves(const TSegment& s, uint32_t stones, TOpenFourMove* moves) {
  int n = 0;
  for (int g = s.First; g <= s.Last; ++g) {
    if (stones >> g & 1) continue;
    const int f = OpenFourFrame(s, stones | 1u << g);
    if (f < 0) continue;
    // Insert keeping the order by f, then g (g rises through the loop).
    int i = n++;
    while (i > 0 && moves[i - 1].F > f) {
      moves[i] = moves[i - 1];
      --i;
    }
    moves[i] = {g, f};
  }
  return n;
}

// Classifies own stones (already restricted to S, cell included) into
// code | frame start << 5.
uint8_t Classify(const TSegment& s, uint32_t stones) {
  const int size = s.Last - s.First + 1;
  auto entry = [](int code, int frame) { return uint8_t(code | frame << 5); };

  // 1. No room for a five.
  if (size < 5) return entry(PC_NONE, 0);
  // 2. Five or more.
  if (HasFive(s, stones)) return entry(PC_FIVE, 0);

  // 3. Two completion squares: an open four or a four pair.
  const uint32_t c = Completions(s, stones);
  if (std::popcount(c) >= 2) {
    const int distance = 31 - std::countl_zero(c) - std::countr_zero(c);
    return entry(21 - distance, 0);
  }
  // 4. One completion square g: a four, placed by the lowest frame holding it.
  if (c) {
    const int g = std::countr_zero(c);
    for (int f = s.First; f + 4 <= s.Last; ++f)
      if (f <= g && g <= f + 4 && ((stones | 1u << g) >> f & 0x1F) == 0x1F)
        return entry(PC_FOUR_0 + (g - f), f);
  }

  // 5. Open threes: moves that make an open four.
  TOpenFourMove moves[9];
  const int n = OpenFourMoves(s, stones, moves);
  if (n > 0) {
    if (n >= 2 && moves[1].F == moves[0].F + 1 && moves[1].G == moves[0].G + 4)
      return entry(PC_THREE_STRAIGHT, moves[0].F);
    const int g = moves[0].G, f = moves[0].F;
    switch (g - f) {
      case 1: return entry(PC_THREE_LEFT, f);
      case 4: return entry(PC_THREE_RIGHT, f - 1);
      case 2: return entry(PC_THREE_SPLIT1, f);
      default: return entry(PC_THREE_SPLIT2, f);
    }
  }

  // 6. Closed threes: one more stone makes a four.
  for (int g = s.First; g <= s.Last; ++g)
    if (!(stones >> g & 1) && Completions(s, stones | 1u << g)) {
      if (size > 5) return entry(PC_THREE_CLOSED, 0);
      // Five cells of room: only empty, own, own, own, empty still counts.
      const uint32_t middle = 0xEu << s.First;
      return entry(stones == middle ? PC_THREE_CLOSED : PC_NONE, 0);
    }

  // 7. A lone stone.
  if (stones == 1u << 4) return entry(size == 5 ? PC_ONE_NARROW : PC_ONE, 0);

  // 8. Twos: live when one more stone leaves an open-four move.
  for (int g = s.First; g <= s.Last; ++g)
    if (!(stones >> g & 1) && OpenFourMoves(s, stones | 1u << g, moves) > 0) return entry(PC_TWO, 0);
  return entry(PC_TWO_DEAD, 0);
}

}  // namespace

void PatternStartup() {
  // BlockClass: the free run before (L) and after (R) the cell, up to the
  // first blocker, gives the class.
  for (uint32_t blockers = 0; blockers < 512; ++blockers) {
    int left = 0, right = 0;
    while (left < 4 && !(blockers >> (3 - left) & 1)) ++left;
    while (right < 4 && !(blockers >> (5 + right) & 1)) ++right;
    BlockClass[blockers] = (blockers & 0x10) || left + right < 4 ? 0 : uint8_t(ClassOf(left, right));
  }

  // PatternTable: own stones outside the free segment never matter, and the
  // cell itself counts as an own stone.
  for (int cls = 0; cls < 16; ++cls) {
    const int left = ClassRun[cls][0], right = ClassRun[cls][1];
    TSegment s{0, 4 - left, 4 + right};
    for (int p = s.First; p <= s.Last; ++p) s.Mask |= 1u << p;
    for (uint32_t own = 0; own < 512; ++own)
      PatternTable[cls][own] = cls == 0 ? 0 : Classify(s, (own & s.Mask) | 1u << 4);
  }

  // PairTable: each neighbour's state spread into the two sides' windows;
  // the edge blocks both sides. The four neighbours of either half of the
  // index are spread once, then the halves are put together.
  struct TSpread {
    uint16_t Own[2], Blockers[2];
  };
  TSpread halves[2][256];
  for (int half = 0; half < 2; ++half)
    for (uint32_t states = 0; states < 256; ++states) {
      TSpread& h = halves[half][states];
      h = {};
      for (int i = 0; i < 4; ++i) {
        const uint32_t state = states >> (2 * i) & 3, bit = 1u << (half ? i + 5 : i);
        if (state == 1 || state == 2) h.Own[state - 1] |= bit;
        if (state == 2 || state == 3) h.Blockers[0] |= bit;
        if (state == 1 || state == 3) h.Blockers[1] |= bit;
      }
    }
  for (uint32_t index = 0; index < (1u << 16); ++index) {
    const TSpread &low = halves[0][index & 0xFF], &high = halves[1][index >> 8];
    uint32_t entries = 0;
    for (int s = 0; s < 2; ++s)
      entries |= uint32_t(PatternTable[BlockClass[low.Blockers[s] | high.Blockers[s]]][low.Own[s] | high.Own[s]])
                 << (8 * s);
    PairTable[index] = uint16_t(entries);
  }
  for (int codes = 0; codes < CodePairCount; ++codes)
    PairLevels[codes] = uint8_t(PatternLevel[(codes & 0xFF) % PatternCodeCount] |
                                PatternLevel[(codes >> 8) % PatternCodeCount] << 4);
}
