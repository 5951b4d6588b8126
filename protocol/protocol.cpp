#include "protocol/protocol.h"

#include <csignal>

#include "protocol/dispatcher.h"
#include "protocol/engine_thread.h"
#include "protocol/line_reader.h"

void ProtocolStartup() {
  set_binary_console();
#ifndef _WIN32
  // A manager that has gone away makes writes fail instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  start_engine_thread();
  static TLineReader reader(0);
  run_command_loop(reader);
}
