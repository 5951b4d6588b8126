// kavrin-match's command line through the function its main calls: the
// defaults, each option landing in its field, the spellings scripts use, and
// bad values refused with a message and exit code 2.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "match_options.h"

using namespace kavrin::manager;
using namespace kavrin::match;

namespace {

// Every field of the options in one line, so a test compares whole records
// and a failure shows what differs.
std::string Describe(const TMatchOptions& o) {
  // Flags print as 0 or 1, and the paths stand in quotes so that an empty one still shows. A field
  // takes part in the comparisons below only if it is printed here. The shard and the records to
  // merge are not; tests/match_shard_test.cpp checks those field by field.
  const TMatchSettings& s = o.Settings;
  std::ostringstream text;
  text << "brains " << s.Commands[0] << " | " << s.Commands[1] << "; names " << s.Names[0] << " " << s.Names[1]
       << "; turn " << s.TurnMs << " match " << s.MatchMs << " tolerance " << s.ToleranceMs << " hang " << s.HangMs
       << "; max stones " << s.MaxStones << "; fresh " << s.FreshProcess << " board "
       << s.DrawBoard << " messages " << s.EchoMessages << " stderr " << s.KeepStderr << "; games " << o.Games
       << " jobs " << o.Jobs << " first opening " << o.FirstOpening << " same colours " << o.SameColours << " quiet "
       << o.Quiet << "; openings '" << o.OpeningsPath << "' record '" << o.RecordPath << "' sgf '" << o.SgfPath
       << "'; sprt " << o.UseSprt << " " << o.Sprt.Elo0 << "," << o.Sprt.Elo1;
  return text.str();
}

TMatchCommandLine Read(const std::vector<std::string>& args, TMatchOptions& options) {
  // The program's name takes the first place, as in main, so {"--games", "40"} makes a count of 3.
  // The pointers borrow the strings in args and are good only while args lives, which covers the
  // call below.
  std::vector<const char*> argv{"kavrin-match"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return ReadMatchCommandLine(int(argv.size()), argv.data(), options);
}

// Each case builds the expected options by changing the defaults by hand and compares them with
// what the parser made of the same defaults. Since whole records are compared, an option that also
// touched a second field would fail its case.
TEST(MatchOptions, EachOptionSetsItsFieldAndNothingElse) {
  const struct {
    std::vector<std::string> Args;
    std::function<void(TMatchOptions&)> Change;  // from the defaults
  } cases[] = {
      {{}, [](TMatchOptions&) {}},
      {{"--brain1", "./other --flag"}, [](TMatchOptions& o) { o.Settings.Commands[0] = "./other --flag"; }},
      {{"--brain2", "wine x.exe"}, [](TMatchOptions& o) { o.Settings.Commands[1] = "wine x.exe"; }},
      {{"--name1", "new"}, [](TMatchOptions& o) { o.Settings.Names[0] = "new"; }},
      {{"--name2", "base"}, [](TMatchOptions& o) { o.Settings.Names[1] = "base"; }},
      {{"--games", "40"}, [](TMatchOptions& o) { o.Games = 40; }},
      {{"--turn-ms", "300"}, [](TMatchOptions& o) { o.Settings.TurnMs = 300; }},
      {{"--match-ms", "120000"}, [](TMatchOptions& o) { o.Settings.MatchMs = 120000; }},
      {{"--tolerance-ms", "0"}, [](TMatchOptions& o) { o.Settings.ToleranceMs = 0; }},
      {{"--hang-ms", "700"}, [](TMatchOptions& o) { o.Settings.HangMs = 700; }},
      {{"--openings", "tools/openings_20.txt"}, [](TMatchOptions& o) { o.OpeningsPath = "tools/openings_20.txt"; }},
      {{"--first-opening", "30"}, [](TMatchOptions& o) { o.FirstOpening = 30; }},
      {{"--same-colours"}, [](TMatchOptions& o) { o.SameColours = true; }},
      {{"--max-stones", "4"}, [](TMatchOptions& o) { o.Settings.MaxStones = 4; }},
      {{"--fresh"}, [](TMatchOptions& o) { o.Settings.FreshProcess = true; }},
      {{"--jobs", "6"}, [](TMatchOptions& o) { o.Jobs = 6; }},
      {{"--board"}, [](TMatchOptions& o) { o.Settings.DrawBoard = true; }},
      {{"--messages"}, [](TMatchOptions& o) { o.Settings.EchoMessages = true; }},
      {{"--stderr"}, [](TMatchOptions& o) { o.Settings.KeepStderr = true; }},
      {{"--quiet"}, [](TMatchOptions& o) { o.Quiet = true; }},
      {{"--record", "games.txt"}, [](TMatchOptions& o) { o.RecordPath = "games.txt"; }},
      {{"--sgf", "games.sgf"}, [](TMatchOptions& o) { o.SgfPath = "games.sgf"; }},
      {{"--sprt", "0,10"},
       [](TMatchOptions& o) {
         // Elo0 keeps its default of 0, which is also the first number of "0,10", so only the
         // upper Elo has to change.
         o.UseSprt = true;
         o.Sprt.Elo1 = 10;
       }},
      // A negative Elo is a value, not an option.
      {{"--sprt", "-5,5"},
       [](TMatchOptions& o) {
         o.UseSprt = true;
         o.Sprt.Elo0 = -5;
         o.Sprt.Elo1 = 5;
       }},
      // Numbers are decimal, leading zeros and all.
      {{"--games", "010"}, [](TMatchOptions& o) { o.Games = 10; }},
      // The last of a repeated option counts: compare_speed.sh passes its
      // own --games, and what comes after "--" may override it.
      {{"--games", "200", "--turn-ms", "400", "--games", "7"},
       [](TMatchOptions& o) {
         // The second --games replaces the 200, while the --turn-ms between the two keeps its
         // value.
         o.Games = 7;
         o.Settings.TurnMs = 400;
       }},
      {{"--turn-ms=250"}, [](TMatchOptions& o) { o.Settings.TurnMs = 250; }},
  };
  for (const auto& c : cases) {
    std::string args;
    for (const std::string& arg : c.Args) args += arg + " ";
    // The joined arguments name the failing case, as all cases share the same expectations.
    SCOPED_TRACE(args);
    // Two separate copies of the defaults: one is changed by the case, the other by the parser. A
    // wrong default would be in both and go unnoticed here, which is why the next test spells the
    // defaults out.
    TMatchOptions expected = DefaultMatchOptions("engine"), read = DefaultMatchOptions("engine");
    c.Change(expected);
    const TMatchCommandLine result = Read(c.Args, read);
    // An accepted command line means Play is set and there is no text to print.
    EXPECT_TRUE(result.Play) << result.Text;
    EXPECT_EQ(result.Text, "");
    EXPECT_EQ(Describe(read), Describe(expected));
  }
}

// The expected text is written out in full, so a changed default or a changed layout of Describe
// needs a change here too. The one command given to DefaultMatchOptions serves both brains, hence
// "engine | engine".
TEST(MatchOptions, TheDefaultsAreThoseTheReadmeGives) {
  TMatchOptions o = DefaultMatchOptions("engine");
  ASSERT_TRUE(Read({}, o).Play);
  EXPECT_EQ(Describe(o),
            "brains engine | engine; names A B; turn 5000 match 0 tolerance 100 hang 10000; max stones 0; "
            "fresh 0 board 0 messages 0 stderr 0; games 2 jobs 1 first opening 0 same colours 0 quiet 0; "
            "openings '' record '' sgf ''; sprt 0 0,0");
}

// Two kinds of refusal are told apart: a whole number that is too small ("0") and text that is not
// taken as a whole number. The second kind includes a minus sign, hexadecimal, a fraction and
// 99999999999, which does not fit in 32 bits. For a missing value, an unknown option or a stray
// word, only the offending word has to appear in the message.
TEST(MatchOptions, BadValuesAreRefusedWithAMessage) {
  const struct {
    std::vector<std::string> Args;
    const char* Message;  // a part of the text printed
  } cases[] = {
      {{"--games", "0"}, "--games: at least 1 expected, got 0"},
      {{"--jobs", "0"}, "--jobs: at least 1 expected, got 0"},
      {{"--turn-ms", "0"}, "--turn-ms: at least 1 expected, got 0"},
      {{"--games", "x"}, "--games: a whole number expected, got 'x'"},
      {{"--games", "0x10"}, "--games: a whole number expected, got '0x10'"},
      {{"--games", "2.5"}, "--games: a whole number expected, got '2.5'"},
      {{"--games", "99999999999"}, "--games: a whole number expected, got '99999999999'"},
      {{"--hang-ms", "-5"}, "--hang-ms: a whole number expected, got '-5'"},
      {{"--sprt", "10,0"}, "--sprt: ELO0,ELO1 with ELO0 < ELO1 expected, got '10,0'"},
      {{"--sprt", "10"}, "--sprt: ELO0,ELO1 with ELO0 < ELO1 expected, got '10'"},
      {{"--games"}, "--games"},
      {{"--bogus"}, "--bogus"},
      {{"stray"}, "stray"},
  };
  for (const auto& c : cases) {
    // Some cases have a single argument, so the second may be read only after the size check.
    SCOPED_TRACE(c.Args[0] + (c.Args.size() > 1 ? " " + c.Args[1] : ""));
    TMatchOptions o = DefaultMatchOptions("engine");
    const TMatchCommandLine result = Read(c.Args, o);
    EXPECT_FALSE(result.Play);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_NE(result.Text.find(c.Message), std::string::npos) << result.Text;
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the program's name.
    EXPECT_EQ(result.Text.rfind("kavrin-match: ", 0), 0u) << result.Text;
  }
}

// Help does not start a match either, but unlike a bad value it ends with exit code 0.
TEST(MatchOptions, HelpListsEveryOptionAndExitsZero) {
  TMatchOptions o = DefaultMatchOptions("engine");
  const TMatchCommandLine result = Read({"--help"}, o);
  EXPECT_FALSE(result.Play);
  EXPECT_EQ(result.ExitCode, 0);
  // The texts include the defaults, as in "--games N=2", so the help has to follow when a default
  // changes. The last entry checks that the exit codes are explained. EXPECT rather than ASSERT
  // lets one run report all the missing entries.
  for (const char* option :
       {"--brain1 CMD", "--brain2 CMD", "--name1 NAME=A", "--name2 NAME=B", "--games N=2", "--turn-ms MS=5000",
        "--match-ms MS", "--tolerance-ms MS=100", "--hang-ms MS=10000", "--openings FILE", "--first-opening K=0",
        "--same-colours", "--max-stones N", "--fresh", "--jobs N=1", "--board", "--messages", "--stderr", "--quiet",
        "--sprt ELO0,ELO1", "--record FILE", "--sgf FILE", "The exit code is 0"})
    EXPECT_NE(result.Text.find(option), std::string::npos) << option << "\n" << result.Text;
}

}  // namespace
