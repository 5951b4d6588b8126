#pragma once
// Runs the built engine as a child process behind three pipes, the way a game
// manager does, for whole-process protocol tests. Every read has a time-out,
// so an engine that hangs fails the test instead of stalling it.
//
// KAVRIN_ENGINE_CMD, when set, replaces the default engine with a command of
// blank-separated words, e.g. "wine /path/pbrain-kavrin.exe", so the same
// sessions run against the Windows build.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

class TEngineProcess {
 public:
  static constexpr int DefaultTimeoutMs = 20000;

  explicit TEngineProcess(const char* path = KAVRIN_ENGINE_PATH) {
    signal(SIGPIPE, SIG_IGN);  // a test writing to an engine that has gone must not die
    int in[2], out[2], err[2];
    // Close-on-exec: the engine inherits only its own three ends, not those of
    // other engines a test may run at the same time.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> words{path};
    const char* command = std::getenv("KAVRIN_ENGINE_CMD");
    if (command != nullptr && *command != '\0' && std::strcmp(path, KAVRIN_ENGINE_PATH) == 0) {
      words.clear();
      std::istringstream split(command);
      for (std::string word; split >> word;) words.push_back(word);
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&Pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    InFd = in[1];
    OutFd = out[0];
    ErrFd = err[0];
    if (rc != 0) Pid = -1;
  }

  ~TEngineProcess() {
    CloseInput();
    if (Pid > 0 && !Exited) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (OutFd >= 0) close(OutFd);
    if (ErrFd >= 0) close(ErrFd);
  }

  TEngineProcess(const TEngineProcess&) = delete;
  TEngineProcess& operator=(const TEngineProcess&) = delete;

  bool Running() const { return Pid > 0; }

  // Writes the bytes exactly as given (the caller chooses the line ends).
  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(InFd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }

  // One command line ended with CR LF, the manager's usual line end.
  bool SendLine(const std::string& line) { return Send(line + "\r\n"); }

  // Closes the engine's standard input.
  void CloseInput() {
    if (InFd >= 0) close(InFd);
    InFd = -1;
  }

  // Closes the reading end of the engine's standard output: its writes fail.
  void CloseOutput() {
    if (OutFd >= 0) close(OutFd);
    OutFd = -1;
    OutClosed = true;
  }

  // The next output line with its line end ("OK\r\n"), or nothing when no
  // complete line came within the time-out or the output ended. A last
  // unfinished piece is returned by ReadRest.
  std::optional<std::string> ReadRawLine(int timeoutMs = DefaultTimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const size_t end = Pending.find('\n');
      if (end != std::string::npos) {
        std::string line = Pending.substr(0, end + 1);
        Pending.erase(0, end + 1);
        return line;
      }
      if (OutClosed || !Fill(OutFd, Pending, deadline, OutClosed)) return std::nullopt;
    }
  }

  // The next line that is not a "MESSAGE " line, with its line end.
  std::optional<std::string> ReadReplyLine(int timeoutMs = DefaultTimeoutMs) {
    for (;;) {
      std::optional<std::string> line = ReadRawLine(timeoutMs);
      if (!line || line->rfind("MESSAGE ", 0) != 0) return line;
    }
  }

  // Waits until standard output closes; true when it did within the time-out.
  // Whatever came after the last complete line is left in Rest().
  bool WaitOutputClosed(int timeoutMs = DefaultTimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!OutClosed)
      if (!Fill(OutFd, Pending, deadline, OutClosed)) return OutClosed;
    return true;
  }
  const std::string& Rest() const { return Pending; }

  // Waits for the process to end; its exit code, or -1 when it did not end in
  // time (it is killed then) or ended by a signal.
  int WaitExit(int timeoutMs = DefaultTimeoutMs) {
    if (Pid <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
      const pid_t r = waitpid(Pid, &status, WNOHANG);
      if (r == Pid) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(Pid, SIGKILL);
        waitpid(Pid, &status, 0);
        Exited = true;
        return -1;
      }
      usleep(2000);
    }
    Exited = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Everything the engine wrote to standard error (read after it has ended).
  std::string ReadStderr(int timeoutMs = 2000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ErrClosed)
      if (!Fill(ErrFd, ErrText, deadline, ErrClosed)) break;
    return ErrText;
  }

 private:
  // Appends what the descriptor has; false on time-out or when it closed.
  static bool Fill(int fd, std::string& into, std::chrono::steady_clock::time_point deadline, bool& closed) {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, int(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        closed = true;
        return false;
      }
      into.append(buffer, size_t(n));
      return true;
    }
  }

  pid_t Pid = -1;
  bool Exited = false;
  int InFd = -1, OutFd = -1, ErrFd = -1;
  std::string Pending;
  bool OutClosed = false;
  std::string ErrText;
  bool ErrClosed = false;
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
