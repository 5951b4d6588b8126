/*
 * Runs a command as a child process and trades text lines with it over two pipes. Start sets the
 * pid and both descriptors; Send writes until the whole line is out, and ReadLine gathers bytes in
 * Pending until they hold a newline. Stop, Kill and ExitState collect the exit status through
 * Reap, which also resets the pid and the descriptors, so that later calls find no child to act
 * on.
 */
#include "brain_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
}  // namespace

TBrainProcess::~TBrainProcess() { Kill(); }

bool TBrainProcess::Start(const std::string& command, bool keepStderr) {
  int in[2], out[2];
  // Close-on-exec keeps these ends out of other children; the dup2 copies on 0 and 1 lose the flag
  // and survive the exec.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    if (!keepStderr) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
    }
    const std::string shellLine = "exec " + command;
    execl("/bin/sh", "sh", "-c", shellLine.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // The parent must drop the child's ends: while it held out[1] itself, read would never see the
  // end of the output.
  close(in[0]);
  close(out[1]);
  Pid = pid;
  ToBrain = in[1];
  FromBrain = out[0];
  Pending.clear();
  return true;
}

bool TBrainProcess::Send(const std::string& line) {
  if (ToBrain < 0) return false;
  const std::string data = line + "\r\n";
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(ToBrain, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

TBrainProcess::TRead TBrainProcess::ReadLine(double timeoutMs, std::string& line) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    // Buffered lines go out first, even when the time is up or the pipe is closed.
    const size_t end = Pending.find('\n');
    if (end != std::string::npos) {
      line = Pending.substr(0, end);
      Pending.erase(0, end + 1);
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      return TRead::Line;
    }
    if (FromBrain < 0) return TRead::Closed;
    const double left = timeoutMs - MsSince(start);
    if (left <= 0) return TRead::Timeout;
    pollfd p{FromBrain, POLLIN, 0};
    // Rounds up: with 0.4 ms left, int(left) would be 0 and the loop would spin without sleeping.
    const int ready = poll(&p, 1, int(left) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    char buffer[4096];
    const ssize_t n = read(FromBrain, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of output or an error. Pid stays set, so ExitState can still tell how the brain ended.
    if (n <= 0) {
      close(FromBrain);
      FromBrain = -1;
      continue;
    }
    Pending.append(buffer, size_t(n));
  }
}

long TBrainProcess::PeakRssKb() const {
  if (Pid <= 0) return 0;
  std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

std::string TBrainProcess::Reap(bool wait) {
  if (Pid <= 0) return "";
  int status = 0;
  const pid_t r = waitpid(Pid, &status, wait ? 0 : WNOHANG);
  // With WNOHANG, 0 means the child is still running; the empty text tells Stop to keep polling.
  if (r == 0) return "";
  std::string state = "gone";
  if (r == Pid) {
    if (WIFEXITED(status)) state = "exit " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) state = "signal " + std::to_string(WTERMSIG(status));
  }
  // The kernel may reuse a reaped pid, so it must not be signalled again.
  Pid = -1;
  for (int* fd : {&ToBrain, &FromBrain})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  return state;
}

std::string TBrainProcess::ExitState() { return Reap(false); }

std::string TBrainProcess::Stop(double timeoutMs) {
  if (Pid <= 0) return "";
  Send("END");
  const Clock::time_point start = Clock::now();
  while (MsSince(start) < timeoutMs) {
    const std::string state = Reap(false);
    if (!state.empty()) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Kill();
  return "killed: no exit after END";
}

void TBrainProcess::Kill() {
  if (Pid <= 0) return;
  kill(Pid, SIGKILL);
  Reap(true);
}
