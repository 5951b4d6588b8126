#pragma once
// kavrin-review's command line as one record, and the run it asks for.
#include <string>
#include <vector>

#include "review.h"

namespace kavrin::review {

struct TReviewCommand {
  TReviewSettings Settings;
  std::vector<std::string> Inputs;  // games, or with Merge the result files
  std::vector<std::string> Lists;   // --list files
  std::string Shard;                // "K/N", empty for the whole list
  std::string OutPath, SgfPath;     // --out and --sgf, empty when not asked for
  int Jobs = 1;
  bool Json = false, Merge = false, ProgressLines = false;
};

// Reviews the games (worker processes run workerPath; a progress bar when
// terminal is true and no progress lines are asked for) or merges the
// results, writes the files asked for and puts what goes to standard output
// in out. The exit code: 0; 2 with one sentence in err for bad input; 1 with
// the reason in err when the review could not be done.
int RunReviewCommand(const TReviewCommand& command, const std::string& workerPath, bool terminal,
                     std::string& out, std::string& err);

}  // namespace kavrin::review
