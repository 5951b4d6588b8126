#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Reading of command words, integers and coordinates from the manager's lines.

// Longest parameter text kept after a command word or an INFO key.
constexpr size_t MaxParameterLength = 255;

// True when line begins with keyword (ASCII letters in any case). params is
// the rest after the keyword with its leading blanks skipped, cut to
// MaxParameterLength characters. A longer word that begins with the keyword
// matches too, so "ENDX" is END and "START20" is START with "20".
bool match_command(std::string_view keyword, std::string_view line, std::string& params);

// One whole numeric field: leading blanks, an optional sign, then decimal
// digits, or hexadecimal digits after "$", "x" or "0x". False on any other
// character, on an empty field and on a value outside the signed 32-bit
// range; value is then 0.
bool parse_integer(std::string_view text, int32_t& value);

// "x,y": split at the first comma. Valid when there is a comma, both fields
// read and both are at least 0. x and y are delivered even when not valid.
bool parse_xy(std::string_view text, int32_t& x, int32_t& y);

// parse_xy, and the cell lies within board_width x board_height and on the
// engine's 20 x 20 board.
bool parse_board_xy(std::string_view text, int32_t& x, int32_t& y);

// "x,y,who" of a BOARD line. who is 0 unless the line is well formed, the
// cell lies on the board (as parse_board_xy) and who is at least 0.
void parse_xy_who(std::string_view text, int32_t& x, int32_t& y, int32_t& who);
