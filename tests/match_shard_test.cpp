// A match in shards: the shard arithmetic (every game in exactly one shard),
// the record that carries a shard's settings and games, and the merge, which
// gives the summary and SGF of one unsharded run over the same games and
// refuses records of other settings or brains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "match_merge.h"
#include "match_options.h"
#include "match_record.h"
#include "match_shard.h"
#include "tests/tool_process.h"

using namespace kavrin::manager;
using namespace kavrin::match;

namespace {

// Shards are numbered from 1 and games from 0. The games are dealt out in turn: of 9 games, shard
// 2 of 3 plays 1, 4 and 7.
TEST(MatchShard, EveryGameIsPlayedByExactlyOneShardInItsOrder) {
  for (int games : {1, 2, 3, 7, 16, 40}) {
    // Going three past the number of games covers shards that get no game at all; with 1 game, the
    // counts 2 to 4 leave such shards.
    for (int count = 1; count <= games + 3; ++count) {
      SCOPED_TRACE("games " + std::to_string(games) + ", shards " + std::to_string(count));
      std::vector<int> playedBy(size_t(games), 0);
      int total = 0;
      for (int k = 1; k <= count; ++k) {
        const TShard shard{k, count};
        const int n = ShardGameCount(shard, games);
        total += n;
        for (int i = 0; i < n; ++i) {
          const int g = ShardGame(shard, i);
          // These two are ASSERTs because g is used as an index just below; a game out of range
          // would write outside playedBy.
          ASSERT_GE(g, 0);
          ASSERT_LT(g, games);
          ++playedBy[size_t(g)];
          // ShardOfGame must be the inverse of ShardGame: it leads from a game back to the shard
          // that plays it.
          EXPECT_EQ(ShardOfGame(count, g), k);
          // Within a shard the games strictly ascend. The first game has none before it to compare
          // with.
          if (i > 0) {
            EXPECT_GT(g, ShardGame(shard, i - 1));
          }
        }
        // Shards differ by one game at most: the deal is even.
        EXPECT_LE(n, (games + count - 1) / count);
        // This bound rounds down and the one above rounds up: 7 games in 3 shards give 2 and 3.
        // With more shards than games the lower bound is 0.
        EXPECT_GE(n, games / count);
      }
      EXPECT_EQ(total, games);
      // playedBy has one entry for each game, so as many ones as games means that no game was left
      // out or played twice. The total alone would not show that, as a gap and a repeat cancel
      // out.
      EXPECT_EQ(std::count(playedBy.begin(), playedBy.end(), 1), games);
    }
  }
  // One shard is the whole run, in its order.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ShardGame({1, 1}, i), i);
}

TEST(MatchShard, ShardTextIsReadAsKOfN) {
  const struct {
    const char* Text;
    bool Valid;
    // In the refused cases these are fillers and are not compared.
    int Index, Count;
  } cases[] = {
      {"1/1", true, 1, 1},   {"3/4", true, 3, 4},  {"4/4", true, 4, 4},    {"07/10", true, 7, 10},
      {"0/4", false, 0, 0},  {"5/4", false, 0, 0}, {"1/0", false, 0, 0},   {"-1/4", false, 0, 0},
      {"+1/4", false, 0, 0}, {"1/4x", false, 0, 0}, {" 1/4", false, 0, 0}, {"1/", false, 0, 0},
      {"/4", false, 0, 0},   {"14", false, 0, 0},  {"1/2/3", false, 0, 0}, {"1/99999999999", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // No valid case has the index 9, so a shard that was not written to can be told from one that
    // was.
    TShard shard{9, 9};
    EXPECT_EQ(ParseShard(c.Text, shard), c.Valid);
    if (c.Valid) {
      EXPECT_EQ(shard.Index, c.Index);
      EXPECT_EQ(shard.Count, c.Count);
      // The text comes back without leading zeros: "07/10" is read as 7 and 10 and written as
      // "7/10".
      EXPECT_EQ(ShardText(shard), std::to_string(c.Index) + "/" + std::to_string(c.Count));
    } else {
      EXPECT_EQ(shard.Index, 9);  // left as it was
    }
  }
}

TMatchCommandLine Read(const std::vector<std::string>& args, TMatchOptions& options) {
  // The pointers borrow the strings in args, which outlive the call; the program's name takes the
  // first place and is counted.
  std::vector<const char*> argv{"kavrin-match"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return ReadMatchCommandLine(int(argv.size()), argv.data(), options);
}

TEST(MatchShard, TheCommandLineTakesAShardOrRecordsToMerge) {
  TMatchOptions o = DefaultMatchOptions("engine");
  ASSERT_TRUE(Read({"--shard", "2/5", "--games", "10"}, o).Play);
  EXPECT_EQ(o.Shard.Index, 2);
  EXPECT_EQ(o.Shard.Count, 5);
  EXPECT_TRUE(o.MergeRecords.empty());

  // Starting again from the defaults drops the shard set above, which a merge would refuse.
  o = DefaultMatchOptions("engine");
  // --merge takes file names up to the next option, and a second --merge adds to the list. That
  // differs from options such as --games, where the last one counts.
  ASSERT_TRUE(Read({"--merge", "a.txt", "b.txt", "--quiet", "--merge", "c.txt", "--sgf", "all.sgf"}, o).Play);
  EXPECT_EQ(o.MergeRecords, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_TRUE(o.Quiet);
  EXPECT_EQ(o.SgfPath, "all.sgf");
  // Without --shard the options describe the whole run, which is shard 1 of 1.
  EXPECT_EQ(o.Shard.Count, 1);

  const struct {
    std::vector<std::string> Args;
    const char* Message;
  } bad[] = {
      {{"--shard", "0/4"}, "--shard: K/N with 1 <= K <= N expected, got '0/4'"},
      {{"--shard", "5/4"}, "--shard: K/N with 1 <= K <= N expected, got '5/4'"},
      {{"--merge"}, "--merge"},
      {{"--merge", "a.txt", "--shard", "1/2"}, "excludes"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.Message);
    // Fresh defaults for each case, so that nothing read by the case before has a part in the
    // result.
    o = DefaultMatchOptions("engine");
    const TMatchCommandLine result = Read(c.Args, o);
    EXPECT_FALSE(result.Play);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_NE(result.Text.find(c.Message), std::string::npos) << result.Text;
  }
}

// A record with every field away from its default, free text that needs
// escaping, and a game without stones.
TMatchRecord SampleRecord() {
  TMatchRecord record;
  TMatchOptions& o = record.Options;
  // The command goes to both brains; the second is replaced just below so that the two differ in
  // the record.
  o = DefaultMatchOptions("./engine --flag");
  o.Settings.Commands[1] = "wine other.exe";
  // A backslash and a line break in the names: the record is read line by line, so an unescaped
  // break would split the settings, and an unescaped backslash could be taken for the start of an
  // escape.
  o.Settings.Names = {"new\\one", "base\nline"};
  o.Settings.TurnMs = 300;
  o.Settings.MatchMs = 9000;
  o.Settings.ToleranceMs = 7;
  o.Settings.HangMs = 800;
  o.Settings.MaxStones = 50;
  o.Settings.FreshProcess = true;
  o.Games = 11;
  o.FirstOpening = 3;
  o.SameColours = true;
  o.UseSprt = true;
  o.Sprt.Elo0 = -2.5;
  o.Sprt.Elo1 = 0.1;
  // The games below fit this shard: 2 of 3 starts with game 1 and goes on with game 4.
  o.Shard = {2, 3};
  record.OpeningsDigest = "60:0123456789abcdef";
  record.Identity = {"./engine 12 bytes fnv1a 0000000000000001", "no file"};
  TGameRecord a;
  a.Game = 1;
  a.Opening = 4;
  a.Black = 1;
  a.Winner = 0;
  a.FirstToMove = 1;
  // The carriage return at the end checks that free text is escaped there too; a reader that trims
  // line ends would otherwise lose it.
  a.Reason = "illegal by B: answered '20,3'\r";
  a.Fault = "illegal";
  a.FaultBrain = 1;
  // The centre and two corners. The record writes offsets from the centre at 10,10, so these
  // become "0,0 -10,9 9,-10"; the broken-record test below searches for the end of that text.
  a.Moves = {{10, 10}, {0, 19}, {19, 0}};
  // 0.1 + 0.2 is not the double nearest to 0.3 and takes 17 significant digits to write exactly.
  // 1e-7 would vanish with a fixed number of decimals, and -1 checks that a negative time
  // survives.
  a.MoveMs = {-1, 0.1 + 0.2, 1e-7};
  // This must equal the number of moves and of times, or the reader refuses the record.
  a.Stones = 3;
  a.MaxAnswerMs = 0.1 + 0.2;
  a.MaxAnswerBrain = 1;
  a.ProvenWinClaims = {0, 3};
  a.ClaimNotConverted = {false, true};
  // What is not set here keeps its default, so the record also covers a game that ended before the
  // first stone.
  TGameRecord b;
  b.Game = 4;
  b.Reason = "crash by A: cannot start './engine --flag'";
  b.Fault = "crash";
  b.FaultBrain = 0;
  b.Winner = 1;
  record.Outcome.Records = {a, b};
  record.Outcome.PeakRssKb = {3120, 99999};
  record.Outcome.EndFaults = {"A at END: signal 9", "B at END: exit 3"};
  return record;
}

TEST(MatchShard, ARecordReadsBackAsWritten) {
  const TMatchRecord record = SampleRecord();
  const std::string text = MatchRecordText(record);
  TMatchRecord read;
  std::string error;
  ASSERT_TRUE(ParseMatchRecord(text, "sample", read, error)) << error << "\n" << text;
  // Writing the read record again compares in one step everything the text carries. The checks
  // after it look at the fields themselves, since a field that the writer left out would be
  // missing from both texts.
  EXPECT_EQ(MatchRecordText(read), text);
  EXPECT_EQ(read.Options.Settings.Names, record.Options.Settings.Names);
  EXPECT_EQ(read.Options.Settings.Commands, record.Options.Settings.Commands);
  EXPECT_EQ(read.Identity, record.Identity);
  EXPECT_EQ(read.Options.Shard.Index, 2);
  EXPECT_EQ(read.Options.Sprt.Elo0, -2.5);
  ASSERT_EQ(read.Outcome.Records.size(), 2u);
  const TGameRecord& a = read.Outcome.Records[0];
  EXPECT_EQ(a.Reason, record.Outcome.Records[0].Reason);
  EXPECT_EQ(a.MoveMs, record.Outcome.Records[0].MoveMs);  // exactly, not rounded
  EXPECT_EQ(a.MaxAnswerMs, 0.1 + 0.2);
  EXPECT_EQ(a.Moves.size(), 3u);
  EXPECT_EQ(a.Moves[1].X, 0);
  EXPECT_EQ(a.Moves[1].Y, 19);
  EXPECT_TRUE(read.Outcome.Records[1].Moves.empty());
  EXPECT_EQ(read.Outcome.EndFaults, record.Outcome.EndFaults);
  EXPECT_EQ(read.Outcome.PeakRssKb[1], 99999);

  // The file is still an openings file: its stones lines are the games'.
  const std::string path = ::testing::TempDir() + "/sample_record.txt";
  // The unnamed stream is closed at the end of this statement, so the file is complete before
  // ReadOpenings opens it.
  std::ofstream(path) << text;
  std::vector<TOpening> openings;
  ASSERT_TRUE(ReadOpenings(path, openings, error)) << error;
  ASSERT_EQ(openings.size(), 1u);  // the game without stones gives no opening
  EXPECT_EQ(openings[0].size(), 3u);
}

// Each case spoils the sample text in one place and expects a message about just that. The
// patterns quote values of SampleRecord, such as turn-ms=300 and stones=3, so the two must change
// together.
TEST(MatchShard, ABrokenRecordIsRefusedWithItsLine) {
  const std::string text = MatchRecordText(SampleRecord());
  const struct {
    std::function<std::string(std::string)> Break;
    const char* Message;
  } cases[] = {
      {[](std::string) { return std::string("0,0 1,1\n2,2\n"); }, "not a record of kavrin-match with settings"},
      {[](std::string t) { return t.substr(0, t.find("# peak RSS")); }, "no peak RSS line"},
      {[](std::string t) { return std::regex_replace(t, std::regex("turn-ms=300"), "turn-ms=x"); }, ":2: "},
      {[](std::string t) { return std::regex_replace(t, std::regex(" hang-ms=800"), ""); }, "lack hang-ms="},
      {[](std::string t) { return std::regex_replace(t, std::regex("stones=3 "), "stones=4 "); },
       "game 1 has 3 stones and 3 times, its heading says 4"},
      {[](std::string t) { return std::regex_replace(t, std::regex("0,9 9,-10"), "0,9 9,-11"); }, "bad stone"},
      {[](std::string t) { return std::regex_replace(t, std::regex("# brain B: "), "# brain C: "); },
       "unknown comment line"},
      {[](std::string t) { return std::regex_replace(t, std::regex("# reason: crash[^\n]*\n"), ""); },
       "game 4 lacks its reason or times"},
      {[](std::string t) { return std::regex_replace(t, std::regex("winner=A"), "winner=C"); }, "bad value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    const std::string broken = c.Break(text);
    // A pattern that no longer matches would leave the text whole and the case without meaning;
    // this stops the test there.
    ASSERT_NE(broken, text);
    TMatchRecord read;
    std::string error;
    EXPECT_FALSE(ParseMatchRecord(broken, "broken", read, error));
    EXPECT_NE(error.find(c.Message), std::string::npos) << error;
    // The error starts with the name that was passed to the parser, here "broken", so that a user
    // merging several files can see which one is meant.
    EXPECT_EQ(error.rfind("broken:", 0), 0u) << error;
  }
}


// A file that cannot be opened gives an empty string, not an error, so a caller that compares two
// files first has to check that one of them has content.
std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// What does not depend on the machine's speed: the summary without the
// answer times and memory, the SGF without each move's time.
std::string Steady(const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // These lines hold nothing but measurements and go as a whole; from the others only the
    // measured part is cut out.
    if (line.rfind("longest answer", 0) == 0 || line.rfind("peak RSS", 0) == 0) continue;
    line = std::regex_replace(line, std::regex(" longest answer [0-9]+ ms"), "");
    // The fields of the SUMMARY line that hold times and memory. They are matched as one run, so
    // their order and spacing here must be those of the tool's output.
    line = std::regex_replace(line, std::regex("max_answer_ms=\\S+ max_fraction=\\S+ rss_a_kb=\\S+ rss_b_kb=\\S+ "), "");
    // Only a comment that is a time alone, such as C[123 ms], is removed. getline takes the line
    // end off, so it is put back here.
    out += std::regex_replace(line, std::regex("C\\[[0-9]+ ms\\]"), "") + "\n";
  }
  return out;
}

std::string Summary(const std::string& output) {
  // The added line break lets the search find a summary on the very first line too. The space
  // after "games" keeps the lines of single games, such as "game 4:", from matching.
  const std::string text = "\n" + output;
  const size_t at = text.find("\ngames ");
  return at == std::string::npos ? "" : Steady(text.substr(at + 1));
}

class MatchMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // After a fatal failure in SetUp, GoogleTest does not run the test's body, so missing tools
    // give this one message and not a row of failed runs.
    if (access(Tool("kavrin-match").c_str(), X_OK) != 0 || access(Tool("kavrin-fake-brain").c_str(), X_OK) != 0)
      GTEST_FAIL() << "build the tools first";
    // The process number keeps test processes that run at the same time out of each other's files.
    // The directory is emptied first, as a number can come round again.
    Dir = ::testing::TempDir() + "/match_merge_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("rm -rf " + Dir + " && mkdir -p " + Dir).c_str()), 0);
  }
  void TearDown() override { std::system(("rm -rf " + Dir).c_str()); }

  // The fake brain plays the same game for the same opening and colours
  // when it is started afresh for every game.
  std::string Brains(const std::string& second = "") const {
    // The extra words go inside the quotes, so that they become arguments of the second brain and
    // not of kavrin-match.
    const std::string fake = Tool("kavrin-fake-brain");
    return "--brain1 " + fake + " --brain2 '" + fake + (second.empty() ? "" : " " + second) + "' --fresh";
  }
  // Plays the shards 1..count of a match into Dir/name-K.txt and .sgf; the
  // records' paths.
  std::string PlayShards(const std::string& match, const std::string& name, int count, int first = 1,
                         int exitCode = 0) {
    // Each path gets a space before it, so the result can be put straight after "--merge". With
    // first above 1 only the later shards are played: count 3 and first 2 play 2/3 and 3/3. A
    // match with faults needs exitCode 1.
    std::string paths;
    for (int k = first; k <= count; ++k) {
      const std::string path = Dir + "/" + name + "-" + std::to_string(k);
      const TMatchRun run = RunMatchTool(match + " --quiet --shard " + std::to_string(k) + "/" + std::to_string(count) +
                             " --record " + path + ".txt --sgf " + path + ".sgf");
      EXPECT_EQ(run.ExitCode, exitCode) << run.Output;
      paths += " " + path + ".txt";
    }
    return paths;
  }
  std::string Dir;
};

TEST_F(MatchMergeTest, MergedShardsGiveTheWholeRunsGamesSummaryAndSgf) {
  const std::string match = Brains() + " --games 10 --turn-ms 300 --jobs 2 --openings " KAVRIN_SOURCE_DIR
                                       "/tools/openings_20.txt --first-opening 5";
  // The record of this run serves below as the case of one shard.
  const TMatchRun whole = RunMatchTool(match + " --record " + Dir + "/whole.txt --sgf " + Dir + "/whole.sgf");
  ASSERT_EQ(whole.ExitCode, 0) << whole.Output;
  const std::string wholeSgf = Steady(FileText(Dir + "/whole.sgf"));
  // Makes sure there is an SGF to compare with; two empty texts would be equal as well.
  ASSERT_NE(wholeSgf.find("(;FF[4]"), std::string::npos);
  // The whole run's lines in game order (it prints them as games end).
  std::vector<std::string> wholeLines;
  std::istringstream lines(Steady(whole.Output));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("game ", 0) == 0) wholeLines.push_back(line);
  // The number starts after the five characters of "game ", and stoi stops at the colon. Comparing
  // numbers and not text keeps game 10 after game 9 if the match is ever made longer.
  std::sort(wholeLines.begin(), wholeLines.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(a.substr(5)) < std::stoi(b.substr(5));
  });
  std::string wholeGames;
  for (const std::string& line : wholeLines) wholeGames += line + "\n";
  ASSERT_EQ(wholeLines.size(), 10u) << whole.Output;

