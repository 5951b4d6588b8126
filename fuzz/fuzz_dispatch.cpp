// Fuzz target over the whole command path: arbitrary bytes are cut into lines
// by the line reader and handled by the dispatcher, with the engine thread
// thinking for real on whatever position the lines build. The move choice is
// kept cheap by holding timeout_turn at a few milliseconds, and END (which
// ends the process) is left out. Every byte the engine writes is collected and
// must form protocol replies: whole lines ending in CR LF, each an OK, an
// ERROR or UNKNOWN line, a MESSAGE line, a move on the board or the ABOUT line.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "board/geometry.h"
#include "brain/brain.h"
#include "decision/time_budget.h"
#include "hash_table/hash_table.h"
#include "protocol/dispatcher.h"
#include "protocol/engine_thread.h"
#include "protocol/line_reader.h"
#include "protocol/parse.h"
#include "protocol/settings.h"

namespace {

constexpr int32_t TurnMs = 3;       // the engine's thinking time per turn
constexpr int MaxTurnsPerInput = 6;  // keeps one input to a few turns
int InputFd = -1;

[[noreturn]] void fail(const char* what, std::string_view line) {
  std::fprintf(stderr, "bad output (%s): \"", what);
  for (unsigned char c : line) std::fprintf(stderr, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
  std::fprintf(stderr, "\"\n");
  std::abort();
}

bool is_move(std::string_view line) {
  const size_t comma = line.find(',');
  if (comma == std::string_view::npos || comma == 0 || comma > 2 || line.size() - comma - 1 == 0 ||
      line.size() - comma - 1 > 2)
    return false;
  int x = 0, y = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (i == comma) continue;
    if (line[i] < '0' || line[i] > '9') return false;
    (i < comma ? x : y) = (i < comma ? x : y) * 10 + (line[i] - '0');
  }
  return x < 20 && y < 20;
}

void check_output(const std::string& out) {
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find("\r\n", start);
    if (end == std::string::npos) fail("unfinished line", out.substr(start));
    const std::string_view line(out.data() + start, end - start);
    start = end + 2;
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) fail("stray byte", line);
    if (line.rfind("ERROR no legal move", 0) == 0) fail("illegal engine move", line);
    const bool ok = line == "OK" || line == "UNKNOWN command" || line == "UNKNOWN" || line.rfind("ERROR ", 0) == 0 ||
                    line.rfind("MESSAGE ", 0) == 0 || line == about_text || is_move(line);
    if (!ok) fail("not a protocol reply", line);
  }
}

std::string read_output() {
  std::string out;
  lseek(STDOUT_FILENO, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = read(STDOUT_FILENO, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  return out;
}

void reset_output() {
  if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) std::abort();
}

// The manager's settings as at start-up, and an empty board.
void fresh_engine() {
  wait_idle();
  board_width = board_height = 0;
  timeout_match = 1000000000;
  max_memory = 0;
  game_type = 1;
  exact_five = continuous_game = 0;
  folder.clear();
  timeout_turn = TurnMs;
  time_left = 1000000000;
  restart_game();
}

bool starts_turn(const std::string& line) {
  std::string params;
  return match_command("turn", line, params) || match_command("begin", line, params) ||
         match_command("board", line, params);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ClockStartup();
  GeometryStartup();
  HashTableStartup();
  BoardStartup();
  BrainStartup();
  start_engine_thread();
  // The engine's standard output goes into memory, to be checked per input.
  const int outFd = memfd_create("kavrin-output", 0);
  InputFd = memfd_create("kavrin-input", 0);
  if (outFd < 0 || InputFd < 0 || dup2(outFd, STDOUT_FILENO) < 0) std::abort();
  close(outFd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fresh_engine();
  reset_output();

  // A CR and "done" at the end close a BOARD block left open by the input,
  // whose end of input would otherwise end the process.
  std::string input(reinterpret_cast<const char*>(data), size);
  input += "\rdone\r";
  if (ftruncate(InputFd, 0) != 0 || pwrite(InputFd, input.data(), input.size(), 0) != ssize_t(input.size()) ||
      lseek(InputFd, 0, SEEK_SET) != 0)
    std::abort();

  TLineReader reader(InputFd);
  int turns = 0;
  std::string params;
  while (reader.ReadLine(command_line)) {
    if (match_command("end", command_line, params)) continue;
    if (starts_turn(command_line) && ++turns > MaxTurnsPerInput) break;
    dispatch_line(reader, command_line);
    // INFO may have asked for long thinking; the next turn thinks briefly.
    if (timeout_turn > TurnMs) timeout_turn = TurnMs;
  }
  wait_idle();
  check_output(read_output());
  return 0;
}
