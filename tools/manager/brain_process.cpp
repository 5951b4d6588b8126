#include "brain_process.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "text.h"

extern char** environ;

namespace kavrin::manager {

namespace {
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The process groups of the brains running in this program, for ending them
// all from a signal handler: plain atomics in a fixed table, no allocation
// and no lock. A runner has a few brains at once; a brain beyond the table
// is still ended by its own object, only not by KillAllGroups.
constexpr int GroupSlots = 1024;
std::atomic<pid_t> RunningGroups[GroupSlots];

void RegisterGroup(pid_t group) {
  for (std::atomic<pid_t>& slot : RunningGroups) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, group)) return;
  }
}

void UnregisterGroup(pid_t group) {
  for (std::atomic<pid_t>& slot : RunningGroups) {
    pid_t mine = group;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

// Whether any process of the group is left (a zombie not yet reaped counts).
bool GroupAlive(pid_t group) { return kill(-group, 0) == 0 || errno == EPERM; }

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}
}  // namespace

TBrainProcess::~TBrainProcess() {
  Kill();
  CloseAll();
}

std::vector<std::string> TBrainProcess::SplitWords(const std::string& command) {
  std::vector<std::string> words;
  std::istringstream split(command);
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

std::string TBrainProcess::CannotRun(const std::string& command) {
  const std::vector<std::string> words = SplitWords(command);
  size_t first = 0;
  while (first < words.size() && words[first].find('=') != std::string::npos) ++first;
  if (first == words.size()) return "no brain command given";
  const std::string& program = words[first];
  // Quoting or other shell syntax: the shell reads it, and says so itself.
  if (program.find_first_of("'\"\\$`;&|<>(){}*?[~") != std::string::npos) return "";
  if (program.find('/') != std::string::npos)
    return IsExecutableFile(program) ? "" : "brain not found: " + program;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (IsExecutableFile((dir.empty() ? "." : dir) + "/" + program)) return "";
  return "brain not found: " + program;
}

bool TBrainProcess::Start(const std::string& command, bool keepStderr) {
  return Start({"/bin/sh", "-c", "exec " + command}, keepStderr ? EStderr::Inherit : EStderr::Discard);
}

bool TBrainProcess::Start(const std::vector<std::string>& words, EStderr stderrMode) {
  if (words.empty()) return false;
  Kill();
  CloseAll();
  Pending.clear();
  SkippingLine = false;
  ErrText.clear();
  LastExitCode = -1;

  // Close-on-exec on every end: the child's copies on 0, 1 and 2 are made by
  // dup2, which clears the flag on the copy only. posix_spawn rather than
  // fork: the runners start brains from several threads, and a forked child
  // of a threaded process must not allocate before exec.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  const bool capture = stderrMode == EStderr::Capture;
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || (capture && pipe2(err, O_CLOEXEC) != 0)) {
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) CloseFd(*fd);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (capture) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (stderrMode == EStderr::Discard) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = words;
  std::vector<char*> argv;
  for (std::string& word : args) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A process group of its own, led by the brain.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  for (int* fd : {&in[0], &out[1], &err[1]}) CloseFd(*fd);
  ToBrain = in[1];
  FromBrain = out[0];
  ErrFromBrain = err[0];
  if (rc != 0) {
    CloseAll();
    return false;
  }
  Pid = pid;
  Group = pid;
  RegisterGroup(Group);
  return true;
}

bool TBrainProcess::Send(const std::string& line) { return SendBytes(line + "\r\n"); }

