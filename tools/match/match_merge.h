#pragma once
// Merging the records of a match's shards into the whole match: its games in
// game order, the summary and the SGF, as one unsharded run over the same
// games gives them.

#include <string>
#include <vector>

#include "match_record.h"

namespace kavrin::match {

// What a merge came to: the whole match as one record (shard 1/1), and a
// note for each shard that ended before its last game.
struct TMergedMatch {
  TMatchRecord Match;
  std::vector<std::string> Notes;
};

// Merges the records read from paths (one path for each record). Refused,
// with the reason in error: records of different settings, brains or
// programs, of different shard counts, a shard given twice or missing, and a
// record whose games are not its shard's. The sequential test, when the
// match has one, is run over the games in game order: its decision is where
// a whole run with one game at a time would have stopped; the score counts
// every game merged.
bool MergeMatchRecords(const std::vector<TMatchRecord>& records, const std::vector<std::string>& paths,
                       TMergedMatch& merged, std::string& error);

// --merge: reads the records given, merges them, prints each game's line
// (unless options.Quiet) and the summary, and writes --sgf and --record
// (the merged record, which can be merged again). The exit code is
// RunMatch's: 0 without faults, 1 with, 2 when a record cannot be read or
// the records do not merge.
int MergeMatch(const TMatchOptions& options);

}  // namespace kavrin::match
