/*
 * Turns the manager's text into commands, numbers and cells, each parser building on the one
 * before: parse_xy splits at a comma and hands both halves to parse_integer, and the board
 * variants then check the cell with on_board. Outputs are written even on failure, so callers must
 * test the result, or who for parse_xy_who, before using a cell.
 */
#include "protocol/parse.h"

#include "board/geometry.h"
#include "protocol/settings.h"

namespace {
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower_ascii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The cell lies within the manager's size and on the engine's own board, which
// is always 20 x 20 whatever size START or RECTSTART stored.
bool on_board(int32_t x, int32_t y) {
  // Both limits matter: with size 15, x = 15 fails the first, and with size 30, x = 20 fails the
  // second.
  return x >= 0 && y >= 0 && x < board_width && y < board_height && x < BoardSize && y < BoardSize;
}
}  // namespace

bool match_command(std::string_view keyword, std::string_view line, std::string& params) {
  params.clear();
  if (line.size() < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i)
    if (lower_ascii(line[i]) != lower_ascii(keyword[i])) return false;
  size_t start = keyword.size();
  while (start < line.size() && line[start] == ' ') ++start;
  params.assign(line.substr(start, MaxParameterLength));
  return true;
}

bool parse_integer(std::string_view text, int32_t& value) {
  value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && (text[i] == '$' || lower_ascii(text[i]) == 'x')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && lower_ascii(text[i + 1]) == 'x') {
    base = 16;
    i += 2;
  }
  // Catches blank text and also a lone sign, "$" or "0x", whose prefix has been consumed by now.
  if (i >= text.size()) return false;

  // The magnitude may reach 2^31 only for a negative value.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = base == 16 ? hex_digit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * base + digit;
    // Tested after every digit, so the 64-bit magnitude cannot overflow however long the text is;
    // 2147483648 passes only with a minus sign.
    if (magnitude > limit) return false;
  }
  value = int32_t(negative ? -magnitude : magnitude);
  return true;
}

bool parse_xy(std::string_view text, int32_t& x, int32_t& y) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    parse_integer(text, x);
    y = 0;
    return false;
  }
  const bool xRead = parse_integer(text.substr(0, comma), x);
  const bool yRead = parse_integer(text.substr(comma + 1, MaxParameterLength), y);
  return xRead && yRead && x >= 0 && y >= 0;
}

bool parse_board_xy(std::string_view text, int32_t& x, int32_t& y) {
  return parse_xy(text, x, y) && on_board(x, y);
}

void parse_xy_who(std::string_view text, int32_t& x, int32_t& y, int32_t& who) {
  x = y = who = 0;
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    parse_integer(text, x);
    return;
  }
  const bool xRead = parse_integer(text.substr(0, comma), x);
  // For "3,4,1" the rest is "4,1", so y = 4 and who = 1.
  const bool restValid = parse_xy(text.substr(comma + 1), y, who);
  // A zero who makes the BOARD loop leave the block before it touches the cell.
  if (!(xRead && restValid && on_board(x, y))) who = 0;
}