  // One shard (the whole run's own record), fewer shards than games, as
  // many, and more: the shards beyond the tenth play nothing.
  for (int count : {1, 3, 10, 13}) {
    SCOPED_TRACE(std::to_string(count) + " shards");
    // With 13 shards of 10 games, PlayShards also checks that the three empty ones end with exit
    // code 0 and leave a record that the merge accepts.
    const std::string paths =
        count == 1 ? " " + Dir + "/whole.txt" : PlayShards(match, "s" + std::to_string(count), count);
    const std::string out = Dir + "/merged" + std::to_string(count);
    const TMatchRun merged = RunMatchTool("--merge" + paths + " --sgf " + out + ".sgf --record " + out + ".txt");
    ASSERT_EQ(merged.ExitCode, 0) << merged.Output;
    EXPECT_EQ(Summary(merged.Output), Summary(whole.Output));
    // A merge prints the games in game order and before anything else, so the sorted lines must be
    // the start of its output.
    EXPECT_EQ(Steady(merged.Output).substr(0, wholeGames.size()), wholeGames);
    EXPECT_EQ(Steady(FileText(out + ".sgf")), wholeSgf);
    // The merged record merges again, to the same.
    const TMatchRun again = RunMatchTool("--merge " + out + ".txt --quiet");
    // With --quiet the output may lack the game lines; Summary starts after them, so the two can
    // still be compared.
    EXPECT_EQ(Summary(again.Output), Summary(whole.Output)) << again.Output;
  }
}

