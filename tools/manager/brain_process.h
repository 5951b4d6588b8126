#pragma once
#include <string>
#include <sys/types.h>

// One brain as a child process: its standard input and output are pipes of
// the runner, its standard error goes nowhere unless asked for. Lines are
// read with a deadline, so a silent brain cannot stall the match.
class TBrainProcess {
 public:
  enum class TRead { Line, Timeout, Closed };

  TBrainProcess() = default;
  TBrainProcess(const TBrainProcess&) = delete;
  TBrainProcess& operator=(const TBrainProcess&) = delete;
  ~TBrainProcess();

  // Runs the command through /bin/sh (exec'd, so the pid is the brain's).
  bool Start(const std::string& command, bool keepStderr);
  bool Running() const { return Pid > 0; }
  pid_t ProcessId() const { return Pid; }

  // Writes one line ending in CR LF; false when the brain no longer reads.
  bool Send(const std::string& line);
  // The next line without its line ending, waiting at most timeoutMs.
  TRead ReadLine(double timeoutMs, std::string& line);

  // Peak resident set (VmHWM) in kB as the kernel reports it; 0 if unknown.
  long PeakRssKb() const;

  // Sends END and waits up to timeoutMs for the exit; kills the brain when
  // it does not go. The text describes how it ended ("exit 0", "signal 9").
  std::string Stop(double timeoutMs);
  // Kills the brain at once and reaps it.
  void Kill();
  // How the brain ended, when it has already exited; empty while it runs.
  std::string ExitState();

 private:
  std::string Reap(bool wait);

  pid_t Pid = -1;
  int ToBrain = -1;
  int FromBrain = -1;
  std::string Pending;  // bytes read past the last complete line
};
