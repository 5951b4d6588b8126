#pragma once
#include <cstdint>

// The one meaning of "proven" for every score of the searches, the turn
// driver, the kept proofs, the report and the tools that read it. Scores are
// from the side to move; a magnitude above the mark is a proven result. The
// mark itself is not: a node cut to the width table whose kept moves all
// lose scores exactly -ProvenMark, lost but not proven, and the root then
// sees exactly +ProvenMark through it.
constexpr int32_t ProvenMark = 500000000;

// Wide enough for the tools, which read scores from report text.
constexpr bool IsProvenWin(int64_t score) { return score > ProvenMark; }
constexpr bool IsProvenLoss(int64_t score) { return score < -ProvenMark; }
constexpr bool IsProven(int64_t score) { return IsProvenWin(score) || IsProvenLoss(score); }
