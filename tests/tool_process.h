#pragma once
// The tools built beside the engine (build/tools/...), and kavrin-match run
// as a whole process with its output and exit code, for the tests that
// start them.
#include <sys/wait.h>

#include <cstdio>
#include <string>

// The path of a tool of this build: "kavrin-match", "kavrin-fake-brain"...
inline std::string Tool(const std::string& name) {
  const std::string engine = KAVRIN_ENGINE_PATH;
  return engine.substr(0, engine.rfind('/') + 1) + "tools/" + name;
}

// Runs a shell command and reads its standard output whole; gives the
// status pclose gives, or -1 when the command could not be started.
inline int ReadCommand(const std::string& command, std::string& out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  return pclose(pipe);
}

struct TMatchRun {
  int ExitCode = -1;
  std::string Output;   // standard output and standard error, as one
  std::string Summary;  // from its SUMMARY line on, or empty
};

// kavrin-match with the options (words as a shell reads them).
inline TMatchRun RunMatchTool(const std::string& options) {
  TMatchRun run;
  const int status = ReadCommand(Tool("kavrin-match") + " " + options + " 2>&1", run.Output);
  if (status == -1) return run;
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const size_t at = run.Output.find("SUMMARY ");
  if (at != std::string::npos) run.Summary = run.Output.substr(at);
  return run;
}
