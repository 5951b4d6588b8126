/*
 * Plays a match, or one shard of it, and reports it. RunMatch checks the brains, loads the
 * openings, lets PlayMatch play, then writes the record and SGF files and prints the summary.
 * PlayMatch starts a thread per worker; the threads draw game numbers from a shared counter and
 * put their results into slots reserved beforehand. One lock guards the counter and the sequential
 * test, another the output. The summary and the exit code are worked out from the finished records
 * after the threads have ended.
 */
#include "match_run.h"

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <thread>

#include "match_record.h"
#include "match_signals.h"
#include "sgf.h"

namespace kavrin::match {

using manager::ReadOpenings;
using manager::TOpening;
using manager::WriteSgf;

namespace {

// Writes text to path; false when the file cannot be written.
bool WriteFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  const bool written = std::fputs(text.c_str(), file) >= 0;
  // fclose comes first in the condition so that the file is closed even after a failed write. Its
  // result counts, because buffered text may reach the disk only then and a full disk shows up
  // here.
  return std::fclose(file) == 0 && written;
}

// printf into a string; the attribute lets the compiler check the formats.
__attribute__((format(printf, 1, 2))) std::string Printf(const char* format, ...) {
  std::va_list args, again;
  va_start(args, format);
  // The first vsnprintf, which measures the length, uses up args, so the second one needs a copy
  // of its own.
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // One character more than the text, for the zero that vsnprintf writes; pop_back takes it off
  // again.
  std::string text(size_t(size) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.pop_back();
  return text;
}

const char* SprtName(ESprtResult verdict) {
  return verdict == ESprtResult::AcceptH1 ? "H1" : verdict == ESprtResult::AcceptH0 ? "H0" : "none";
}

// The counts the summary gives, over all games.
struct TMatchTotals {
  TMatchScore Score;
  int Wins[2] = {0, 0};
  int BlackWins = 0, NoWinner = 0, MoverWins = 0, Claims = 0, NotConverted = 0;
  int Illegal = 0, Timeouts = 0, Crashes = 0, Hangs = 0, Protocol = 0;
  double MaxAnswer = 0;
  // Stays 0 when there are no games, so it can be used as an index into the names even then.
  int MaxAnswerBrain = 0;
};

TMatchTotals CountTotals(const std::vector<TGameRecord>& records) {
  TMatchTotals t;
  for (const TGameRecord& r : records) {
    t.Score.Add(r.Winner);
    if (r.Winner < 0) ++t.NoWinner;
    else {
      ++t.Wins[r.Winner];
      if (r.Winner == r.Black) ++t.BlackWins;
      if (r.Winner == r.FirstToMove) ++t.MoverWins;
    }
    // A comparison adds 0 or 1. The words must match the Fault texts of the records; a fault with
    // another word is not counted, and FaultCount would miss it as well.
    t.Illegal += r.Fault == "illegal";
    t.Timeouts += r.Fault == "timeout";
    t.Crashes += r.Fault == "crash";
    t.Hangs += r.Fault == "hang";
    t.Protocol += r.Fault == "protocol";
    for (int b = 0; b < 2; ++b) {
      // Several claims by one brain in one game count once: claims=3/0 adds 1.
      t.Claims += r.ProvenWinClaims[b] > 0;
      t.NotConverted += r.ClaimNotConverted[b];
    }
    // Strictly greater, so of equal times the earliest record keeps its place.
    if (r.MaxAnswerMs > t.MaxAnswer) {
      t.MaxAnswer = r.MaxAnswerMs;
      t.MaxAnswerBrain = r.MaxAnswerBrain;
    }
  }
  return t;
}

}  // namespace

std::string GameLine(const TGameRecord& r, const std::array<std::string, 2>& names) {
  const std::string result =
      r.Winner < 0 ? "no winner" : names[r.Winner] + (r.Winner == r.Black ? " (black)" : " (white)") + " wins";
  return Printf("game %d: opening %d, %s black: %s, %s, %d stones, longest answer %.0f ms\n", r.Game, r.Opening,
                names[r.Black].c_str(), result.c_str(), r.Reason.c_str(), r.Stones, r.MaxAnswerMs);
}

TMatchOutcome PlayMatch(const TMatchOptions& options, const std::vector<TOpening>& openings, FILE* out) {
  const TMatchSettings& settings = options.Settings;
  const int games = ShardGameCount(options.Shard, options.Games);
  std::mutex outputLock, scheduleLock;
  TMatchOutcome outcome;
  // All slots exist before the threads start. Each thread then writes to the slot of the game it
  // drew, so no lock is needed and the vector never moves its elements under a running game.
  outcome.Records.resize(size_t(games));
  int nextGame = 0;
  TMatchScore sprtScore;
  // Gives out the next index within the shard, or games as the sign to end. It gives out no more
  // once a stop is asked for or the test has decided; both are looked at under the lock, so no
  // index goes out twice.
  auto takeGame = [&] {
    std::lock_guard<std::mutex> lock(scheduleLock);
    const bool stopping = settings.Stop && *settings.Stop;
    return !stopping && outcome.Verdict == ESprtResult::Continue && nextGame < games ? nextGame++ : games;
  };
  // The test after a finished game: its decision line, once, when it decides.
  auto addToTest = [&](int winner) -> std::string {
    std::lock_guard<std::mutex> lock(scheduleLock);
    // Games that end after the decision are still added to the score, but the return below keeps
    // the verdict, its LLR and its number of games as they were when the test decided.
    sprtScore.Add(winner);
    if (outcome.Verdict != ESprtResult::Continue) return "";
    outcome.VerdictLlr = SprtLlr(sprtScore, options.Sprt.Elo0, options.Sprt.Elo1);
    outcome.Verdict = options.Sprt.Decide(outcome.VerdictLlr);
    outcome.VerdictGames = sprtScore.Games();
    if (outcome.Verdict == ESprtResult::Continue) return "";
    return FormatSprt(options.Sprt, outcome.VerdictLlr, outcome.VerdictGames, outcome.Verdict) +
           "; no new game starts, games in progress are played to the end\n";
  };

  std::vector<std::unique_ptr<TMatchWorker>> workers;
  // No more workers than games, since a further one would have nothing to play.
  for (int j = 0; j < options.Jobs && j < games; ++j)
    workers.push_back(std::make_unique<TMatchWorker>(settings, outputLock));
  std::vector<std::thread> threads;
  for (auto& worker : workers)
    threads.emplace_back([&, w = worker.get()] {
      for (int i; (i = takeGame()) < games;) {
        // Opening and colours follow from the number in the whole run, not from the index in the
        // shard, so a shard plays its games just as the whole run would.
        const int g = ShardGame(options.Shard, i);  // the game's number in the whole run
        // Game g: with swapped colours each opening is played twice, A black first.
        const bool swap = !options.SameColours;
        // Game 5 with swapped colours is round 2 with B black; game 4 was the same opening with A
        // black.
        const int round = swap ? g / 2 : g;
        const int black = swap ? g % 2 : 0;
        // Wraps around the list: with 24 openings and FirstOpening 0, game 50 is round 25 and gets
        // opening 1. Without openings the index is -1 and Play gets a null pointer.
        const int index = openings.empty() ? -1 : int((options.FirstOpening + round) % openings.size());
        const TGameRecord& r = outcome.Records[size_t(i)] =
            w->Play(g, index, index >= 0 ? &openings[size_t(index)] : nullptr, black);
        // A cut game has no result to count, so it goes neither to the test nor to the output; its
        // record is taken out after the join.
        if (r.Cut) continue;
        const std::string sprtLine = options.RunsTest() ? addToTest(r.Winner) : "";
        const std::string line = options.Quiet ? "" : GameLine(r, settings.Names);
        // The schedule lock is already free here, so this code never holds both locks at once. The
        // game's line and the test's decision go out in one call, so another game's line cannot
        // come between them.
        std::lock_guard<std::mutex> lock(outputLock);
        std::fputs((line + sprtLine).c_str(), out);
        std::fflush(out);
      }
      w->Finish();
    });
  for (auto& t : threads) t.join();
  // Indexes were handed out in order from 0, so the slots from nextGame on were never played. The
  // join makes it possible to read the counter without its lock.
  outcome.Records.resize(size_t(nextGame));
  const auto cut = std::remove_if(outcome.Records.begin(), outcome.Records.end(),
                                  [](const TGameRecord& r) { return r.Cut; });
  // Has to be counted before erase, which makes the iterator invalid. remove_if keeps the order of
  // the games that remain.
  outcome.CutGames = int(outcome.Records.end() - cut);
  outcome.Records.erase(cut, outcome.Records.end());
  for (auto& w : workers) {
    // The highest peak of any worker's process for that brain, not a sum over the jobs.
    for (int b = 0; b < 2; ++b) outcome.PeakRssKb[b] = std::max(outcome.PeakRssKb[b], w->PeakRssKb[b]);
    outcome.EndFaults.insert(outcome.EndFaults.end(), w->EndFaults.begin(), w->EndFaults.end());
  }
  return outcome;
}

std::string RecordText(const std::vector<TGameRecord>& records) {
  std::string text;
  for (const TGameRecord& r : records) {
    for (size_t i = 0; i < r.Moves.size(); ++i)
      text += (i ? " " : "") + std::to_string(r.Moves[i].X - 10) + "," + std::to_string(r.Moves[i].Y - 10);
    text += "\n";
  }
  return text;
}

// Faults in games and faults at the brains' end together; RunMatch turns any of them into exit
// code 1.
int FaultCount(const TMatchOutcome& outcome) {
  const TMatchTotals t = CountTotals(outcome.Records);
  return t.Illegal + t.Timeouts + t.Crashes + t.Hangs + t.Protocol + int(outcome.EndFaults.size());
}

std::string SummaryText(const TMatchOptions& options, const TMatchOutcome& outcome) {
  const TMatchSettings& settings = options.Settings;
  const std::string& a = settings.Names[0];
  const std::string& b = settings.Names[1];
  const TMatchTotals t = CountTotals(outcome.Records);
  const int played = int(outcome.Records.size());
  const int endFaults = int(outcome.EndFaults.size());
  // An answer of 150 ms under a turn limit of 300 ms gives 0.500.
  const double fraction = t.MaxAnswer / settings.TurnMs;
  const TEloEstimate elo = EstimateElo(t.Score);
  std::string text;
  for (const std::string& fault : outcome.EndFaults) text += "end fault: " + fault + "\n";
  text += Printf("games %d: %s %d wins, %s %d wins, %d without winner; black won %d, side to move after the "
                 "opening won %d\n",
                 played, a.c_str(), t.Wins[0], b.c_str(), t.Wins[1], t.NoWinner, t.BlackWins, t.MoverWins);
  text += FormatScore(a, t.Score, elo) + "\n" + FormatElo(elo) + "\n";
  if (options.RunsTest())
    text += FormatSprt(options.Sprt, outcome.VerdictLlr, outcome.VerdictGames, outcome.Verdict) + "\n";
  text += Printf("faults: illegal %d, timeout %d, crash %d, hang %d, protocol %d, end %d\n", t.Illegal, t.Timeouts,
                 t.Crashes, t.Hangs, t.Protocol, endFaults);
  text += Printf("longest answer %.0f ms (%s) = %.3f of the %d ms turn limit (tolerance %d ms)\n", t.MaxAnswer,
                 settings.Names[t.MaxAnswerBrain].c_str(), fraction, settings.TurnMs, settings.ToleranceMs);
  text += Printf("peak RSS: %s %ld kB, %s %ld kB\n", a.c_str(), outcome.PeakRssKb[0], b.c_str(), outcome.PeakRssKb[1]);
  text += Printf("proven-win claims: %d games with a claim, %d not converted\n", t.Claims, t.NotConverted);
  // The same figures once more as key=value words on a single line. The score and the LOS are
  // fractions and are multiplied by 100 for the percentages.
  text += Printf("SUMMARY games=%d wins_a=%d wins_b=%d no_winner=%d black_wins=%d mover_wins=%d illegal=%d "
                 "timeout=%d crash=%d hang=%d protocol=%d end=%d max_answer_ms=%.0f max_fraction=%.3f rss_a_kb=%ld "
                 "rss_b_kb=%ld claims=%d not_converted=%d score_pct=%.1f elo=%.1f elo_low=%.1f elo_high=%.1f "
                 "los_pct=%.1f",
                 played, t.Wins[0], t.Wins[1], t.NoWinner, t.BlackWins, t.MoverWins, t.Illegal, t.Timeouts, t.Crashes,
                 t.Hangs, t.Protocol, endFaults, t.MaxAnswer, fraction, outcome.PeakRssKb[0], outcome.PeakRssKb[1],
                 t.Claims, t.NotConverted, 100 * elo.Score, elo.Elo, elo.Low, elo.High, 100 * elo.Los);
  // Without a test of its own, as in a shard, the run leaves these words out altogether.
  if (options.RunsTest())
    text += Printf(" sprt=%s llr=%.3f sprt_games=%d", SprtName(outcome.Verdict), outcome.VerdictLlr,
                   outcome.VerdictGames);
  return text + "\n";
}

// An empty path means that the file is not wanted. The record goes first, and when it fails the
// SGF is not tried.
bool WriteMatchFiles(const std::string& recordPath, const std::string& recordText, const std::string& sgfPath,
                     const std::vector<TGameRecord>& records, const std::array<std::string, 2>& names) {
  if (!recordPath.empty() && !WriteFile(recordPath, recordText)) {
    std::fprintf(stderr, "kavrin-match: cannot write %s\n", recordPath.c_str());
    return false;
  }
  if (!sgfPath.empty()) {
    std::string sgf;
    // The games' SGF texts are simply joined, which is how SGF forms a collection.
    for (const TGameRecord& r : records) sgf += WriteSgf(MatchGameSgf(r, names));
    if (!WriteFile(sgfPath, sgf)) {
      std::fprintf(stderr, "kavrin-match: cannot write %s\n", sgfPath.c_str());
      return false;
    }
  }
  return true;
}

// Returns 0 for a match without faults, 1 when there were faults, 2 when a brain cannot be run or
// a file cannot be read or written, and 128 plus the signal's number after a stop.
int RunMatch(const TMatchOptions& given) {
  // A brain that cannot be run is said now, not as a crash in every game.
  for (const std::string& command : given.Settings.Commands)
    if (const std::string error = manager::TBrainProcess::CannotRun(command); !error.empty()) {
      std::fprintf(stderr, "kavrin-match: %s\n", error.c_str());
      return 2;
    }
  TMatchOptions options = given;
  // A caller may bring its own stop flag; otherwise the one of the signal handling is used. From
  // here on the pointer is set, which the check after the summary relies on.
  if (!options.Settings.Stop) options.Settings.Stop = &StopAsked();
  std::vector<TOpening> openings;
  std::string error;
  if (!options.OpeningsPath.empty() && !ReadOpenings(options.OpeningsPath, openings, error)) {
    std::fprintf(stderr, "kavrin-match: %s\n", error.c_str());
    return 2;
  }

  const TMatchOutcome outcome = PlayMatch(options, openings, stdout);

  // Built only when a record is wanted, since it reads and hashes the brains' files.
  const std::string record = options.RecordPath.empty() ? "" : MatchRecordText(options, openings, outcome);
  // The files come before the summary, so a summary on the output means that the files asked for
  // were written.
  if (!WriteMatchFiles(options.RecordPath, record, options.SgfPath, outcome.Records, options.Settings.Names))
    return 2;

  std::fputs(SummaryText(options, outcome).c_str(), stdout);
  std::fflush(stdout);
  if (*options.Settings.Stop) {
    const int signal = StopSignal();
    std::fprintf(stderr, "kavrin-match: stopped by %s: %zu %s finished and written, %d cut\n",
                 signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "request", outcome.Records.size(),
                 outcome.Records.size() == 1 ? "game" : "games", outcome.CutGames);
    // SIGINT gives 130 and SIGTERM 143. A stop flag raised without a signal also gives 130. A stop
    // takes precedence over the code for faults.
    return 128 + (signal > 0 ? signal : SIGINT);
  }
  return FaultCount(outcome) == 0 ? 0 : 1;
}

}  // namespace kavrin::match
