// The shipped openings as a tournament manager reads them. A manager takes
// each line of an openings file as one opening, a comma-separated list of
// offsets from the centre (x, y, x, y, ..., black first), and stops on any
// line that is not one: a comment, a blank line, a stray character. The
// plain file must read that way and hold the same openings, in the same
// order, as kavrin-match's own file.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_rules.h"

using namespace kavrin::manager;

namespace {

const std::string Tools = KAVRIN_SOURCE_DIR "/tools/";

// One line read the way a manager reads it: split on commas, each field an
// integer with blanks around it at most, an even count. False with the
// reason on anything else.
bool ReadManagerLine(const std::string& line, TOpening& opening, std::string& why) {
  std::vector<int> numbers;
  std::istringstream fields(line);
  std::string field;
  while (std::getline(fields, field, ',')) {
    const size_t first = field.find_first_not_of(' '), last = field.find_last_not_of(' ');
    if (first == std::string::npos) {
      why = "an empty field";
      return false;
    }
    int value = 0;
    const char* begin = field.data() + first;
    const char* end = field.data() + last + 1;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end) {
      why = "not a number: '" + field + "'";
      return false;
    }
    numbers.push_back(value);
  }
  if (line.empty() || line.back() == ',' || numbers.empty() || numbers.size() % 2) {
    why = "not a list of x, y pairs";
    return false;
  }
  bool taken[MatchBoardSize][MatchBoardSize] = {};
  opening.clear();
  for (size_t i = 0; i < numbers.size(); i += 2) {
    const int x = MatchBoardSize / 2 + numbers[i], y = MatchBoardSize / 2 + numbers[i + 1];
    if (x < 0 || y < 0 || x >= MatchBoardSize || y >= MatchBoardSize || taken[x][y]) {
      why = "a stone off the board or twice";
      return false;
    }
    taken[x][y] = true;
    opening.push_back({x, y});
  }
  return true;
}

}  // namespace

TEST(OpeningsFile, ThePlainFileReadsAsAManagerReadsItWithTheSameOpenings) {
  std::vector<TOpening> own;
  std::string error;
  ASSERT_TRUE(ReadOpenings(Tools + "openings_20.txt", own, error)) << error;

  std::ifstream file(Tools + "openings_20_plain.txt", std::ios::binary);
  ASSERT_TRUE(file) << "tools/openings_20_plain.txt is missing";
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "the last line ends without a line break";
  EXPECT_EQ(text.find('\r'), std::string::npos) << "Windows line ends";

  std::istringstream lines(text);
  std::string line;
  size_t number = 0;
  while (std::getline(lines, line)) {
    ++number;
    SCOPED_TRACE("line " + std::to_string(number) + ": " + line);
    TOpening opening;
    std::string why;
    ASSERT_TRUE(ReadManagerLine(line, opening, why)) << why;
    ASSERT_LE(number, own.size()) << "more openings than in openings_20.txt";
    const TOpening& expected = own[number - 1];
    ASSERT_EQ(opening.size(), expected.size());
    for (size_t i = 0; i < opening.size(); ++i) {
      EXPECT_EQ(opening[i].X, expected[i].X) << "stone " << i;
      EXPECT_EQ(opening[i].Y, expected[i].Y) << "stone " << i;
    }
  }
  EXPECT_EQ(number, own.size()) << "fewer openings than in openings_20.txt";
}

// The reader above is itself checked: each of these lines stops a manager.
TEST(OpeningsFile, TheManagersReadingRefusesWhatStopsAManager) {
  const char* const refused[] = {
      "# offsets from the centre",  // a comment line
      "",                            // a blank line
      "1,2 3,4",                     // pairs apart by blanks only
      "1, 2, 3",                     // an odd count
      "1, 2,",                       // a trailing comma
      "1,, 2",                       // an empty field
      "1, 2x",                       // a stray character
      "10, 0",                       // off the board
      "0, 0, 0, 0",                  // one cell twice
  };
  for (const char* line : refused) {
    TOpening opening;
    std::string why;
    EXPECT_FALSE(ReadManagerLine(line, opening, why)) << "'" << line << "' was read";
  }
  TOpening opening;
  std::string why;
  ASSERT_TRUE(ReadManagerLine("-10, 9, 0,0", opening, why)) << why;
  ASSERT_EQ(opening.size(), 2u);
  EXPECT_EQ(opening[0].X, 0);
  EXPECT_EQ(opening[0].Y, 19);
  EXPECT_EQ(opening[1].X, 10);
}
