#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace kavrin::manager {

// One brain as a child process: its standard input and output are pipes of
// the runner, its standard error goes nowhere, to the runner's own, or into a
// pipe that is kept for reading. Lines are read with a deadline, so a silent
// brain cannot stall the match, and with a bound on their length, so an
// endless one cannot fill the runner's memory. The pipes are close-on-exec,
// so a brain inherits only its own three ends, not those of other brains
// started at the same time. Each brain leads a process group of its own:
// whatever it starts (a script's children) ends with it, and a Ctrl-C at the
// terminal reaches the runner only, which then ends its brains itself.
// kavrin-match, kavrin-web and the whole-process tests all run their brains
// through this class.
class TBrainProcess {
 public:
  // TooLong: the brain wrote more than MaxLineBytes without a line end; the
  // line is dropped, up to its end whenever that comes.
  enum class TRead { Line, Timeout, Closed, TooLong };
  // The longest line read by default: far above any protocol line (a
  // principal variation of the whole board is under 3,000 bytes).
  static constexpr size_t DefaultMaxLineBytes = 64 * 1024;
  // Where the brain's standard error goes.
  enum class EStderr { Discard, Inherit, Capture };

  TBrainProcess() = default;
  TBrainProcess(const TBrainProcess&) = delete;
  TBrainProcess& operator=(const TBrainProcess&) = delete;
  ~TBrainProcess();

  // Runs the command through /bin/sh (exec'd, so the pid is the brain's);
  // standard error is discarded unless keepStderr.
  bool Start(const std::string& command, bool keepStderr);
  // Runs words[0] (looked up in PATH when it has no slash) with the other
  // words as its arguments, without a shell. False when it cannot be run.
  bool Start(const std::vector<std::string>& words, EStderr stderrMode);
  // The command split at blanks, without quoting: "wine /path/brain.exe".
  static std::vector<std::string> SplitWords(const std::string& command);
  // Why the command cannot be run: "brain not found: PATH" when its program
  // (the first word that is not a VAR=value setting) is neither an
  // executable file nor found in PATH; empty when it can be.
  static std::string CannotRun(const std::string& command);

  // The bound on a line's length; the solver's one-line answers get more.
  void SetMaxLineBytes(size_t bytes) { MaxLineBytes = bytes; }
  size_t MaxLine() const { return MaxLineBytes; }

  // True from a successful start until the exit is seen (ExitState, Stop,
  // Kill, WaitForExit).
  bool Running() const { return Pid > 0; }
  pid_t ProcessId() const { return Pid; }

  // Writes one line ending in CR LF; false when the brain no longer reads.
  bool Send(const std::string& line);
  // Writes the bytes exactly as given.
  bool SendBytes(const std::string& bytes);
  // Closes the brain's standard input: it reads the end of its input.
  void CloseInput();

  // The next line without its line ending, waiting at most timeoutMs, as
  // valid UTF-8 (ValidUtf8 in text.h): what the tools show of a brain can
  // always be written as JSON.
  TRead ReadLine(double timeoutMs, std::string& line);
  // The next line with its line ending as the brain wrote it ("OK\r\n").
  TRead ReadRawLine(double timeoutMs, std::string& line);
  // Reads until the brain's standard output closes; false when it did not
  // within timeoutMs. Whatever came after the last complete line is in Rest().
  bool WaitOutputClosed(double timeoutMs);
  const std::string& Rest() const { return Pending; }
  // Closes the reading end of the brain's standard output: its writes fail.
  void CloseOutput();

  // With EStderr::Capture: what the brain wrote to standard error, reading
  // until it closes or timeoutMs have passed.
  std::string CapturedStderr(double timeoutMs);

  // Peak resident set (VmHWM) in kB as the kernel reports it; 0 if unknown.
  long PeakRssKb() const;

  // Sends END and waits up to timeoutMs for the exit; when the brain does
  // not go, its group gets SIGTERM and, after graceMs, SIGKILL. What the
  // brain started and left behind gets the same. The text describes how it
  // ended ("exit 0", "signal 9", "killed: no exit after END").
  std::string Stop(double timeoutMs, double graceMs = 500);
  // Kills the brain and its whole group at once and reaps it.
  void Kill();
  // SIGKILL to the group of every brain still running in this program:
  // safe in a signal handler, for a runner told to end at once.
  static void KillAllGroups();
  // How the brain ended, when it has already exited; empty while it runs.
  std::string ExitState();
  // Waits up to timeoutMs for the brain to end by itself: how it ended, or
  // empty when it is still running.
  std::string WaitForExit(double timeoutMs);
  // The exit code of the brain that has ended; -1 when it ended by a signal
  // or has not been seen to end.
  int ExitCode() const { return LastExitCode; }

 private:
  std::string Reap(bool wait);
  // SIGTERM to what is left of the group, SIGKILL after graceMs.
  void EndGroup(double graceMs);
  void ForgetGroup();
  // Waits for output (and captured standard error) until the deadline and
  // appends what came; false when nothing more can come in time.
  bool Fill(double timeoutMs);
  void CloseAll();

  pid_t Pid = -1;
  pid_t Group = -1;  // the brain's process group, until it is known empty
  size_t MaxLineBytes = DefaultMaxLineBytes;
  static constexpr size_t MaxCapturedStderr = 1 << 20;
  int ToBrain = -1;
  int FromBrain = -1;
  int ErrFromBrain = -1;
  int LastExitCode = -1;
  std::string Pending;  // bytes read past the last complete line
  bool SkippingLine = false;  // in a line that was too long
  std::string ErrText;  // captured standard error
};

}  // namespace kavrin::manager
