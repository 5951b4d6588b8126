#pragma once
#include <string>
#include <vector>

#include "match_game.h"
#include "match_shard.h"
#include "match_stats.h"

namespace kavrin::match {

// Everything a match is played with, as kavrin-match's command line gives it.
struct TMatchOptions {
  TMatchSettings Settings;   // the brains, the time limits, what is shown per game
  int Games = 2;             // games to play; with an SPRT the most games
  int Jobs = 1;              // games played at once
  int FirstOpening = 0;      // the opening of the first game (0-based)
  bool SameColours = false;  // brain A always black; else colours swap every game
  bool Quiet = false;        // no line per game, only the summary
  std::string OpeningsPath;  // empty: every game starts on the empty board
  std::string RecordPath;    // the games' stones in the openings format
  std::string SgfPath;       // the games as an SGF collection
  bool UseSprt = false;
  TSprt Sprt;
  TShard Shard;                           // the part of the games played; 1/1: all
  std::vector<std::string> MergeRecords;  // not empty: merge these shards' records, play nothing
  // The sequential test is run by a whole run (and stops it); a shard plays
  // all its games and leaves the test to the merge.
  bool RunsTest() const { return UseSprt && Shard.Count == 1; }
};

// The options before the command line: both brains are the given engine,
// named A and B.
TMatchOptions DefaultMatchOptions(const std::string& engine);

// What reading the command line came to: go on and play, or print Text (on
// standard output for --help, else on standard error) and exit with
// ExitCode (0 after --help, 2 for a bad command line).
struct TMatchCommandLine {
  bool Play = true;
  int ExitCode = 0;
  std::string Text;
};

// Reads kavrin-match's command line (argv[0] is the program) into options,
// which hold the defaults. The options are declared with CLI11 here, and
// --help is generated from the declarations.
TMatchCommandLine ReadMatchCommandLine(int argc, const char* const* argv, TMatchOptions& options);

}  // namespace kavrin::match
