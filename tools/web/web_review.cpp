// The review of a game: kavrin-review as a child process on the line in
// play, bounded in time and (with the solvers) in how many run at once; its
// progress lines and then its result fill the state's review.
#include "web_game.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "web_game_detail.h"

namespace kavrin::web {

// Runs a review of the line in play in a child process and publishes its progress and result in
// Reviewed. Review checks the game, writes the line as SGF, ends any earlier review, takes a
// solver slot and starts a thread on RunReview, which reads the child's output until it ends, is
// stopped or runs out of time. Starting and stopping hold JobLock, taken before Lock; the worker
// takes only Lock, for each change it publishes.
TReply TWebGame::Review(const TReviewRequest& request) {
  if (Settings.Reviewer.empty()) return {409, "no review: kavrin-review was not found next to the server"};
  std::lock_guard<std::mutex> jobs(JobLock);
  std::unique_lock<std::mutex> lock(Lock);
  if (Closing) return {409, "the game is closing"};
  if (Edited) return {409, "an edited position has no moves to review"};
  if (int(Moves.size()) <= SetupCount) return {409, "the game has no moves to review yet"};
  if (!SetupInTurn())
    return {409, "kavrin-review reviews games whose set-up could have been played in turn, black first; this "
                 "game's set-up could not"};
  // The line as a game of its own: the set-up stones as AB/AW, then the moves.
  TGameTree line;
  int at = 0;
  for (int id : Line) at = line.Add(at, Tree.Node(id));
  const std::string sgf = WriteSgfTree(line, SetupCount, SetupToMove, PlayerName(1), PlayerName(2), "", "", "");
  // Lock is let go because a worker still running needs it to publish its last change. The old job
  // must end before ReviewJob.Thread is assigned below: assigning over a joinable std::thread
  // terminates the process.
  lock.unlock();
  // The slot is the solvers': a review is many solves.
  EndSideJob(ReviewJob);
  if (!Solves.Take()) return {503, "the solver is busy with other positions; try again in a moment"};
  lock.lock();
  const long generation = ++SideJobs;
  ReviewJob.Generation = generation;
  const TStopFlag stop = NextRun(ReviewJob);
  Reviewed = TReview();
  Reviewed->Running = true;
  Reviewed->Line = Line;
  // Moves counts the set-up stones too: 12 moves with 2 of them set up give 11, one more than the
  // 10 played. The child's progress lines later replace this figure.
  Reviewed->Total = int(Moves.size()) - SetupCount + 1;
  Changed();
  lock.unlock();
  // The text and request are captured by value, as the thread outlives this call. Give returns the
  // slot taken above.
  ReviewJob.Thread = std::thread([this, generation, sgf, request, stop] {
    RunReview(generation, sgf, request, stop);
    Solves.Give();
  });
  return {};
}

TReply TWebGame::StopReview() {
  std::lock_guard<std::mutex> jobs(JobLock);
  EndSideJob(ReviewJob);
  std::lock_guard<std::mutex> lock(Lock);
  Changed();
  return {};
}

void TWebGame::RunReview(long generation, std::string sgf, TReviewRequest request, TStopFlag stop) {
  // Drops the change if a newer review has taken over or Reviewed is empty. The change runs under
  // Lock, so it must not lock it again.
  auto update = [&](const std::function<void(TReview&)>& change) {
    std::lock_guard<std::mutex> lock(Lock);
    if (ReviewJob.Generation != generation || !Reviewed) return;
    change(*Reviewed);
    Changed();
  };
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kavrin-web-" + std::to_string(getpid()) + "-" + Id + "-review-" +
                             std::to_string(generation) + ".sgf"))
                               .string();
  std::string error, result;
  {
    // The inner scope closes the file, so its text is written out before the child opens it.
    std::ofstream file(path);
    file << sgf;
    if (!file) error = "cannot write the game to " + path;
  }
  if (error.empty()) {
    // Its progress comes on standard error, its result on standard output:
    // both through one pipe, told apart by their first word.
    const std::string command = ShellWord(Settings.Reviewer) + " --json --progress --jobs 2 --solve-ms " +
                                std::to_string(request.SolveMs) + " --engine-ms " +
                                std::to_string(request.EngineMs) + " --engine " +
                                ShellWord(Settings.AnalysisBrain) + " " + ShellWord(path) + " 2>&1";
    TBrainProcess process;
    if (!process.Start(command, Settings.KeepStderr)) {
      error = "cannot start the review";
    } else {
      process.SetMaxLineBytes(SolverLineBytes);
      const Clock::time_point start = Clock::now();
      for (;;) {
        const double used = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (*stop) {
          error = "stopped";
          break;
        }
        if (used > Settings.MaxReviewMs) {
          error = "the review took more than " + std::to_string(Settings.MaxReviewMs) + " ms";
          break;
        }
        std::string line;
        const TBrainProcess::TRead got = process.ReadLine(50, line);
        // Going round again on a time-out lets a stop or the time limit be noticed while the child
        // is silent.
        if (got == TBrainProcess::TRead::Timeout) continue;
        if (got == TBrainProcess::TRead::TooLong) {
          error = "the review's result is longer than " + std::to_string(SolverLineBytes) + " bytes";
          break;
        }
        if (got == TBrainProcess::TRead::Closed) {
          if (result.empty() && error.empty())
            error = "the review ended without a result (" + process.ExitState() + ")";
          break;
        }
        int done = 0, total = 0;
        char tail = 0;
        // The trailing %c rejects extra text: "progress 3 11" converts 2 fields, "progress 3 11x"
        // converts 3 and is ignored.
        if (std::sscanf(line.c_str(), "progress %d %d%c", &done, &total, &tail) == 2) {
          update([&](TReview& r) {
            r.Done = done;
            r.Total = total;
          });
        } else if (StartsWith(line, "{")) {
          result = line;
        } else if (StartsWith(line, "kavrin-review: ")) {
          // 15 is the length of the prefix. Reading goes on to the end, and this error then
          // outweighs any result.
          error = line.substr(15);
        }
      }
      // Every way out of the loop comes here, so a stopped or overdue child is ended before its
      // input file is removed.
      process.Kill();
    }
  }
  std::filesystem::remove(path);
  update([&](TReview& r) {
    r.Running = false;
    if (error.empty()) {
      try {
        ReadReviewResult(result, r);
        r.Done = r.Total;
      } catch (const TBadRequest& e) {
        error = e.what();
      }
    }
    // Tested after the parse, so that a malformed result is reported here as well.
    if (!error.empty()) r.Error = ValidUtf8(error);
  });
}

}  // namespace kavrin::web
