#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The manager's settings. timeout_turn and time_left live with the time budget
// (decision/time_budget.h), which reads them while INFO may write them;
// show_detail with the searches that read it (search/root_detail.h).

extern int32_t board_width;      // 0 until START, RECTSTART or the implicit start
extern int32_t board_height;
extern int32_t timeout_match;    // stored, not used
extern int32_t max_memory;       // stored, not used
extern int32_t game_type;        // stored, not used
extern int32_t exact_five;       // bit 0 of "rule"; the engine plays five or more
extern int32_t continuous_game;  // bit 1 of "rule"; stored, not used
extern std::string folder;       // stored, not used

// Stores the value of every INFO key that params begins with. A numeric value
// that is not an integer leaves the setting as it was; unknown keys are ignored.
void apply_info(std::string_view params);
