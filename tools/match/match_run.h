#pragma once
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "match_options.h"

namespace kavrin::match {

using manager::TOpening;

// A whole match: what kavrin-match does once its command line is read. Each
// step is a function of its own, so a test can call it without a process.

// What the games of a match came to.
struct TMatchOutcome {
  std::vector<TGameRecord> Records;  // the games played to their end, in game order
  int CutGames = 0;                  // games cut by a request to stop the match
  std::array<long, 2> PeakRssKb{};   // the largest peak memory of each brain's processes
  std::vector<std::string> EndFaults;  // brains that did not exit cleanly after END
  // The sequential test's decision and its state when it decided (or at the
  // last game when it never did).
  ESprtResult Verdict = ESprtResult::Continue;
  double VerdictLlr = 0;
  int VerdictGames = 0;
};

// Plays the match: options.Jobs workers take the games in order, each with
// its own pair of brains. With an SPRT, every finished game is added to the
// test; once it decides no game is taken any more, and the games in progress
// are played to their end. Each game's line (unless Quiet) and the test's
// decision are written to out as the games end. When the settings' Stop flag
// turns true, no game is taken any more and the games in progress are cut:
// they are counted, not recorded.
TMatchOutcome PlayMatch(const TMatchOptions& options, const std::vector<TOpening>& openings, FILE* out);

// The line printed when a game ends.
std::string GameLine(const TGameRecord& record, const std::array<std::string, 2>& names);

// The games' stones, one game a line, as offsets from the centre: the
// openings format, so that recorded games can be played again.
std::string RecordText(const std::vector<TGameRecord>& records);

// The summary: wins, score, Elo, the test, faults, answer times, memory, the
// claims of proven wins, and the SUMMARY line for scripts.
std::string SummaryText(const TMatchOptions& options, const TMatchOutcome& outcome);
// Illegal moves, time-outs, crashes, hangs, protocol faults and unclean ends.
int FaultCount(const TMatchOutcome& outcome);

// Writes the record (recordText) to recordPath and the games, with the
// brains' names, as one SGF collection to sgfPath, each where a path is
// given. False, with the reason on standard error, when a file cannot be
// written.
bool WriteMatchFiles(const std::string& recordPath, const std::string& recordText, const std::string& sgfPath,
                     const std::vector<TGameRecord>& records, const std::array<std::string, 2>& names);

// Checks that both brains can be run, reads the openings, plays the match,
// writes the files asked for and prints the summary; the exit code: 0
// without faults, 1 with, 2 when a brain cannot be run or a file cannot be
// read or written, 128 + the signal when a signal stopped the match (the
// games finished before it are written all the same).
int RunMatch(const TMatchOptions& options);

}  // namespace kavrin::match
