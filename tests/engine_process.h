#pragma once
// The built engine as a child process, the way a game manager runs it, for
// whole-process protocol tests: the tools' TBrainProcess with its standard
// error kept for reading, and the tests' defaults. Every read has a time-out,
// so an engine that hangs fails the test instead of stalling it.
//
// KAVRIN_ENGINE_CMD, when set, replaces the default engine with a command of
// blank-separated words, e.g. "wine /path/pbrain-kavrin.exe", so the same
// sessions run against the Windows build.

#include <signal.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "brain_process.h"

class TEngineProcess : public kavrin::manager::TBrainProcess {
 public:
  static constexpr int DefaultTimeoutMs = 20000;

  explicit TEngineProcess(const std::string& path = KAVRIN_ENGINE_PATH) {
    signal(SIGPIPE, SIG_IGN);  // a test writing to an engine that has gone must not die
    Start(Command(path), EStderr::Capture);
  }

  // The words run for the engine at path: KAVRIN_ENGINE_CMD's in place of
  // the default engine, else the path alone.
  static std::vector<std::string> Command(const std::string& path) {
    const char* command = std::getenv("KAVRIN_ENGINE_CMD");
    if (command != nullptr && *command != '\0' && path == KAVRIN_ENGINE_PATH) return SplitWords(command);
    return {path};
  }

  using kavrin::manager::TBrainProcess::ReadRawLine;
  // The next output line with its line end ("OK\r\n"), or nothing when no
  // complete line came within the time-out or the output ended. A last
  // unfinished piece is left in Rest().
  std::optional<std::string> ReadRawLine(int timeoutMs = DefaultTimeoutMs) {
    std::string line;
    if (ReadRawLine(double(timeoutMs), line) != kavrin::manager::TBrainProcess::TRead::Line) return std::nullopt;
    return line;
  }

  // The next line that is not a "MESSAGE " line, with its line end.
  std::optional<std::string> ReadReplyLine(int timeoutMs = DefaultTimeoutMs) {
    for (;;) {
      std::optional<std::string> line = ReadRawLine(timeoutMs);
      if (!line || line->rfind("MESSAGE ", 0) != 0) return line;
    }
  }

  using kavrin::manager::TBrainProcess::WaitOutputClosed;
  bool WaitOutputClosed() { return WaitOutputClosed(DefaultTimeoutMs); }

  // Waits for the process to end; its exit code, or -1 when it did not end in
  // time (it is killed then) or ended by a signal.
  int WaitExit(int timeoutMs = DefaultTimeoutMs) {
    if (!Running()) return ExitCode();
    if (WaitForExit(timeoutMs).empty()) {
      Kill();
      return -1;
    }
    return ExitCode();
  }

  // Everything the engine wrote to standard error (read after it has ended).
  std::string ReadStderr(int timeoutMs = 2000) { return CapturedStderr(timeoutMs); }
};

// ---- Expectations shared by the protocol tests ----

inline const std::string AboutLine =
    "name=\"Kavrin\", author=\"Tobin Ashgrove\", version=\"3.2\", country=\"Veldoria\"\r\n";

// A move line "x,y\r\n" with x and y in 0..19; gives the cell.
inline bool ParseMoveLine(const std::string& raw, int& x, int& y) {
  if (raw.size() < 5 || raw.compare(raw.size() - 2, 2, "\r\n") != 0) return false;
  const std::string body = raw.substr(0, raw.size() - 2);
  const size_t comma = body.find(',');
  if (comma == std::string::npos || comma == 0 || comma + 1 == body.size() || comma > 2 || body.size() - comma > 3)
    return false;
  for (size_t i = 0; i < body.size(); ++i)
    if (i != comma && (body[i] < '0' || body[i] > '9')) return false;
  x = std::stoi(body.substr(0, comma));
  y = std::stoi(body.substr(comma + 1));
  return x < 20 && y < 20;
}

inline bool IsMoveLine(const std::string& raw) {
  int x, y;
  return ParseMoveLine(raw, x, y);
}
