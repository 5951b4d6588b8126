#pragma once
#include <cstdint>

// Sums of the evaluation that wrap around in 32 bits (two's complement)
// instead of overflowing. A five cell scores 100,000,000 in each of its
// lines, so a side with many of them (a position set up by BOARD, or play
// going on after fives) takes the sum over the board past the range of
// int32_t; these keep that sum defined, with the values a plain 32-bit
// addition gives.
constexpr int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
constexpr int32_t WrapNeg(int32_t a) { return int32_t(0u - uint32_t(a)); }
constexpr int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