bool TBrainProcess::SendBytes(const std::string& bytes) {
  if (ToBrain < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(ToBrain, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

void TBrainProcess::CloseInput() { CloseFd(ToBrain); }

void TBrainProcess::CloseOutput() { CloseFd(FromBrain); }

void TBrainProcess::CloseAll() {
  CloseFd(ToBrain);
  CloseFd(FromBrain);
  CloseFd(ErrFromBrain);
}

bool TBrainProcess::Fill(double timeoutMs) {
  pollfd p[2];
  int* fds[2];
  int count = 0;
  for (int* fd : {&FromBrain, &ErrFromBrain})
    if (*fd >= 0) {
      p[count] = {*fd, POLLIN, 0};
      fds[count++] = fd;
    }
  if (count == 0 || timeoutMs <= 0) return false;
  const int ready = poll(p, nfds_t(count), int(timeoutMs) + 1);
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return false;
  for (int i = 0; i < count; ++i) {
    if (p[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t n = read(*fds[i], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) CloseFd(*fds[i]);  // the end of the stream, or a broken one
    else if (fds[i] == &FromBrain) Pending.append(buffer, size_t(n));
    else if (ErrText.size() < MaxCapturedStderr) ErrText.append(buffer, size_t(n));
  }
  return true;
}

TBrainProcess::TRead TBrainProcess::ReadRawLine(double timeoutMs, std::string& line) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    size_t end = Pending.find('\n');
    if (SkippingLine) {
      // The rest of a line that was too long: dropped up to its end.
      Pending.erase(0, end == std::string::npos ? Pending.size() : end + 1);
      SkippingLine = end == std::string::npos;
      end = Pending.find('\n');
    }
    if (end != std::string::npos) {
      line = Pending.substr(0, end + 1);
      Pending.erase(0, end + 1);
      return TRead::Line;
    }
    // Only a line without its end is waiting here, so this bounds what is
    // held of the brain's output.
    if (Pending.size() > MaxLineBytes) {
      Pending.clear();
      SkippingLine = true;
      return TRead::TooLong;
    }
    if (FromBrain < 0) return TRead::Closed;
    const double left = timeoutMs - MsSince(start);
    if (left <= 0) return TRead::Timeout;
    Fill(left);
  }
}

TBrainProcess::TRead TBrainProcess::ReadLine(double timeoutMs, std::string& line) {
  const TRead got = ReadRawLine(timeoutMs, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  line = ValidUtf8(line);
  return got;
}

bool TBrainProcess::WaitOutputClosed(double timeoutMs) {
  const Clock::time_point start = Clock::now();
  while (FromBrain >= 0) {
    const double left = timeoutMs - MsSince(start);
    if (left <= 0) return false;
    Fill(left);
  }
  return true;
}

std::string TBrainProcess::CapturedStderr(double timeoutMs) {
  const Clock::time_point start = Clock::now();
  while (ErrFromBrain >= 0) {
    const double left = timeoutMs - MsSince(start);
    if (left <= 0 || !Fill(left)) break;
  }
  return ErrText;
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

// The reading ends stay open: what the brain wrote before it ended can still
// be read. The next Start, or the destructor, closes them.
std::string TBrainProcess::Reap(bool wait) {
  if (Pid <= 0) return "";
  int status = 0;
  const pid_t r = waitpid(Pid, &status, wait ? 0 : WNOHANG);
  if (r == 0) return "";
  std::string state = "gone";
  LastExitCode = -1;
  if (r == Pid) {
    if (WIFEXITED(status)) {
      LastExitCode = WEXITSTATUS(status);
      state = "exit " + std::to_string(LastExitCode);
    } else if (WIFSIGNALED(status)) {
      state = "signal " + std::to_string(WTERMSIG(status));
    }
  }
  Pid = -1;
  CloseFd(ToBrain);
  return state;
}

std::string TBrainProcess::ExitState() { return Reap(false); }

std::string TBrainProcess::WaitForExit(double timeoutMs) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    const std::string state = Reap(false);
    if (!state.empty() || Pid <= 0) return state;
    if (MsSince(start) >= timeoutMs) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string TBrainProcess::Stop(double timeoutMs, double graceMs) {
  if (Pid <= 0) {
    EndGroup(graceMs);
    return "";
  }
  Send("END");
  std::string state = WaitForExit(timeoutMs);
  if (state.empty()) {
    kill(-Group, SIGTERM);
    kill(Pid, SIGTERM);
    if (WaitForExit(graceMs).empty()) Kill();
    state = "killed: no exit after END";
  }
  EndGroup(graceMs);
  return state;
}

void TBrainProcess::EndGroup(double graceMs) {
  if (Group <= 0) return;
  if (GroupAlive(Group)) {
    kill(-Group, SIGTERM);
    const Clock::time_point start = Clock::now();
    while (GroupAlive(Group) && MsSince(start) < graceMs) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (GroupAlive(Group)) kill(-Group, SIGKILL);
  }
  ForgetGroup();
}

void TBrainProcess::ForgetGroup() {
  if (Group > 0) UnregisterGroup(Group);
  Group = -1;
}

void TBrainProcess::Kill() {
  // The group first, while the brain's own process id still holds it.
  if (Group > 0) kill(-Group, SIGKILL);
  ForgetGroup();
  if (Pid <= 0) return;
  kill(Pid, SIGKILL);
  Reap(true);
}

void TBrainProcess::KillAllGroups() {
  for (std::atomic<pid_t>& slot : RunningGroups) {
    const pid_t group = slot.load();
    if (group > 0) kill(-group, SIGKILL);
  }
}

}  // namespace kavrin::manager
