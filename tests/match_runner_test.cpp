// The match runner against a brain that misbehaves on request: each fault is
// seen, blamed on the right brain, and gives the game to the other side; the
// sequential test stops a match once it decides.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "sgf.h"
#include "tests/tool_process.h"

using namespace kavrin::manager;

namespace {


class MatchRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(Tool("kavrin-match").c_str(), X_OK) != 0 || access(Tool("kavrin-fake-brain").c_str(), X_OK) != 0)
      GTEST_FAIL() << "build the tools first";
  }
};

TEST_F(MatchRunnerTest, LegalGamesEndWithAFiveAndNoFault) {
  const std::string fake = Tool("kavrin-fake-brain");
  const TMatchRun run = RunMatchTool("--brain1 " + fake + " --brain2 " + fake + " --games 4 --jobs 2 --turn-ms 300 --openings " +
                            KAVRIN_SOURCE_DIR "/tools/openings_20.txt");
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_NE(run.Summary.find("games=4 "), std::string::npos) << run.Output;
  EXPECT_NE(run.Summary.find("no_winner=0 "), std::string::npos) << run.Output;
  EXPECT_NE(run.Summary.find("illegal=0 timeout=0 crash=0 hang=0 protocol=0 end=0 "), std::string::npos)
      << run.Output;
  EXPECT_EQ(run.Output.find("stone limit"), std::string::npos);
}

TEST_F(MatchRunnerTest, EachFaultIsDetectedAndLosesTheGame) {
  const std::string fake = Tool("kavrin-fake-brain");
  const struct {
    const char* Mode;
    const char* Counter;
    const char* Reason;  // in the game's line
  } cases[] = {
      {"illegal", "illegal=1 ", "illegal by B: answered '20,3'"},
      {"occupied", "illegal=1 ", "illegal by B: answered '"},
      {"slow", "timeout=1 ", "timeout by B: answered after "},
      {"crash", "crash=1 ", "crash by B: ended during its turn (signal 6)"},
      {"silent", "hang=1 ", "hang by B: no move within 1000 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    const TMatchRun run = RunMatchTool("--brain1 " + fake + " --brain2 '" + fake + " " + c.Mode +
                              " 3' --games 1 --turn-ms 300 --hang-ms 700 --same-colours");
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_NE(run.Summary.find(c.Counter), std::string::npos) << run.Output;
    EXPECT_NE(run.Summary.find("wins_a=1 wins_b=0 "), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find(c.Reason), std::string::npos) << run.Output;
  }
}

TEST_F(MatchRunnerTest, TheBoardPictureShowsTheOpeningStones) {
  const std::string fake = Tool("kavrin-fake-brain");
  const TMatchRun run = RunMatchTool("--brain1 " + fake + " --brain2 " + fake +
                            " --games 1 --board --max-stones 4 --openings " KAVRIN_SOURCE_DIR "/tools/openings_20.txt");
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  // The first opening: black 12,7 and 11,7, white 12,10 (x across, y down).
  const size_t row7 = run.Output.find("\n  7 ");
  ASSERT_NE(row7, std::string::npos) << run.Output;
  const std::string line = run.Output.substr(row7 + 1, 4 + 3 * 20);
  EXPECT_EQ(line.substr(4 + 3 * 11, 6), "  X  X") << line;
  EXPECT_NE(run.Output.find("stone limit"), std::string::npos);
}

TEST_F(MatchRunnerTest, TheSgfFileHoldsEveryGameWithItsMoveTimes) {
  const std::string fake = Tool("kavrin-fake-brain");
  const std::string dir = ::testing::TempDir();
  const std::string sgfPath = dir + "/match.sgf", recordPath = dir + "/match.txt";
  const TMatchRun run = RunMatchTool("--brain1 " + fake + " --brain2 '" + fake + " crash 4' --games 3 --turn-ms 300 --openings " +
                            KAVRIN_SOURCE_DIR "/tools/openings_20.txt --record " + recordPath + " --sgf " + sgfPath);
  std::ifstream sgfFile(sgfPath), recordFile(recordPath);
  std::stringstream sgfText;
  sgfText << sgfFile.rdbuf();
  const std::string sgf = sgfText.str();
  std::string record;
  size_t at = 0;
  int crashes = 0;
  for (int game = 0; game < 3; ++game) {
    SCOPED_TRACE(game);
    TSgfGame read;
    std::string error;
    size_t next = 0;
    ASSERT_TRUE(ReadSgf(sgf.substr(at), read, error, &next)) << error << "\n" << sgf;
    at += next;
    EXPECT_EQ(read.Name, "game " + std::to_string(game));
    // The colours swap every game: A is black in games 0 and 2.
    EXPECT_EQ(read.Black, game % 2 ? "B" : "A");
    // The stones are those of the record, offsets from the centre.
    // The record's comment lines (settings, outcomes) come before each game's stones.
    do ASSERT_TRUE(std::getline(recordFile, record));
    while (record.rfind("#", 0) == 0);
    std::string stones;
    for (const TSgfMove& m : read.Moves)
      stones += (stones.empty() ? "" : " ") + std::to_string(m.X - 10) + "," + std::to_string(m.Y - 10);
    EXPECT_EQ(stones, record);
    // The opening's stones are marked; every move after it has its time.
    ASSERT_GE(read.Moves.size(), 4u);
    EXPECT_TRUE(read.Moves[0].Opening);
    EXPECT_GE(read.Moves.back().Ms, 0);
    EXPECT_FALSE(read.Moves.back().Opening);
    // B crashes at its fourth move: A wins by forfeit.
    if (read.Result == (game % 2 ? "W+F" : "B+F")) ++crashes;
  }
  EXPECT_EQ(crashes, 3) << run.Output;
}

// A brain that plays an illegal move at its third move loses every game. With
// Elo 0 against 400 the test accepts H1 after A's fifth win and H0 after its
// second loss (MatchStats.TheTestDecidesAtItsBounds); with two games at once,
// the one in progress at the decision is played to the end and no other starts.
TEST_F(MatchRunnerTest, TheSequentialTestStopsTheMatch) {
  const std::string fake = Tool("kavrin-fake-brain");
  const struct {
    std::string Brains;
    const char* Verdict;
    int DecidedAfter;
  } cases[] = {
      {"--brain1 " + fake + " --brain2 '" + fake + " illegal 3'", "sprt=H1 ", 5},
      {"--brain1 '" + fake + " illegal 3' --brain2 " + fake, "sprt=H0 ", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Verdict);
    const TMatchRun run = RunMatchTool(c.Brains + " --games 40 --jobs 2 --turn-ms 300 --sprt 0,400 --quiet");
    int played = 0;
    ASSERT_EQ(std::sscanf(run.Summary.c_str(), "SUMMARY games=%d", &played), 1) << run.Output;
    EXPECT_GE(played, c.DecidedAfter) << run.Output;
    EXPECT_LE(played, c.DecidedAfter + 1) << run.Output;
    EXPECT_NE(run.Summary.find(c.Verdict), std::string::npos) << run.Output;
    EXPECT_NE(run.Summary.find(" sprt_games=" + std::to_string(c.DecidedAfter) + "\n"), std::string::npos)
        << run.Output;
  }
}

}  // namespace
