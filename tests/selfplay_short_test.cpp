// A few short self-play games through the match runner: every move legal, no
// crash, no hang, no answer later than the turn limit plus the runner's
// tolerance, and a clean exit of every engine process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/engine_setup.h"
#include "tests/tool_process.h"

namespace {

TEST(SelfPlay, ShortGamesThroughTheMatchRunnerHaveNoFaults) {
  ASSERT_EQ(access(Tool("kavrin-match").c_str(), X_OK), 0) << "build kavrin-match first: " << Tool("kavrin-match");
  const std::string options =
      SanitizedBuild ? "--games 2 --turn-ms 600 --max-stones 40" : "--games 4 --jobs 2 --turn-ms 200";
  const TMatchRun run =
      RunMatchTool(options + " --openings " KAVRIN_SOURCE_DIR "/tools/openings_20.txt --first-opening 3 --quiet");
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  ASSERT_FALSE(run.Summary.empty()) << run.Output;
  const std::string& line = run.Summary;
  for (const char* fault : {"illegal=0 ", "timeout=0 ", "crash=0 ", "hang=0 ", "protocol=0 ", "end=0 "})
    EXPECT_NE(line.find(fault), std::string::npos) << fault << " in " << line;
}

}  // namespace
