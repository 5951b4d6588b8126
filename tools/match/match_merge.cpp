/*
 * Joins the records of a match's shards into one record of the whole match and reports on it.
 * MergeMatch reads the files, hands them to MergeMatchRecords and prints and writes the result.
 * MergeMatchRecords first checks each record against the first one and against the games its shard
 * should hold, and builds the merged outcome once all shards are accounted for. The games are then
 * sorted, because the sequential test depends on their order.
 */
#include "match_merge.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "match_run.h"

namespace kavrin::match {

namespace {

// The first word in which two settings texts differ, with both values.
std::string FirstDifference(const std::string& a, const std::string& b, const std::string& pathA,
                            const std::string& pathB) {
  // Reads both texts word by word, so differences in spacing do not count. For "a b" and "a c" it
  // names b and c; when one text ends first, "(nothing)" stands for its missing word. Equal texts
  // give "".
  std::istringstream wordsA(a), wordsB(b);
  std::string wordA, wordB;
  while (true) {
    const bool moreA = bool(wordsA >> wordA), moreB = bool(wordsB >> wordB);
    if (!moreA && !moreB) return "";
    if (!moreA) wordA = "(nothing)";
    if (!moreB) wordB = "(nothing)";
    if (wordA != wordB) return wordA + " in " + pathA + ", " + wordB + " in " + pathB;
  }
}

// The brains of two records differ in name, command or program: which, or "".
std::string BrainDifference(const TMatchRecord& a, const TMatchRecord& b, const std::string& pathA,
                            const std::string& pathB) {
  // Checks name, command and identity in that order, brain A before brain B, and reports the first
  // difference found.
  const char* const sides[2] = {"A", "B"};
  for (int s = 0; s < 2; ++s) {
    const std::string side = sides[s];
    const TMatchSettings &x = a.Options.Settings, &y = b.Options.Settings;
    if (x.Names[s] != y.Names[s])
      return "brain " + side + " is '" + x.Names[s] + "' in " + pathA + " and '" + y.Names[s] + "' in " + pathB;
    if (x.Commands[s] != y.Commands[s])
      return "brain " + side + "'s command is '" + x.Commands[s] + "' in " + pathA + " and '" + y.Commands[s] +
             "' in " + pathB;
    if (a.Identity[s] != b.Identity[s])
      return "brain " + side + "'s programs differ (another build?): " + a.Identity[s] + " in " + pathA + ", " +
             b.Identity[s] + " in " + pathB;
  }
  return "";
}

}  // namespace

// The first record is the standard the others are compared with. paths needs an entry for each
// record, as the messages name the files by index. When false is returned, error holds the reason
// and merged is not a usable match, though it may already hold notes.
bool MergeMatchRecords(const std::vector<TMatchRecord>& records, const std::vector<std::string>& paths,
                       TMergedMatch& merged, std::string& error) {
  merged = TMergedMatch();
  if (records.empty()) {
    error = "no record to merge";
    return false;
  }
  const TMatchRecord& first = records[0];
  const std::string settings = SettingsText(first);
  const int count = first.Options.Shard.Count;
  const int games = first.Options.Games;
  // One slot more than there are shards, so that shard numbers from 1 index it directly; -1 marks
  // a shard not seen yet.
  std::vector<int> given(size_t(count) + 1, -1);  // the record of each shard
  for (size_t i = 0; i < records.size(); ++i) {
    const TMatchRecord& r = records[i];
    const TShard& shard = r.Options.Shard;
    const std::string& path = paths[i];
    if (SettingsText(r) != settings) {
      error = path + " was played with other settings than " + paths[0] + ": " +
              FirstDifference(settings, SettingsText(r), paths[0], path);
      return false;
    }
    const std::string brains = BrainDifference(first, r, paths[0], path);
    if (!brains.empty()) {
      error = "the records are of different brains: " + brains;
      return false;
    }
    // Has to come before given is indexed below, since given has room for the first record's shard
    // count.
    if (shard.Count != count) {
      error = paths[0] + " is shard " + ShardText(first.Options.Shard) + " and " + path + " shard " +
              ShardText(shard) + ": the shards of one match are counted alike";
      return false;
    }
    // A reference into given, so the assignment further down marks this shard as taken by record
    // i.
    int& taken = given[size_t(shard.Index)];
    if (taken >= 0) {
      error = paths[size_t(taken)] + " and " + path + " are both shard " + ShardText(shard);
      return false;
    }
    taken = int(i);
    // A shard plays its games in order and may end early (a decided test in
    // a whole run, a stop): its games are the first of its part.
    const int expected = ShardGameCount(shard, games);
    const std::vector<TGameRecord>& played = r.Outcome.Records;
    // The j-th record must be the shard's j-th game, with no gaps and none beyond its part. With
    // 10 games counted from 0, shard 2/3 holds 1, 4 and 7: a record of 1 and 4 passes with a note,
    // one of 1 and 7 is refused.
    for (size_t j = 0; j < played.size(); ++j)
      if (int(j) >= expected || played[j].Game != ShardGame(shard, int(j))) {
        error = path + ": game " + std::to_string(played[j].Game) + " is not game " + std::to_string(j + 1) +
                " of shard " + ShardText(shard) + " of " + std::to_string(games) + " games";
        return false;
      }
    // A shard that ended early is accepted; its unplayed games are simply absent from the merged
    // match.
    if (int(played.size()) < expected)
      merged.Notes.push_back("shard " + ShardText(shard) + " (" + path + ") ended after " +
                             std::to_string(played.size()) + " of its " + std::to_string(expected) + " games");
  }
  // This can be judged only after all records have been entered in given.
  for (int k = 1; k <= count; ++k)
    if (given[size_t(k)] < 0) {
      error = "shard " + ShardText({k, count}) + " is missing: a merge takes the records of all " +
              std::to_string(count) + " shards";
      return false;
    }

  // The whole match: the games in game order, the largest peak memory, the
  // end faults shard by shard.
  TMatchRecord& match = merged.Match;
  match.Options = first.Options;
  // The default shard stands for the whole match, so the merged record no longer claims to be a
  // part.
  match.Options.Shard = TShard();
  match.OpeningsDigest = first.OpeningsDigest;
  match.Identity = first.Identity;
  TMatchOutcome& outcome = match.Outcome;
  for (int k = 1; k <= count; ++k) {
    const TMatchOutcome& part = records[size_t(given[size_t(k)])].Outcome;
    // Appends shard by shard, which leaves the games out of order: two shards give 0, 2, 1, 3
    // until the sort below.
    outcome.Records.insert(outcome.Records.end(), part.Records.begin(), part.Records.end());
    // The maximum and not the sum, as the figure is the peak of a single process.
    for (int b = 0; b < 2; ++b) outcome.PeakRssKb[b] = std::max(outcome.PeakRssKb[b], part.PeakRssKb[b]);
    outcome.EndFaults.insert(outcome.EndFaults.end(), part.EndFaults.begin(), part.EndFaults.end());
  }
  // The shards' games do not overlap, so no two game numbers are equal and the order is fully
  // determined.
  std::sort(outcome.Records.begin(), outcome.Records.end(),
            [](const TGameRecord& a, const TGameRecord& b) { return a.Game < b.Game; });

  // The sequential test game by game, as a run with one game at a time
  // applies it, up to its decision.
  if (match.Options.UseSprt) {
    TMatchScore score;
    for (const TGameRecord& r : outcome.Records) {
      score.Add(r.Winner);
      // Once decided, the verdict is frozen: a decision at game 40 of 100 keeps VerdictGames at
      // 40. Without a decision, VerdictLlr and VerdictGames are those of the last game.
      if (outcome.Verdict != ESprtResult::Continue) continue;
      outcome.VerdictLlr = SprtLlr(score, match.Options.Sprt.Elo0, match.Options.Sprt.Elo1);
      outcome.Verdict = match.Options.Sprt.Decide(outcome.VerdictLlr);
      outcome.VerdictGames = score.Games();
    }
  }
  return true;
}

// The options given here supply the paths and Quiet; the names, settings and test come from the
// records themselves.
int MergeMatch(const TMatchOptions& options) {
  std::vector<TMatchRecord> records(options.MergeRecords.size());
  std::string error;
  // The vector has its full size from the start, so record i belongs to path i. The first
  // unreadable file ends the merge.
  for (size_t i = 0; i < records.size(); ++i)
    if (!ReadMatchRecord(options.MergeRecords[i], records[i], error)) {
      std::fprintf(stderr, "kavrin-match: %s\n", error.c_str());
      return 2;
    }
  TMergedMatch merged;
  if (!MergeMatchRecords(records, options.MergeRecords, merged, error)) {
    std::fprintf(stderr, "kavrin-match: cannot merge: %s\n", error.c_str());
    return 2;
  }
  const TMatchOptions& match = merged.Match.Options;
  const TMatchOutcome& outcome = merged.Match.Outcome;

  std::string text;
  for (const std::string& note : merged.Notes) text += "note: " + note + "\n";
  if (!options.Quiet)
    for (size_t i = 0; i < outcome.Records.size(); ++i) {
      text += GameLine(outcome.Records[i], match.Settings.Names);
      // VerdictGames counts from 1 and i from 0: a verdict after 40 games is printed below the
      // line of index 39.
      if (match.UseSprt && outcome.Verdict != ESprtResult::Continue && outcome.VerdictGames == int(i) + 1)
        text += FormatSprt(match.Sprt, outcome.VerdictLlr, outcome.VerdictGames, outcome.Verdict) +
                "; the games after it count in the score, not in the test\n";
    }
  std::fputs(text.c_str(), stdout);

  const std::string record = options.RecordPath.empty() ? "" : MatchRecordText(merged.Match);
  // The files are written before the summary is printed, so a failed write returns 2 without one.
  if (!WriteMatchFiles(options.RecordPath, record, options.SgfPath, outcome.Records, match.Settings.Names)) return 2;
  std::fputs(SummaryText(match, outcome).c_str(), stdout);
  std::fflush(stdout);
  return FaultCount(outcome) == 0 ? 0 : 1;
}

}  // namespace kavrin::match
