// kavrin-review: reviews games position by position with the solver and the
// engine and marks the moves that won or threw away a game. The command
// line, the JSON result and the marks are described at the top of review.h;
// the run itself is in review_command.cpp.

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "review_command.h"
#include "review_text.h"

namespace review = kavrin::review;

namespace {

std::string SelfPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

// The engine beside this program when it is installed, else the one built
// with it.
std::string DefaultEngine() {
  const std::string self = SelfPath();
  if (!self.empty()) {
    const std::string beside = (std::filesystem::path(self).parent_path() / "pbrain-kavrin").string();
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return KAVRIN_ENGINE_PATH;
}

int Refuse(const std::string& sentence) {
  std::fprintf(stderr, "kavrin-review: %s\n", review::Printable(sentence).c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A worker or an engine that ends while it is written to must not end the review.
  std::signal(SIGPIPE, SIG_IGN);
  review::TReviewCommand c;
  review::TReviewSettings& settings = c.Settings;
  settings.Engine = DefaultEngine();
  c.Jobs = int(std::max(1u, std::thread::hardware_concurrency()));
  bool worker = false;

  CLI::App app{
      "kavrin-review: reviews games position by position, with the solver for both sides and the engine, "
      "and marks the moves that missed or allowed a forced win, kept it, or lost score.",
      "kavrin-review"};
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("inputs", c.Inputs,
                 "SGF files, game texts (the opening as dx,dy offsets on the first line, then a move x,y a line), "
                 "folders of .sgf files, - for standard input; with --merge the result files")
      ->type_name("INPUT");
  app.add_option("--list", c.Lists, "a file naming inputs, one path a line")
      ->type_name("FILE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--solve-ms", settings.SolveMs, "the solver's budget for each side of each position (a side without a win takes all of it)")
      ->check(CLI::Range(1.0, 600000.0))
      ->capture_default_str()
      ->type_name("MS");
  app.add_option("--engine-ms", settings.EngineMs, "the engine's time for each position (0: not run)")
      ->check(CLI::Range(0, 600000))
      ->capture_default_str()
      ->type_name("MS");
  app.add_option("--engine", settings.Engine, "the engine's command")->capture_default_str()->type_name("CMD");
  app.add_option("--drop", settings.Drop, "the fall of the engine's score that is marked")
      ->check(CLI::Range(1LL, 1000000000LL))
      ->capture_default_str()
      ->type_name("N");
  app.add_option("--jobs", c.Jobs, "worker processes (default: the machine's cores)")
      ->check(CLI::Range(1, 1024))
      ->type_name("N");
  app.add_option("--shard", c.Shard, "review only the K-th of N parts of the list of games")->type_name("K/N");
  app.add_flag("--json", c.Json, "the result as one JSON object on standard output");
  app.add_option("--sgf", c.SgfPath, "write the games with comments, marks and variations to FILE")
      ->type_name("FILE");
  app.add_option("--out", c.OutPath, "write the result as JSON to FILE")->type_name("FILE");
  app.add_flag("--progress", c.ProgressLines, "a line 'progress DONE TOTAL' on standard error per position");
  app.add_flag("--merge", c.Merge, "the inputs are results written by --out: print them as one run");
  app.add_flag("--worker", worker, "")->group("");
  app.footer(
      "Marks: missed a win by fours (by threes and fours, by the engine's search) in N (x,y); kept the\n"
      "win; allowed a win by threes and fours (by fours, by the engine's search) in N; the forced win\n"
      "was there from move N; the score fell from +X to -Y (by at least --drop). The exit code is 0; 2\n"
      "with one sentence on standard error for a bad command line or input; 1 when the review could\n"
      "not be done.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    return Refuse(std::string(e.what()) + " (see --help)");
  }
  if (!std::isfinite(settings.SolveMs)) return Refuse("--solve-ms must be a number of milliseconds");
  // Without the engine its command does not matter: results made with it
  // left out merge whatever the default engine's path.
  if (settings.EngineMs == 0) settings.Engine.clear();
  if (worker) return review::RunWorker(settings);

  const std::string self = SelfPath();
  if (self.empty()) return Refuse("cannot find this program to start its worker processes");
  std::string out, err;
  const int code = review::RunReviewCommand(c, self, isatty(2) != 0, out, err);
  std::fputs(err.c_str(), stderr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? code : 1;
}