// B plays an illegal move at its third move: A wins every game, and the test
// of 0 against 400 Elo accepts H1 after A's fifth win. A whole run with one
// game at a time stops there; shards play all their games (the test is not
// theirs to run), and the merge finds the decision at the same game with the
// same LLR.
TEST_F(MatchMergeTest, TheMergeRunsTheSequentialTestInGameOrder) {
  const std::string match = Brains("illegal 3") + " --games 16 --turn-ms 300 --sprt 0,400";
  // Without --jobs one game is played at a time, so no other game is under way when the test
  // decides.
  const TMatchRun whole = RunMatchTool(match + " --quiet");
  ASSERT_EQ(whole.ExitCode, 1) << whole.Output;  // the illegal moves are faults
  // Two shards of 8 games: each would decide on its own games too.
  const std::string records = PlayShards(match, "sprt", 2, 1, 1);
  // The shards' records carry the test for the merge.
  EXPECT_NE(FileText(Dir + "/sprt-1.txt").find(" sprt=0,400\n"), std::string::npos);
  const TMatchRun merged = RunMatchTool("--merge" + records);
  ASSERT_EQ(merged.ExitCode, 1) << merged.Output;
  // The match runs from "SPRT" to the number of games on one line, so comparing the two matches
  // also compares the figures printed in between.
  const std::regex test("SPRT [^\n]*after 5 games");
  std::smatch wholeTest, mergedTest;
  ASSERT_TRUE(std::regex_search(whole.Output, wholeTest, test)) << whole.Output;
  ASSERT_TRUE(std::regex_search(merged.Output, mergedTest, test)) << merged.Output;
  EXPECT_EQ(wholeTest.str(), mergedTest.str());
  EXPECT_NE(whole.Output.find(" sprt=H1 "), std::string::npos) << whole.Output;
  // All 16 games count in the score, although the test was decided after 5.
  EXPECT_NE(merged.Output.find("SUMMARY games=16 wins_a=16 "), std::string::npos) << merged.Output;
  EXPECT_EQ(merged.Output.find("note: "), std::string::npos) << merged.Output;
  // The part from the test's result to the end of the output must be the same in both. What comes
  // before it differs, since the whole run stopped early and the shards did not.
  const std::string tail = whole.Output.substr(whole.Output.find(" sprt="));
  EXPECT_NE(merged.Output.find(tail), std::string::npos) << merged.Output;
  // The line of the deciding game is followed by the decision.
  EXPECT_NE(merged.Output.find("game 4: opening -1, A black: A (black) wins"), std::string::npos) << merged.Output;
  // Games count from 0, so game 4 is the fifth, and the decision has to stand between its line and
  // that of game 5.
  EXPECT_NE(merged.Output.find("after 5 games; the games after it count in the score, not in the test\ngame 5:"),
            std::string::npos)
      << merged.Output;
}

