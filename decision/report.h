#pragma once
#include <cstdint>
#include <optional>
#include <string>

// The end-of-turn statistics: "AB nodes: %d dpth: %d; tm: %d best: %d".
std::string ReportStats(int nodeCount, int depth, int timeClass, int bestChild);

// The score line of the end-of-turn report for the previous reported score
// and this turn's score, or nothing when the turn stays silent. reported is
// the reported score to remember for the next turn.
std::optional<std::string> ScoreReportLine(int32_t previous, int32_t score, const std::string& stats,
                                           int32_t& reported);
