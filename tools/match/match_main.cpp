// kavrin-match: plays games between two brains over the brain protocol, as a
// game manager does, checks every answer and prints a summary. The options
// and the match itself are in match_options.cpp and match_run.cpp, the merge
// of shards' records in match_merge.cpp.

#include <csignal>
#include <cstdio>

#include "match_merge.h"
#include "match_options.h"
#include "match_run.h"
#include "match_signals.h"

using kavrin::match::CatchStopSignals;
using kavrin::match::DefaultMatchOptions;
using kavrin::match::MergeMatch;
using kavrin::match::ReadMatchCommandLine;
using kavrin::match::RunMatch;
using kavrin::match::TMatchCommandLine;
using kavrin::match::TMatchOptions;

int main(int argc, char** argv) {
  // A brain that ends while it is being written to must not end the runner.
  std::signal(SIGPIPE, SIG_IGN);
  TMatchOptions options = DefaultMatchOptions(KAVRIN_ENGINE_PATH);
  const TMatchCommandLine commandLine = ReadMatchCommandLine(argc, argv, options);
  if (!commandLine.Play) {
    std::fputs(commandLine.Text.c_str(), commandLine.ExitCode == 0 ? stdout : stderr);
    return commandLine.ExitCode;
  }
  if (!options.MergeRecords.empty()) return MergeMatch(options);
  CatchStopSignals();
  return RunMatch(options);
}
