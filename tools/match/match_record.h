#pragma once
// The record file of a match (--record): each game's stones on a line of its
// own, in the openings format, so that the games can be played again or read
// by kavrin-vcf-positions, and before them, on comment lines that the
// openings reader skips, what merging the records of a match's shards needs:
// the settings the games were played with, the brains (names, commands and
// the programs the commands name), each game's number and outcome, and the
// end state of the shard's brains.
//
//   # kavrin-match record 1: shard 2/4
//   # settings: games=16 turn-ms=300 match-ms=0 ... openings=24:9f3c... sprt=0,400
//   # brain A: <name>          # command A: <command>   # identity A: <files>
//   # game 1: opening=0 black=B winner=A first=B stones=31 fault=- fault-brain=- longest=12.25 longest-brain=A
//             claims=0/1 not-converted=0/1
//   # reason: five
//   # times: -1 -1 -1 0.5 0.75 ...      (one a stone, -1 for the opening's)
//   3,0 1,-2 0,1 ...
//   # peak RSS kB: 3120 3184
//   # end fault: B at END: signal 9
//
// Free text (names, commands, reasons, faults) runs to the end of its line,
// with backslash, CR and LF escaped. Times are written in the shortest form
// that reads back as the same number, so a merged summary and SGF are the
// ones the shard would have printed itself.

#include <array>
#include <string>
#include <vector>

#include "match_run.h"

namespace kavrin::match {

struct TMatchRecord {
  TMatchOptions Options;          // the settings of play, the brains and the shard
  std::string OpeningsDigest;     // "none", or the openings' count and a hash of their stones
  std::array<std::string, 2> Identity;  // the files each brain's command names, with size and hash
  TMatchOutcome Outcome;          // the games (in the order played), memory, faults at the end
};

// The record of a match or shard just played.
TMatchRecord NewMatchRecord(const TMatchOptions& options, const std::vector<TOpening>& openings,
                            const TMatchOutcome& outcome);

std::string MatchRecordText(const TMatchRecord& record);
// What RunMatch writes to --record.
std::string MatchRecordText(const TMatchOptions& options, const std::vector<TOpening>& openings,
                            const TMatchOutcome& outcome);

// The settings line's text (after "# settings: "): everything that decides
// which games are played and how they are judged, as key=value words.
std::string SettingsText(const TMatchRecord& record);

// Reads a record file; false with the file, the line and the reason in
// error. A file of stones alone (written before records had headings) is
// refused: it cannot say which games it holds.
bool ReadMatchRecord(const std::string& path, TMatchRecord& record, std::string& error);
bool ParseMatchRecord(const std::string& text, const std::string& path, TMatchRecord& record, std::string& error);

// The files a brain's command names (its words that are files, the first
// looked up in PATH), each with its size and a 64-bit FNV-1a hash of its
// bytes, so that shards played by different builds of an engine are told
// apart; "no file" when the command names none.
std::string CommandIdentity(const std::string& command);

}  // namespace kavrin::match
