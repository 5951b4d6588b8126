/*
 * Checks how apply_info turns the text after INFO into settings. Those settings are globals shared
 * by the whole process, so the fixture copies them before each case and writes them back
 * afterwards. The cases feed one parameter string at a time and read the globals directly,
 * covering accepted values, the split of the rule number, and input that must leave the earlier
 * values alone.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "decision/time_budget.h"
#include "protocol/settings.h"

namespace {

// Puts every INFO setting back after each case, so tests do not leak state.
class InfoSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order here must match the indexes in TearDown, or settings would be swapped on restore.
    // The board sizes are not saved, as no case here changes them.
    saved = {timeout_turn, time_left, timeout_match, max_memory, game_type, exact_five, continuous_game};
    savedFolder = folder;
  }
  void TearDown() override {
    timeout_turn = saved[0];
    time_left = saved[1];
    timeout_match = saved[2];
    max_memory = saved[3];
    game_type = saved[4];
    exact_five = saved[5];
    continuous_game = saved[6];
    folder = savedFolder;
  }
  std::array<int32_t, 7> saved{};
  std::string savedFolder;
};

// Holds only while nothing earlier in the process has left a setting changed, which is what the
// restore in TearDown protects.
TEST_F(InfoSettings, DefaultsBeforeAnyInfo) {
  EXPECT_EQ(board_width, 0);
  EXPECT_EQ(board_height, 0);
  EXPECT_EQ(timeout_match, 1000000000);
  EXPECT_EQ(max_memory, 0);
  EXPECT_EQ(game_type, 1);
  EXPECT_EQ(exact_five, 0);
  EXPECT_EQ(continuous_game, 0);
  EXPECT_EQ(folder, "");
}

TEST_F(InfoSettings, EachKeyStoresItsValue) {
  apply_info("timeout_turn 5000");
  EXPECT_EQ(timeout_turn.load(), 5000);
  apply_info("time_left   60000");
  EXPECT_EQ(time_left.load(), 60000);
  apply_info("timeout_match 900000");
  EXPECT_EQ(timeout_match, 900000);
  apply_info("max_memory 83886080");
  EXPECT_EQ(max_memory, 83886080);
  apply_info("game_type 0");
  EXPECT_EQ(game_type, 0);
  // Keys match in any case, and $ marks a hexadecimal number: $400 is 4 * 256 = 1024.
  apply_info("TIMEOUT_TURN $400");
  EXPECT_EQ(timeout_turn.load(), 1024);
  // The folder is kept to the end of the line, inner and trailing blanks included.
  apply_info("folder C:\\Some Dir\\x ");
  EXPECT_EQ(folder, "C:\\Some Dir\\x ");
}

TEST_F(InfoSettings, RuleBitsGoToTheirOwnSettings) {
  // Bit 0 sets exact_five and bit 1 continuous_game; higher bits are ignored, so 5 = 4 + 1 gives 1
  // and 0.
  const struct {
    const char* Params;
    int32_t ExactFive, Continuous;
  } cases[] = {{"rule 0", 0, 0}, {"rule 1", 1, 0}, {"rule 2", 0, 1}, {"rule 3", 1, 1}, {"rule 4", 0, 0},
               {"rule 5", 1, 0}};
  for (const auto& c : cases) {
    apply_info(c.Params);
    EXPECT_EQ(exact_five, c.ExactFive) << c.Params;
    EXPECT_EQ(continuous_game, c.Continuous) << c.Params;
  }
}

TEST_F(InfoSettings, NonIntegerValuesKeepTheOldValue) {
  // Starting from values other than the defaults makes a wrongly stored 0 visible. "rule 1 " would
  // clear continuous_game if its trailing blank were tolerated.
  apply_info("timeout_turn 5000");
  apply_info("rule 3");
  const char* bad[] = {"timeout_turn abc", "timeout_turn 50 00", "timeout_turn", "timeout_turn 99999999999",
                       "timeout_turn 1.5", "rule x", "rule 1 "};
  for (const char* params : bad) {
    apply_info(params);
    EXPECT_EQ(timeout_turn.load(), 5000) << params;
    EXPECT_EQ(exact_five, 1) << params;
    EXPECT_EQ(continuous_game, 1) << params;
  }
}

TEST_F(InfoSettings, UnknownKeysChangeNothing) {
  const int32_t turn = timeout_turn, left = time_left;
  apply_info("evaluate 5,5");
  // A mere beginning of timeout_turn must not match that key.
  apply_info("timeout 7");
  apply_info("");
  EXPECT_EQ(timeout_turn.load(), turn);
  EXPECT_EQ(time_left.load(), left);
  EXPECT_EQ(folder, savedFolder);
}

}  // namespace