TEST_F(MatchMergeTest, RecordsOfAnotherMatchAreRefused) {
  const std::string match = Brains() + " --games 5 --turn-ms 300 --max-stones 30";
  const std::string base = PlayShards(match, "base", 3);
  // Builds the names that PlayShards gives its records, again with a space in front.
  auto shard = [&](const std::string& name, int k) { return " " + Dir + "/" + name + "-" + std::to_string(k) + ".txt"; };
  // Another build of the same brain: a copy of the fake brain changed by a byte.
  const std::string copy = Dir + "/fake-copy";
  ASSERT_EQ(std::system(("cp " + Tool("kavrin-fake-brain") + " " + copy).c_str()), 0);
  const std::string copyMatch =
      "--brain1 " + Tool("kavrin-fake-brain") + " --brain2 " + copy + " --fresh --games 5 --turn-ms 300 --max-stones 30";
  // These shards must be played before the copy is changed below, since a record carries the
  // identity of the program that played it.
  PlayShards(copyMatch, "copy", 3, 1);
  PlayShards(copyMatch, "copy", 3, 3);
  // A byte added at the end changes the file but not how the program runs, so the command stays
  // the same and only the identity differs.
  std::ofstream(copy, std::ios::app) << '\n';
  PlayShards(copyMatch, "changed", 3, 2);
  // The last --turn-ms counts, so this plays with 400 ms in place of 300.
  PlayShards(match + " --turn-ms 400", "slower", 3, 2);
  PlayShards(match + " --name2 other", "named", 3, 2);
  PlayShards(match, "four", 4, 2);
  // A plain list of stones, which is a fine openings file but has no settings to compare.
  std::ofstream(Dir + "/stones.txt") << "0,0 1,1\n";

  const struct {
    std::string Records;
    const char* Message;
  } cases[] = {
      {shard("base", 1) + shard("slower", 2) + shard("base", 3),
       "was played with other settings than " /* ... */},
      {shard("base", 1) + shard("slower", 2) + shard("base", 3), "turn-ms=300 in "},
      {shard("base", 1) + shard("named", 2) + shard("base", 3), "brain B is 'B' in "},
      {shard("copy", 1) + shard("changed", 2) + shard("copy", 3), "brain B's programs differ (another build?)"},
      {shard("copy", 1) + shard("base", 2) + shard("copy", 3), "brain B's command is "},
      {shard("base", 1) + shard("four", 2) + shard("base", 3), "shard 1/3 and "},
      {shard("base", 1) + shard("base", 2) + shard("base", 2) + shard("base", 3), "are both shard 2/3"},
      {shard("base", 1) + shard("base", 3), "shard 2/3 is missing"},
      {shard("base", 1) + " " + Dir + "/stones.txt", "not a record of kavrin-match with settings"},
      {" " + Dir + "/none.txt", "cannot read "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    const TMatchRun run = RunMatchTool("--merge" + c.Records);
    // A refused merge ends with exit code 2, as a bad command line does, and prints no summary
    // that a script could take for a result.
    EXPECT_EQ(run.ExitCode, 2) << run.Output;
    EXPECT_NE(run.Output.find(c.Message), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find("SUMMARY"), std::string::npos) << run.Output;
  }
  // The untouched shards do merge, which shows that the refusals above come from the foreign,
  // repeated or missing record.
  const TMatchRun good = RunMatchTool("--merge" + base);
  EXPECT_EQ(good.ExitCode, 0) << good.Output;
  EXPECT_NE(good.Output.find("SUMMARY games=5 "), std::string::npos) << good.Output;
}

// A record whose games are not its shard's (edited by hand, or of another
// deal) is refused; a shard that ended early is merged with a note.
TEST(MatchMerge, AShardsGamesMustBeItsOwn) {
  // Builds a shard's record in memory, with only what the merge needs here: the shard, the number
  // of games, and for each game its number and a winner.
  auto recordOf = [](int index, std::vector<int> games) {
    TMatchRecord r;
    r.Options = DefaultMatchOptions("engine");
    r.Options.Games = 9;
    r.Options.Shard = {index, 3};
    for (int g : games) {
      TGameRecord game;
      game.Game = g;
      game.Winner = g % 2;
      r.Outcome.Records.push_back(game);
    }
    return r;
  };
  // These are just names for the messages; the records are passed in directly.
  const std::vector<std::string> paths{"one", "two", "three"};
  const struct {
    // The games in the record of shard 2 of 3, whose full deal is 1, 4, 7. The first ones of the
    // deal are accepted as an early end. A gap (1, 7), another order (4, 1, 7), a game too many or
    // the deal of shard 3 is refused.
    std::vector<int> Second;
    const char* Error;  // "" when it merges
    const char* Note;
  } cases[] = {
      {{1, 4, 7}, "", ""},
      {{1, 4}, "", "shard 2/3 (two) ended after 2 of its 3 games"},
      {{}, "", "shard 2/3 (two) ended after 0 of its 3 games"},
      {{1, 7}, "two: game 7 is not game 2 of shard 2/3 of 9 games", ""},
      {{4, 1, 7}, "two: game 4 is not game 1 of shard 2/3", ""},
      {{1, 4, 7, 10}, "two: game 10 is not game 4 of shard 2/3", ""},
      {{2, 5, 8}, "two: game 2 is not game 1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    TMergedMatch merged;
    std::string error;
    // Shards 1 and 3 are complete, so any error or note must come from the second.
    const bool ok = MergeMatchRecords({recordOf(1, {0, 3, 6}), recordOf(2, c.Second), recordOf(3, {2, 5, 8})}, paths,
                                      merged, error);
    EXPECT_EQ(ok, std::string(c.Error).empty()) << error;
    if (!ok) {
      EXPECT_NE(error.find(c.Error), std::string::npos) << error;
      // After a refusal there is no merged match to look at.
      continue;
    }
    std::vector<int> order;
    for (const TGameRecord& r : merged.Match.Outcome.Records) order.push_back(r.Game);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // Three games each from shards 1 and 3, and those of the second: with {1, 4} that makes 8.
    EXPECT_EQ(order.size(), 6 + c.Second.size());
    EXPECT_EQ(merged.Notes.empty(), std::string(c.Note).empty());
    if (!merged.Notes.empty()) {
      EXPECT_EQ(merged.Notes[0], c.Note);
    }
    // The merged record stands for the whole run, so it can be merged again as shard 1 of 1.
    EXPECT_EQ(merged.Match.Options.Shard.Count, 1);
  }
}

}  // namespace
