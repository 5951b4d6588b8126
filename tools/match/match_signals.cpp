/*
 * Installs one handler for SIGINT and SIGTERM, which share a flag: the first signal raises it and
 * is remembered, the next one ends the process.
 */
#include "match_signals.h"

#include <csignal>
#include <unistd.h>

#include "brain_process.h"

namespace kavrin::match {

namespace {

std::atomic<bool> Asked{false};
std::atomic<int> Signal{0};

// Only what is safe in a signal handler: atomics, write, kill and _exit.
void OnStopSignal(int signal) {
  // exchange returns the old value, so just one signal can find false, even when two arrive
  // together.
  if (Asked.exchange(true)) {
    manager::TBrainProcess::KillAllGroups();
    // _exit runs no exit handlers and flushes no stdio buffers, which a signal handler must not
    // do.
    _exit(128 + signal);
  }
  Signal = signal;
  static const char Note[] =
      "kavrin-match: stopping: no new game starts and the games in progress are cut; the finished ones are "
      "written. Once more to end at once.\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, Note, sizeof Note - 1);
}

}  // namespace

void CatchStopSignals() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

const std::atomic<bool>& StopAsked() { return Asked; }

int StopSignal() { return Signal; }

}  // namespace kavrin::match
