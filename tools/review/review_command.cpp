// One run of kavrin-review once its command line is read: the games read
// and reviewed, or shard results merged, and the outputs written. The main
// only declares the options and calls this.

#include "review_command.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "review_text.h"

namespace kavrin::review {

namespace {

// A shard result of a long review is large, but not this large.
constexpr std::uintmax_t MaxResultBytes = 256u << 20;

// Whether the first word of the command names a program that can be run.
bool Runnable(const std::string& command) {
  std::istringstream words(command);
  std::string program;
  if (!(words >> program)) return false;
  // A name with a slash is a path and is checked as it stands; PATH is searched for bare names
  // alone.
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  // Without PATH there are no folders to search, so a bare name counts as not runnable.
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  // The flush pushes buffered bytes out here, so that a full disk gives false; in the destructor
  // the error would be lost.
  return file && (file << text) && file.flush();
}

bool ReadResultFile(const std::string& path, TReviewResult& result, std::string& error) {
  std::error_code ec;
  // With ec a missing path gives false instead of an exception; a folder is turned away too.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "there is no result file " + path;
    return false;
  }
  // Checked before reading, since the whole file is then held in memory.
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
  if (!ReadResultJson(text, result, why)) {
    // The path goes in front because a merge reads several files and the parser's sentence does
    // not know which one it had.
    error = path + ": " + why;
    return false;
  }
  return true;
}

// Sets the message and returns exit code 2, so that a caller can refuse in one return statement.
int Refuse(const std::string& sentence, std::string& err) {
  err = "kavrin-review: " + Printable(sentence) + "\n";
  return 2;
}

// The games of the shard reviewed: the result of this run.
int ReviewRun(const TReviewCommand& c, const std::string& workerPath, bool terminal, TReviewResult& result,
              std::string& err) {
  std::string error;
  // Stays 1/1 without --shard; index % 1 is 0, so InShard then keeps every game.
  TShard shard;
  if (!c.Shard.empty() && !ParseShard(c.Shard, shard, error)) return Refuse(error, err);
  // Checked before the games are read, so a mistyped engine command fails at once. With EngineMs 0
  // the engine is not run and its command may be anything.
  if (c.Settings.EngineMs > 0 && !Runnable(c.Settings.Engine))
    return Refuse("the engine '" + c.Settings.Engine + "' cannot be run", err);
  std::vector<TReviewGame> games;
  if (!ReadGameInputs(c.Inputs, c.Lists, games, error)) return Refuse(error, err);
  result.Settings = c.Settings;
  result.Shard = shard;
  // The count and the digest cover the whole list, not this shard's games: shards of one list must
  // agree on them to be merged.
  result.TotalGames = int(games.size());
  result.List = ListDigest(games);
  std::vector<TReviewGame> mine;
  // Games keep their number in the whole list: shard 2/3 of 7 games takes games 1 and 4.
  for (const TReviewGame& g : games)
    if (InShard(g.Index, shard)) mine.push_back(g);
  TProgress progress;
  progress.Lines = c.ProgressLines;
  progress.Bar = !c.ProgressLines && terminal;
  if (!ReviewGames(c.Settings, mine, c.Jobs, workerPath, progress, result.Games, error)) {
    err = "kavrin-review: " + Printable(error) + "\n";
    // Code 1, not Refuse's 2: the command line and inputs were good, but the review itself failed.
    return 1;
  }
  return 0;
}

// The shard results read and merged.
int MergeRun(const TReviewCommand& c, TReviewResult& result, std::string& err) {
  // The shards come from the result files themselves, so the option is refused rather than
  // silently ignored.
  if (!c.Shard.empty()) return Refuse("--shard does not go with --merge", err);
  if (!c.Lists.empty()) return Refuse("--list does not go with --merge: name the result files", err);
  std::string error;
  std::vector<TReviewResult> shards(c.Inputs.size());
  for (size_t i = 0; i < c.Inputs.size(); ++i)
    if (!ReadResultFile(c.Inputs[i], shards[i], error)) return Refuse(error, err);
  if (!MergeResults(shards, result, error)) return Refuse(error, err);
  return 0;
}

}  // namespace

int RunReviewCommand(const TReviewCommand& c, const std::string& workerPath, bool terminal, std::string& out,
                     std::string& err) {
  TReviewResult result;
  // Both ways fill the same result, so the output code below does not depend on whether it was
  // merged.
  const int code = c.Merge ? MergeRun(c, result, err) : ReviewRun(c, workerPath, terminal, result, err);
  if (code != 0) return code;
  // Files are written before out is set: when one fails, the caller gets the error and no result
  // text. A JSON file already written stays when the SGF file then fails.
  if (!c.OutPath.empty() && !WriteFile(c.OutPath, ResultJson(result, false)))
    return Refuse("cannot write " + c.OutPath, err);
  if (!c.SgfPath.empty() && !WriteFile(c.SgfPath, ResultSgf(result))) return Refuse("cannot write " + c.SgfPath, err);
  out = c.Json ? ResultJson(result, false) : ResultTable(result);
  return 0;
}

}  // namespace kavrin::review
