// kavrin-review: reviews games position by position with the solver and the
// engine and marks the moves that won or threw away a game. The command
// line, the JSON result and the marks are described at the top of review.h.

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "review.h"
#include "review_text.h"

namespace review = kavrin::review;

namespace {

// A shard result of a long review is large, but not this large.
constexpr std::uintmax_t MaxResultBytes = 256u << 20;

int Refuse(const std::string& sentence) {
  std::fprintf(stderr, "kavrin-review: %s\n", review::Printable(sentence).c_str());
  return 2;
}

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

// Whether the first word of the command names a program that can be run.
bool Runnable(const std::string& command) {
  std::istringstream words(command);
  std::string program;
  if (!(words >> program)) return false;
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  return file && (file << text) && file.flush();
}

bool ReadResultFile(const std::string& path, review::TReviewResult& result, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "there is no result file " + path;
    return false;
  }
  if (std::filesystem::file_size(path, ec) > MaxResultBytes) {
    error = path + " is larger than 256 MB, too large for a review result";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file && !file.eof()) {
    error = "cannot read " + path;
    return false;
  }
  std::string why;
  if (!review::ReadResultJson(text, result, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A worker or an engine that ends while it is written to must not end the review.
  std::signal(SIGPIPE, SIG_IGN);
  review::TReviewSettings settings;
  settings.Engine = DefaultEngine();
  std::vector<std::string> inputs, lists;
  std::string shardText, outPath, sgfPath;
  int jobs = int(std::max(1u, std::thread::hardware_concurrency()));
  bool json = false, merge = false, progressLines = false, worker = false;

  CLI::App app{
      "kavrin-review: reviews games position by position, with the solver for both sides and the engine, "
      "and marks the moves that missed or allowed a forced win, kept it, or lost score.",
      "kavrin-review"};
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("inputs", inputs,
                 "SGF files, game texts (the opening as dx,dy offsets on the first line, then a move x,y a line), "
                 "folders of .sgf files, - for standard input; with --merge the result files")
      ->type_name("INPUT");
  app.add_option("--list", lists, "a file naming inputs, one path a line")
      ->type_name("FILE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--solve-ms", settings.SolveMs, "the solver's budget for each side of each position")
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
  app.add_option("--jobs", jobs, "worker processes")->check(CLI::Range(1, 1024))->capture_default_str();
  app.add_option("--shard", shardText, "review only the K-th of N parts of the list of games")->type_name("K/N");
  app.add_flag("--json", json, "the result as one JSON object on standard output");
  app.add_option("--sgf", sgfPath, "write the games with comments, marks and variations to FILE")->type_name("FILE");
  app.add_option("--out", outPath, "write the result as JSON to FILE")->type_name("FILE");
  app.add_flag("--progress", progressLines, "a line 'progress DONE TOTAL' on standard error per position");
  app.add_flag("--merge", merge, "the inputs are results written by --out: print them as one run");
  app.add_flag("--worker", worker, "")->group("");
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

  review::TReviewResult result;
  std::string error;
  if (merge) {
    if (!shardText.empty()) return Refuse("--shard does not go with --merge");
    if (!lists.empty()) return Refuse("--list does not go with --merge: name the result files");
    std::vector<review::TReviewResult> shards(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
      if (!ReadResultFile(inputs[i], shards[i], error)) return Refuse(error);
    if (!review::MergeResults(shards, result, error)) return Refuse(error);
  } else {
    review::TShard shard;
    if (!shardText.empty() && !review::ParseShard(shardText, shard, error)) return Refuse(error);
    if (settings.EngineMs > 0 && !Runnable(settings.Engine))
      return Refuse("the engine '" + settings.Engine + "' cannot be run");
    std::vector<review::TReviewGame> games;
    if (!review::ReadGameInputs(inputs, lists, games, error)) return Refuse(error);
    result.Settings = settings;
    result.Shard = shard;
    result.TotalGames = int(games.size());
    result.List = review::ListDigest(games);
    std::vector<review::TReviewGame> mine;
    for (const review::TReviewGame& g : games)
      if (review::InShard(g.Index, shard)) mine.push_back(g);
    review::TProgress progress;
    progress.Lines = progressLines;
    progress.Bar = !progressLines && isatty(2);
    const std::string self = SelfPath();
    if (self.empty()) return Refuse("cannot find this program to start its worker processes");
    if (!review::ReviewGames(settings, mine, jobs, self, progress, result.Games, error)) {
      std::fprintf(stderr, "kavrin-review: %s\n", review::Printable(error).c_str());
      return 1;
    }
  }
  if (!outPath.empty() && !WriteFile(outPath, review::ResultJson(result, false)))
    return Refuse("cannot write " + outPath);
  if (!sgfPath.empty() && !WriteFile(sgfPath, review::ResultSgf(result))) return Refuse("cannot write " + sgfPath);
  const std::string text = json ? review::ResultJson(result, false) : review::ResultTable(result);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
