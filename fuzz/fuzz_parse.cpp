// Fuzz target over the protocol's readers: match_command, parse_integer,
// parse_xy, parse_board_xy and parse_xy_who. Besides the sanitizers' checks,
// every result is compared with a second, plainly written reading of the same
// rules, so a reader that accepts or rejects the wrong text is a finding too.
//
// Input: byte 0 and byte 1 are the stored board width and height (as signed
// bytes, since RECTSTART can store any value); the rest is the text.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/parse.h"
#include "protocol/settings.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "mismatch in %s for a text of %zu bytes\n", what, text.size());
  std::abort();
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

void skip_blanks(std::string_view& text) { text.remove_prefix(std::min(text.find_first_not_of(' '), text.size())); }

// The command word rule: a case-blind prefix, then blanks skipped, then at
// most 255 characters of parameters.
bool ref_match(std::string_view keyword, std::string_view line, std::string& params) {
  params.clear();
  if (line.size() < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i)
    if (lower(line[i]) != lower(keyword[i])) return false;
  std::string_view rest = line.substr(keyword.size());
  skip_blanks(rest);
  params.assign(rest.substr(0, 255));
  return true;
}

bool is_digit(char c, int base) {
  if (c >= '0' && c <= '9') return true;
  return base == 16 && lower(c) >= 'a' && lower(c) <= 'f';
}

// A whole numeric field: blanks, a sign, then decimal digits or hexadecimal
// digits after "$", "x" or "0x"; the value must fit 32 signed bits.
bool ref_integer(std::string_view text, int32_t& value) {
  value = 0;
  skip_blanks(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && (text[0] == '$' || lower(text[0]) == 'x')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && lower(text[1]) == 'x') {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  for (char c : text)
    if (!is_digit(c, base)) return false;
  // Leading zeros do not count; beyond 10 decimal or 8 hexadecimal significant
  // digits no value fits 32 bits.
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size() - 1));
  if (text.size() > (base == 10 ? 10u : 8u)) return false;
  uint64_t magnitude = 0;
  std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  const int64_t signedValue = negative ? -int64_t(magnitude) : int64_t(magnitude);
  if (signedValue < INT32_MIN || signedValue > INT32_MAX) return false;
  value = int32_t(signedValue);
  return true;
}

bool on_board(int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < board_width && y < board_height && x < 20 && y < 20;
}

constexpr std::string_view Keywords[] = {
    "info",       "start",         "rectstart",    "restart",   "turn",      "play", "begin",
    "about",      "end",           "board",        "takeback",  "done",      "max_memory",
    "timeout_match", "timeout_turn", "time_left",  "game_type", "rule",      "folder"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  board_width = int8_t(data[0]);
  board_height = int8_t(data[1]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  // 1. match_command against every word the dispatcher, INFO and BOARD use.
  for (std::string_view keyword : Keywords) {
    std::string got, want;
    if (match_command(keyword, text, got) != ref_match(keyword, text, want) || got != want)
      fail("match_command", text);
  }

  // 2. parse_integer: the verdict and the value (0 on failure).
  int32_t value = 0, refValue = 0;
  if (parse_integer(text, value) != ref_integer(text, refValue) || value != refValue) fail("parse_integer", text);

  // 3. parse_xy and parse_board_xy: split at the first comma; both values are
  //    delivered whatever the verdict (y is 0 when there is no comma).
  int32_t x = 0, y = 0, rx = 0, ry = 0;
  const size_t comma = text.find(',');
  bool refValid = false, refOnBoard = false;
  if (comma == std::string_view::npos) {
    ref_integer(text, rx);
  } else {
    const bool xRead = ref_integer(text.substr(0, comma), rx);
    const bool yRead = ref_integer(text.substr(comma + 1, 255), ry);
    refValid = xRead && yRead && rx >= 0 && ry >= 0;
    refOnBoard = xRead && yRead && on_board(rx, ry);
  }
  if (parse_xy(text, x, y) != refValid || x != rx || y != ry) fail("parse_xy", text);
  if (parse_board_xy(text, x, y) != refOnBoard) fail("parse_board_xy", text);

  // 4. parse_xy_who: x before the first comma, "y,who" after it; who is kept
  //    only for a well-formed line on the board and is then never negative.
  int32_t who = 0, wx = 0, wy = 0, wwho = 0;
  parse_xy_who(text, x, y, who);
  if (comma != std::string_view::npos) {
    const bool xRead = ref_integer(text.substr(0, comma), wx);
    const std::string_view rest = text.substr(comma + 1);
    const size_t second = rest.find(',');
    bool restValid = false;
    if (second != std::string_view::npos) {
      const bool yRead = ref_integer(rest.substr(0, second), wy);
      const bool whoRead = ref_integer(rest.substr(second + 1, 255), wwho);
      restValid = yRead && whoRead && wy >= 0 && wwho >= 0;
    }
    if (!(xRead && restValid && on_board(wx, wy))) wwho = 0;
  }
  if (who != wwho) fail("parse_xy_who who", text);
  if (who != 0 && (x != wx || y != wy || !on_board(x, y))) fail("parse_xy_who cell", text);
  return 0;
}
