/*
 * Holds the manager's settings and fills them from INFO text, matching the parameters against each
 * key and storing the parsed rest in a global.
 */
#include "protocol/settings.h"

#include "decision/time_budget.h"
#include "protocol/parse.h"
#include "search/root_detail.h"

int32_t board_width = 0;
int32_t board_height = 0;
int32_t timeout_match = 1000000000;
int32_t max_memory = 0;
int32_t game_type = 1;
int32_t exact_five = 0;
int32_t continuous_game = 0;
std::string folder;

void apply_info(std::string_view params) {
  std::string value;
  // Shared by the numeric keys; parse_integer zeroes it on failure, so each store must stay behind
  // its check.
  int32_t number = 0;
  // Each key is tried in turn, so the order decides nothing but is kept fixed.
  if (match_command("max_memory", params, value) && parse_integer(value, number)) max_memory = number;
  if (match_command("timeout_match", params, value) && parse_integer(value, number)) timeout_match = number;
  if (match_command("timeout_turn", params, value) && parse_integer(value, number)) timeout_turn = number;
  if (match_command("time_left", params, value) && parse_integer(value, number)) time_left = number;
  if (match_command("game_type", params, value) && parse_integer(value, number)) game_type = number;
  // Higher bits are dropped: 3 sets both flags, 2 only continuous_game, 4 clears both.
  if (match_command("rule", params, value) && parse_integer(value, number)) {
    exact_five = number & 1;
    continuous_game = (number >> 1) & 1;
  }
  // Stored unparsed, so a bare key empties it; match_command cuts longer text to
  // MaxParameterLength.
  if (match_command("folder", params, value)) folder = value;
  if (match_command("show_detail", params, value) && parse_integer(value, number)) DetailRequested = number;
}
