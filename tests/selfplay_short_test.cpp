// A few short self-play games through the match runner: every move legal, no
// crash, no hang, no answer later than the turn limit plus the runner's
// tolerance, and a clean exit of every engine process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/engine_setup.h"

namespace {

std::string SiblingTool(const std::string& engine, const std::string& name) {
  const size_t slash = engine.rfind('/');
  return (slash == std::string::npos ? std::string(".") : engine.substr(0, slash)) + "/tools/" + name;
}

TEST(SelfPlay, ShortGamesThroughTheMatchRunnerHaveNoFaults) {
  const std::string runner = SiblingTool(KAVRIN_ENGINE_PATH, "kavrin-match");
  ASSERT_EQ(access(runner.c_str(), X_OK), 0) << "build kavrin-match first: " << runner;
  const std::string options =
      SanitizedBuild ? " --games 2 --turn-ms 600 --max-stones 40" : " --games 4 --jobs 2 --turn-ms 200";
  const std::string command = runner + options + " --openings " KAVRIN_SOURCE_DIR "/tools/openings_20.txt" +
                              " --first-opening 3 --quiet 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  const size_t summary = output.find("SUMMARY ");
  ASSERT_NE(summary, std::string::npos) << output;
  const std::string line = output.substr(summary);
  for (const char* fault : {"illegal=0 ", "timeout=0 ", "crash=0 ", "hang=0 ", "protocol=0 ", "end=0 "})
    EXPECT_NE(line.find(fault), std::string::npos) << fault << " in " << line;
}

}  // namespace
