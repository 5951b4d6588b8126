#pragma once
#include <cstdint>

// Line pattern tables: what shape a stone of one side put on an empty cell
// would make along one line, judged from the nine cells around it.

// Pattern codes.
enum : uint8_t {
  PC_NONE = 0, PC_ONE_NARROW, PC_ONE, PC_TWO_DEAD, PC_TWO, PC_THREE_CLOSED,
  PC_THREE_LEFT, PC_THREE_RIGHT, PC_THREE_STRAIGHT, PC_THREE_SPLIT1, PC_THREE_SPLIT2,
  PC_FOUR_0, PC_FOUR_1, PC_FOUR_2, PC_FOUR_3, PC_FOUR_4,
  PC_OPEN_FOUR, PC_FOUR_PAIR4, PC_FOUR_PAIR3, PC_FOUR_PAIR2, PC_FIVE,
  PatternCodeCount
};

// Threat levels.
enum : uint8_t { TL_NONE = 0, TL_THREE = 1, TL_FOUR = 2, TL_OPEN_FOUR = 3, TL_FIVE = 4 };

// BlockClass[blocker window] -> class 0..15 (0: no five fits).
extern uint8_t BlockClass[512];
// PatternTable[class][own window]: bits 0..4 code, bits 5..7 frame start.
extern uint8_t PatternTable[16][512];
inline constexpr uint8_t PatternLevel[PatternCodeCount] = {
    0, 0, 0, 0, 0, 0,  // none .. closed three
    1, 1, 1, 1, 1,     // open threes
    2, 2, 2, 2, 2,     // fours
    3, 3, 3, 3,        // open fours and four pairs
    4,                 // five
};
inline constexpr int32_t PatternScore[PatternCodeCount] = {
    0, 1, 2, 2, 10, 11,
    80, 80, 80, 80, 80,
    90, 90, 90, 90, 90,
    100000, 100000, 100000, 100000,
    100000000,
};
// Codes whose shape has key squares: the open threes and the fours.
constexpr bool HasKeySquares(int code) { return unsigned(code - PC_THREE_LEFT) <= PC_FOUR_4 - PC_THREE_LEFT; }
// KeySquares[code]: count, then up to three frame positions.
extern uint8_t KeySquares[PatternCodeCount][4];

// PackedSquares: up to three cells in 10-bit slots (x low 5 bits, y high 5
// bits); a slot whose x is 20 or more ends the list. The empty list is 20.
constexpr uint32_t NoSquares = 20;
constexpr int PackedX(uint32_t packed, int slot) { return (packed >> (10 * slot)) & 31; }
constexpr int PackedY(uint32_t packed, int slot) { return (packed >> (10 * slot + 5)) & 31; }
constexpr bool PackedHas(uint32_t packed, int slot) { return PackedX(packed, slot) < 20; }

// Key squares packed in one step. A slot value x | y << 5 is linear in the
// cell, so for a PatternTable entry (code, frame start) judged at (x, y)
// along direction d the packed key squares are
//   KeyCellFactor[code] * (x | y << 5) + KeyPacking[d][entry],
// the end marker included, where the factor has a 1 in each used slot.
// Built by the geometry start-up from KeySquares.
extern uint32_t KeyCellFactor[PatternCodeCount];
extern uint32_t KeyPacking[4][256];
inline uint32_t PackedKeys(uint8_t entry, int d, uint32_t slot) {
  return KeyCellFactor[entry & 31] * slot + KeyPacking[d][entry];
}

// Both sides' judgement of an empty cell along a line in one read, from the
// states of its eight neighbours on the line (2 bits each: 0 empty, 1 a stone
// of side index 0, 2 one of side index 1, 3 beyond the edge). Index bits
// 2i..2i+1 hold window position i for i = 0..3 (offsets -4..-1) and bits
// 2i-2..2i-1 position i for i = 5..8 (offsets +1..+4); the cell itself,
// position 4, is empty and left out. Low byte: the PatternTable entry of side
// index 0, high byte: that of side index 1, each exactly what the two
// lookups through BlockClass give.
extern uint16_t PairTable[1 << 16];
// PairLevels[codes]: for a pair of codes as stored side by side (side index 0
// in the low byte), PatternLevel of each, the second in the high nibble.
constexpr int CodePairCount = (PC_FIVE << 8 | PC_FIVE) + 1;
extern uint8_t PairLevels[CodePairCount];

// Builds BlockClass and PatternTable from the classification rules, then
// PairTable and PairLevels from them.
void PatternStartup();
