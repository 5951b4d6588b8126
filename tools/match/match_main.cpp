// kavrin-match: plays games between two brains over the brain protocol, as a
// game manager does, checks every answer and prints a summary.

#include <algorithm>
#include <memory>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "match_game.h"
#include "match_stats.h"
#include "sgf.h"

namespace {

// The defaults named here are set in TMatchSettings and in main, so a default changed there must
// be changed here as well.
const char* const Usage =
    "usage: kavrin-match [options]\n"
    "  --brain1 CMD, --brain2 CMD  brain commands (run by /bin/sh); default: the engine built here\n"
    "  --name1 NAME, --name2 NAME  names in the output (default A and B)\n"
    "  --games N                   games to play (default 2)\n"
    "  --turn-ms MS                INFO timeout_turn (default 5000)\n"
    "  --match-ms MS               INFO timeout_match; time_left then counts down (default: no match limit)\n"
    "  --tolerance-ms MS           answers later than turn-ms + this are time-outs (default 100)\n"
    "  --hang-ms MS                no answer by turn-ms + this: the brain hangs (default 10000)\n"
    "  --openings FILE             openings, one a line, offsets from 10,10, black first\n"
    "  --first-opening K           start with opening K (0-based, default 0)\n"
    "  --same-colours              brain A is always black (default: colours swap every game,\n"
    "                              each opening is played twice)\n"
    "  --max-stones N              stop a game with N stones on the board\n"
    "  --fresh                     a new brain process for every game (default: one per worker)\n"
    "  --jobs N                    games played at once (default 1)\n"
    "  --board                     draw the board after every move\n"
    "  --messages                  echo the brains' MESSAGE lines\n"
    "  --stderr                    let the brains' standard error through\n"
    "  --quiet                     no line per game, only the summary\n"
    "  --sprt ELO0,ELO1            stop the match once a sequential probability ratio test\n"
    "                              (alpha = beta = 0.05) accepts Elo0 or Elo1 as A's advantage;\n"
    "                              --games is then the most games; games in progress end normally\n"
    "  --record FILE               write every game's stones to FILE, one game a line, in the\n"
    "                              openings format\n"
    "  --sgf FILE                  write the games to FILE as an SGF collection, each move's\n"
    "                              answer time in its comment\n"
    "The exit code is 0 when no brain made an illegal move, crashed, hung, overran\n"
    "its time or failed to end cleanly, and 1 otherwise.\n";

// Moves i on to the option's value, so the caller's loop does not read it as an option. The whole
// value must be a number: "12x" and "-1" are refused and leave value as it was.
bool IntArg(int& i, int argc, char** argv, int& value) {
  if (i + 1 >= argc) return false;
  char* end;
  const long v = std::strtol(argv[++i], &end, 10);
  if (*end != '\0' || v < 0) return false;
  value = int(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Writing to a brain that has died would otherwise end the whole program by signal; now the
  // write fails and the match can go on.
  std::signal(SIGPIPE, SIG_IGN);
  TMatchSettings settings;
  // Without --brain1 and --brain2 the engine plays itself.
  settings.Commands = {KAVRIN_ENGINE_PATH, KAVRIN_ENGINE_PATH};
  settings.Names = {"A", "B"};
  int games = 2, jobs = 1, firstOpening = 0;
  bool swapColours = true, quiet = false;
  std::string openingsPath, recordPath, sgfPath;
  TSprt sprt;
  bool useSprt = false;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    bool ok = true;
    // Takes the next argument whatever it looks like: "--name1 --quiet" names the brain "--quiet".
    auto text = [&](std::string& value) {
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    if (arg == "--brain1") ok = text(settings.Commands[0]);
    else if (arg == "--brain2") ok = text(settings.Commands[1]);
    else if (arg == "--name1") ok = text(settings.Names[0]);
    else if (arg == "--name2") ok = text(settings.Names[1]);
    else if (arg == "--games") ok = IntArg(i, argc, argv, games);
    else if (arg == "--turn-ms") ok = IntArg(i, argc, argv, settings.TurnMs);
    else if (arg == "--match-ms") ok = IntArg(i, argc, argv, settings.MatchMs);
    else if (arg == "--tolerance-ms") ok = IntArg(i, argc, argv, settings.ToleranceMs);
    else if (arg == "--hang-ms") ok = IntArg(i, argc, argv, settings.HangMs);
    else if (arg == "--openings") ok = text(openingsPath);
    else if (arg == "--first-opening") ok = IntArg(i, argc, argv, firstOpening);
    else if (arg == "--same-colours") swapColours = false;
    else if (arg == "--max-stones") ok = IntArg(i, argc, argv, settings.MaxStones);
    else if (arg == "--fresh") settings.FreshProcess = true;
    else if (arg == "--jobs") ok = IntArg(i, argc, argv, jobs);
    else if (arg == "--board") settings.DrawBoard = true;
    else if (arg == "--messages") settings.EchoMessages = true;
    else if (arg == "--stderr") settings.KeepStderr = true;
    else if (arg == "--quiet") quiet = true;
    else if (arg == "--record") ok = text(recordPath);
    else if (arg == "--sgf") ok = text(sgfPath);
    else if (arg == "--sprt") ok = useSprt = i + 1 < argc && ParseSprt(argv[++i], sprt);
    else if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    } else ok = false;
    // arg was copied before i moved on, so the message names the option and not its value.
    if (!ok) {
      std::fprintf(stderr, "kavrin-match: bad argument '%s'\n%s", arg.c_str(), Usage);
      return 2;
    }
  }
  // IntArg lets 0 through, which is fine for --max-stones or --first-opening but not here: the
  // summary also divides by TurnMs.
  if (games < 1 || jobs < 1 || settings.TurnMs < 1) {
    std::fprintf(stderr, "kavrin-match: games, jobs and turn-ms must be at least 1\n");
    return 2;
  }

  std::vector<TOpening> openings;
  if (!openingsPath.empty()) {
    std::string error;
    // Read before a brain is started, so a bad file ends the program at once. The vector must not
    // change afterwards, since games get pointers into it.
    if (!ReadOpenings(openingsPath, openings, error)) {
      std::fprintf(stderr, "kavrin-match: %s\n", error.c_str());
      return 2;
    }
  }

  // Workers take games in order; each keeps its own pair of brains. With an
  // SPRT, every finished game is added to the test; once it decides no game
  // is taken any more, and the games in progress are played to their end.
  std::mutex outputLock, scheduleLock;
  // Full size from the start: each thread writes only the slots of the games it took, without a
  // lock, and that holds only while the vector is not resized.
  std::vector<TGameRecord> records(games);
  // From here to verdictGames everything is shared by the threads and guarded by scheduleLock; the
  // main thread reads it after the joins.
  int nextGame = 0;
  TMatchScore sprtScore;
  ESprtResult verdict = ESprtResult::Continue;
  double verdictLlr = 0;
  int verdictGames = 0;
  // Returns games itself when there is nothing left to take, which ends the worker's loop.
  auto takeGame = [&] {
    std::lock_guard<std::mutex> lock(scheduleLock);
    return verdict == ESprtResult::Continue && nextGame < games ? nextGame++ : games;
  };
  std::vector<std::unique_ptr<TMatchWorker>> workers;
  // More workers than games would have nothing to do. The workers keep references to settings and
  // outputLock, so both must outlive them.
  for (int j = 0; j < jobs && j < games; ++j)
    workers.push_back(std::make_unique<TMatchWorker>(settings, outputLock));
  std::vector<std::thread> threads;
  // The pointer is copied into the lambda because the loop variable moves on to the next worker
  // while the thread runs.
  for (auto& worker : workers)
    threads.emplace_back([&, w = worker.get()] {
      for (int g; (g = takeGame()) < games;) {
        // With swapped colours two games share an opening: games 2 and 3 are round 1, with brain A
        // black in the first and brain B in the second. With 4 openings and --first-opening 3,
        // round 1 wraps round to opening 0.
        const int round = swapColours ? g / 2 : g;
        const int black = swapColours ? g % 2 : 0;
        const int index = openings.empty() ? -1 : int((firstOpening + round) % openings.size());
        // Called without a lock, so that the games of different workers really run at the same
        // time.
        TGameRecord& r = records[g] = w->Play(g, index, index >= 0 ? &openings[index] : nullptr, black);
        std::string sprtLine;  // the test's decision, after this game's line
        // Games are added in the order they finish, not by number. Those that end after the
        // decision still go into sprtScore, but the verdict, its LLR and its number of games stay
        // as they were. With alpha and beta at 0.05 the bounds are -2.944 and 2.944, the logarithm
        // of 19.
        if (useSprt) {
          std::lock_guard<std::mutex> lock(scheduleLock);
          sprtScore.Add(r.Winner);
          if (verdict == ESprtResult::Continue) {
            verdictLlr = SprtLlr(sprtScore, sprt.Elo0, sprt.Elo1);
            verdict = sprt.Decide(verdictLlr);
            verdictGames = sprtScore.Games();
            if (verdict != ESprtResult::Continue)
              sprtLine = FormatSprt(sprt, verdictLlr, verdictGames, verdict) +
                         "; no new game starts, games in progress are played to the end\n";
          }
        }
        // Stays empty with --quiet; the test's decision is printed even then.
        char line[512] = "";
        if (!quiet) {
          const std::string result = r.Winner < 0 ? "no winner"
                                                  : settings.Names[r.Winner] +
                                                        (r.Winner == r.Black ? " (black)" : " (white)") + " wins";
          std::snprintf(line, sizeof line,
                        "game %d: opening %d, %s black: %s, %s, %d stones, longest answer %.0f ms\n", g, r.Opening,
                        settings.Names[r.Black].c_str(), result.c_str(), r.Reason.c_str(), r.Stones, r.MaxAnswerMs);
        }
        // One lock for both lines keeps the decision right below its game. The schedule lock has
        // been released by now, so a thread never holds the two together.
        std::lock_guard<std::mutex> lock(outputLock);
        std::fputs(line, stdout);
        std::fputs(sprtLine.c_str(), stdout);
        std::fflush(stdout);
      }
      // Ends the brains in the worker's own thread. End faults and memory peaks are complete only
      // after this, so the summary waits for the joins.
      w->Finish();
    });
  for (auto& t : threads) t.join();
  // Games are taken in order and each one taken is finished, so the first nextGame records are
  // filled without gaps. If a test stops a match of 100 after 37 were taken, the 63 empty records
  // are dropped here and do not count as games without a winner.
  const int played = nextGame;
  records.resize(played);

  if (!recordPath.empty()) {
    FILE* file = std::fopen(recordPath.c_str(), "w");
    if (!file) {
      std::fprintf(stderr, "kavrin-match: cannot write %s\n", recordPath.c_str());
      return 2;
    }
    // Offsets from 10,10, as the openings reader expects: a stone at 12,9 is written as "2,-1".
    // The opening's stones are included, and a game without stones leaves an empty line, so line
    // numbers still match game numbers.
    for (const TGameRecord& r : records) {
      for (size_t i = 0; i < r.Moves.size(); ++i)
        std::fprintf(file, "%s%d,%d", i ? " " : "", r.Moves[i].X - 10, r.Moves[i].Y - 10);
      std::fputc('\n', file);
    }
    std::fclose(file);
  }

  if (!sgfPath.empty()) {
    FILE* file = std::fopen(sgfPath.c_str(), "w");
    if (!file) {
      std::fprintf(stderr, "kavrin-match: cannot write %s\n", sgfPath.c_str());
      return 2;
    }
    // Game trees written one after the other form the collection.
    for (const TGameRecord& r : records) std::fputs(WriteSgf(MatchGameSgf(r, settings.Names)).c_str(), file);
    std::fclose(file);
  }

  // The summary.
  TMatchScore score;
  int wins[2] = {0, 0}, blackWins = 0, noWinner = 0, moverWins = 0, claims = 0, notConverted = 0;
  int illegal = 0, timeouts = 0, crashes = 0, hangs = 0, protocol = 0;
  double maxAnswer = 0;
  int maxAnswerBrain = 0;
  for (const TGameRecord& r : records) {
    score.Add(r.Winner);
    // Draws and games stopped at the stone limit both land here.
    if (r.Winner < 0) ++noWinner;
    else {
      ++wins[r.Winner];
      if (r.Winner == r.Black) ++blackWins;
      if (r.Winner == r.FirstToMove) ++moverWins;
    }
    // A record holds one fault at most, so a game adds to no more than one of these counters.
    illegal += r.Fault == "illegal";
    timeouts += r.Fault == "timeout";
    crashes += r.Fault == "crash";
    hangs += r.Fault == "hang";
    protocol += r.Fault == "protocol";
    for (int b = 0; b < 2; ++b) {
      claims += r.ProvenWinClaims[b] > 0;
      notConverted += r.ClaimNotConverted[b];
    }
    // On a tie the earlier game keeps the place.
    if (r.MaxAnswerMs > maxAnswer) {
      maxAnswer = r.MaxAnswerMs;
      maxAnswerBrain = r.MaxAnswerBrain;
    }
  }
  long rss[2] = {0, 0};
  int endFaults = 0;
  for (auto& w : workers) {
    // Each worker has its own pair of brains, so this is the largest single process of each side,
    // not the sum of those running together.
    for (int b = 0; b < 2; ++b) rss[b] = std::max(rss[b], w->PeakRssKb[b]);
    for (const std::string& fault : w->EndFaults) std::printf("end fault: %s\n", fault.c_str());
    endFaults += int(w->EndFaults.size());
  }
  // May exceed 1 without a fault, thanks to the tolerance: 5050 ms of 5000 gives 1.010.
  const double fraction = maxAnswer / settings.TurnMs;
  std::printf("games %d: %s %d wins, %s %d wins, %d without winner; black won %d, side to move after the opening won %d\n",
              played, settings.Names[0].c_str(), wins[0], settings.Names[1].c_str(), wins[1], noWinner, blackWins,
              moverWins);
  // Seen from brain A's side: 3 wins and 1 loss are a score of 0.75 and 190.8 Elo. With wins only,
  // the Elo is infinite.
  const TEloEstimate elo = EstimateElo(score);
  std::printf("%s\n%s\n", FormatScore(settings.Names[0], score, elo).c_str(), FormatElo(elo).c_str());
  if (useSprt) std::printf("%s\n", FormatSprt(sprt, verdictLlr, verdictGames, verdict).c_str());
  std::printf("faults: illegal %d, timeout %d, crash %d, hang %d, protocol %d, end %d\n", illegal, timeouts, crashes,
              hangs, protocol, endFaults);
  std::printf("longest answer %.0f ms (%s) = %.3f of the %d ms turn limit (tolerance %d ms)\n", maxAnswer,
              settings.Names[maxAnswerBrain].c_str(), fraction, settings.TurnMs, settings.ToleranceMs);
  std::printf("peak RSS: %s %ld kB, %s %ld kB\n", settings.Names[0].c_str(), rss[0], settings.Names[1].c_str(), rss[1]);
  std::printf("proven-win claims: %d games with a claim, %d not converted\n", claims, notConverted);
  // The same figures on one line as key=value pairs; a and b mean the first and second brain
  // whatever their names. An infinite Elo appears as "inf" or "-inf", so a reader of this line
  // must accept those.
  std::printf("SUMMARY games=%d wins_a=%d wins_b=%d no_winner=%d black_wins=%d mover_wins=%d illegal=%d timeout=%d "
              "crash=%d hang=%d protocol=%d end=%d max_answer_ms=%.0f max_fraction=%.3f rss_a_kb=%ld rss_b_kb=%ld "
              "claims=%d not_converted=%d score_pct=%.1f elo=%.1f elo_low=%.1f elo_high=%.1f los_pct=%.1f",
              played, wins[0], wins[1], noWinner, blackWins, moverWins, illegal, timeouts, crashes, hangs, protocol,
              endFaults, maxAnswer, fraction, rss[0], rss[1], claims, notConverted, 100 * elo.Score, elo.Elo, elo.Low,
              elo.High, 100 * elo.Los);
  // Continues the SUMMARY line, which is why the newline is printed separately afterwards.
  if (useSprt)
    std::printf(" sprt=%s llr=%.3f sprt_games=%d",
                verdict == ESprtResult::AcceptH1 ? "H1" : verdict == ESprtResult::AcceptH0 ? "H0" : "none", verdictLlr,
                verdictGames);
  std::printf("\n");
  // Only faults decide the exit code; who won, or whether anybody did, does not matter. Bad
  // arguments and files that cannot be opened have already returned 2.
  const int faults = illegal + timeouts + crashes + hangs + protocol + endFaults;
  return faults == 0 ? 0 : 1;
}
