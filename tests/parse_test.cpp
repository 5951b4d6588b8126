/*
 * Runs the protocol's text parsers over tables of input and compares the verdict and, in most
 * tests, the values written back. The cases build on one another: single integers first, then the
 * keyword that opens a line, then coordinate pairs, and last pairs checked against a board size.
 * Output variables usually start with a junk value, so a parser that leaves one unwritten on bad
 * input fails the test. The tests that depend on the board size change the globals board_width and
 * board_height, and a shared fixture puts these back.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/parse.h"
#include "protocol/settings.h"

namespace {

struct TIntegerCase {
  const char* Text;
  bool Ok;
  // Expected output even when Ok is false: a failed parse must write 0.
  int32_t Value;
};

TEST(ParseInteger, TableOfFields) {
  // The sign counts in the range check, so -0x80000000 passes while 0x80000000 fails, and
  // $FFFFFFFF is refused instead of wrapping to -1. Spaces are accepted only before the number.
  // The minimum is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
  const TIntegerCase cases[] = {
      {"0", true, 0},
      {"20", true, 20},
      {"   20", true, 20},
      {"+7", true, 7},
      {"-7", true, -7},
      {"  -15", true, -15},
      {"$1F", true, 31},
      {"$ff", true, 255},
      {"x10", true, 16},
      {"X10", true, 16},
      {"0x10", true, 16},
      {"0XaB", true, 171},
      {"-$10", true, -16},
      {"+0x7fffffff", true, 2147483647},
      {"-0x80000000", true, -2147483647 - 1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"007", true, 7},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"0x80000000", false, 0},
      {"$FFFFFFFF", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"x", false, 0},
      {"12 ", false, 0},
      {"1 2", false, 0},
      {"- 1", false, 0},
      {"12a", false, 0},
      {"abc", false, 0},
      {"1.5", false, 0},
      {"0x1G", false, 0},
      {"--1", false, 0},
      {"\t5", false, 0},
      {"$-1", false, 0},
  };
  for (const TIntegerCase& c : cases) {
    int32_t value = 12345;
    EXPECT_EQ(parse_integer(c.Text, value), c.Ok) << '"' << c.Text << '"';
    EXPECT_EQ(value, c.Value) << '"' << c.Text << '"';
  }
}

TEST(ParseInteger, NulByteFailsTheField) {
  int32_t value = 1;
  // The explicit length 3 keeps the bytes after the NUL, and splitting the literal stops the 2
  // from being read as part of the octal escape.
  EXPECT_FALSE(parse_integer(std::string("1\0" "2", 3), value));
}

struct TMatchCase {
  const char* Keyword;
  const char* Line;
  bool Matched;
  const char* Params;
};

TEST(MatchCommand, TableOfLines) {
  // A keyword matches as a prefix in either case, with no separator needed, so ENDX is "end" with
  // parameter X. Spaces after the keyword are dropped, but a tab or trailing spaces stay in the
  // parameters.
  const TMatchCase cases[] = {
      {"turn", "TURN 10,10", true, "10,10"},
      {"turn", "turn10,10", true, "10,10"},
      {"turn", "TuRn    10,10", true, "10,10"},
      {"end", "ENDX", true, "X"},
      {"end", "END", true, ""},
      {"end", "END   ", true, ""},
      {"start", "STARTfoo", true, "foo"},
      {"start", "START 20 ", true, "20 "},
      {"about", " ABOUT", false, ""},
      {"about", "ABOU", false, ""},
      {"about", "", false, ""},
      {"board", "boar", false, ""},
      {"info", "INFO timeout_turn 5000", true, "timeout_turn 5000"},
      {"info", "INFO\ttimeout_turn", true, "\ttimeout_turn"},
  };
  for (const TMatchCase& c : cases) {
    // A line that does not match must clear this old text.
    std::string params = "stale";
    EXPECT_EQ(match_command(c.Keyword, c.Line, params), c.Matched) << c.Line;
    EXPECT_EQ(params, c.Params) << c.Line;
  }
}

TEST(MatchCommand, ParametersAreCutTo255Characters) {
  std::string params;
  const std::string tail(300, 'a');
  // The three spaces do not count towards the limit: 255 of the 300 letters remain.
  ASSERT_TRUE(match_command("folder", "folder   " + tail, params));
  EXPECT_EQ(params, std::string(255, 'a'));
}

struct TXYCase {
  const char* Text;
  bool Valid;
  int32_t X, Y;
};

TEST(ParseXY, TableOfCoordinates) {
  // The text splits at the first comma and each side is parsed alone, so "10 ,10" gives 0 and 10,
  // and "1,2,3" gives 1 and 0 because "2,3" is no integer. A negative number makes the pair
  // invalid but is still written back. No upper limit applies here, hence 99,99 is valid.
  const TXYCase cases[] = {
      {"10,10", true, 10, 10},
      {"0,0", true, 0, 0},
      {"10, 10", true, 10, 10},
      {" 3,   4", true, 3, 4},
      {"10 ,10", false, 0, 10},
      {"10,10 ", false, 10, 0},
      {"-1,5", false, -1, 5},
      {"5,-1", false, 5, -1},
      {"20", false, 20, 0},
      {"", false, 0, 0},
      {",", false, 0, 0},
      {"4,", false, 4, 0},
      {",4", false, 0, 4},
      {"1,2,3", false, 1, 0},
      {"$a,0x0B", true, 10, 11},
      {"99,99", true, 99, 99},
  };
  for (const TXYCase& c : cases) {
    int32_t x = 777, y = 777;
    EXPECT_EQ(parse_xy(c.Text, x, y), c.Valid) << c.Text;
    EXPECT_EQ(x, c.X) << c.Text;
    EXPECT_EQ(y, c.Y) << c.Text;
  }
}

// Saves and restores the global board size, so that a test's sizes do not leak into later tests.
class BoardSizeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    savedWidth = board_width;
    savedHeight = board_height;
  }
  void TearDown() override {
    board_width = savedWidth;
    board_height = savedHeight;
  }
  int32_t savedWidth = 0, savedHeight = 0;
};

using ParseBoardXY = BoardSizeFixture;

TEST_F(ParseBoardXY, ChecksTheStoredSizeAndTheEngineBoard) {
  struct TCase {
    int32_t Width, Height;
    const char* Text;
    bool Valid;
  };
  // A coordinate must lie below both the stored size and the engine's own 20: on a 30x30 setting
  // 19,19 passes and 25,25 does not.
  const TCase cases[] = {
      {20, 20, "19,19", true},  {20, 20, "20,0", false}, {20, 20, "0,20", false},
      {15, 15, "14,14", true},  {15, 15, "16,0", false}, {15, 15, "0,15", false},
      {20, 0, "1,1", false},    {0, 0, "0,0", false},    {30, 30, "25,25", false},
      {30, 30, "19,19", true},  {20, 20, "-1,0", false}, {20, 20, "3 ,4", false},
  };
  for (const TCase& c : cases) {
    board_width = c.Width;
    board_height = c.Height;
    int32_t x, y;
    EXPECT_EQ(parse_board_xy(c.Text, x, y), c.Valid) << c.Width << 'x' << c.Height << ' ' << c.Text;
  }
}

using ParseXYWho = BoardSizeFixture;

TEST_F(ParseXYWho, WhoIsForcedToZeroUnlessTheLineIsSound) {
  struct TCase {
    const char* Text;
    int32_t X, Y, Who;
  };
  // Coordinates are written back even when they are off the board, so a zero who is what marks a
  // bad line: "20,10,1" gives 20, 10, 0. "done" also ends with who 0. There is no upper limit on
  // who, as the 7 shows.
  const TCase cases[] = {
      {"10,10,1", 10, 10, 1},
      {"10,10,2", 10, 10, 2},
      {"10,10,3", 10, 10, 3},
      {"10,10,7", 10, 10, 7},
      {"10, 10, 2", 10, 10, 2},
      {"10,10,0", 10, 10, 0},
      {"10 ,10,1", 0, 10, 0},
      {"10,10 ,1", 10, 0, 0},
      {"10,10,-1", 10, 10, 0},
      {"-1,10,1", -1, 10, 0},
      {"20,10,1", 20, 10, 0},
      {"10,20,1", 10, 20, 0},
      {"10,10", 10, 10, 0},
      {"10", 10, 0, 0},
      {"done", 0, 0, 0},
      {"", 0, 0, 0},
      {"10,10,1,1", 10, 10, 0},
      {"10,10,1 ", 10, 10, 0},
  };
  board_width = board_height = 20;
  for (const TCase& c : cases) {
    int32_t x = 77, y = 77, who = 77;
    parse_xy_who(c.Text, x, y, who);
    EXPECT_EQ(x, c.X) << c.Text;
    EXPECT_EQ(y, c.Y) << c.Text;
    EXPECT_EQ(who, c.Who) << c.Text;
  }
}

}  // namespace
