#include "protocol/dispatcher.h"

#include <cstdlib>

#include "HighPerformance/console.h"
#include "brain/brain.h"
#include "protocol/engine_thread.h"
#include "protocol/parse.h"
#include "protocol/settings.h"

std::string command_line;

namespace {
TLineReader* input = nullptr;

// END, and the end of the input: the move in progress is written first.
[[noreturn]] void finish() {
  wait_idle();
  end_game();
  // Every line is already written; the engine thread waits on its event for
  // ever, so the process ends without running destructors under its feet.
  std::_Exit(0);
}

bool is_done_line(const std::string& line) {
  std::string rest;
  return line.size() == 4 && match_command("done", line, rest);
}

void on_info(const std::string& params) { apply_info(params); }

void on_start(const std::string& params) {
  int32_t size = 0;
  if (!parse_integer(params, size)) {
    // Not a size at all: the stored size stays and no game starts.
    wait_idle();
    write_line("ERROR size of the board");
    return;
  }
  board_width = board_height = size;
  command_start();
  start_game(board_width, board_height);
}

void on_rectstart(const std::string& params) {
  if (!parse_xy(params, board_width, board_height)) {
    write_line("ERROR bad RECTSTART parameters");
    return;
  }
  command_start();
  start_game(board_width, board_height);
}

void on_restart(const std::string&) {
  command_start();
  restart_game();
}

// Parses the cell of TURN and PLAY; writes the error line when it cannot be played.
bool read_free_cell(const std::string& params, int32_t& x, int32_t& y) {
  if (!parse_board_xy(params, x, y)) {
    write_line("ERROR bad coordinates");
    return false;
  }
  if (!cell_is_empty(x, y)) {
    write_format("ERROR cell %d,%d is occupied", x, y);
    return false;
  }
  return true;
}

void on_turn(const std::string& params) {
  command_start();
  int32_t x, y;
  if (!read_free_cell(params, x, y)) return;
  put_opponent_stone(x, y);
  hand_off();
}

void on_play(const std::string& params) {
  command_start();
  int32_t x, y;
  if (!read_free_cell(params, x, y)) return;
  own_move_reply(x, y);
}

void on_begin(const std::string&) {
  command_start();
  hand_off();
}

void on_about(const std::string&) { write_format("%s", about_text.c_str()); }

void on_end(const std::string&) { finish(); }

void on_board(const std::string&) {
  command_start();
  begin_board_setup();
  for (;;) {
    if (!input->ReadLine(command_line)) finish();
    int32_t x, y, who;
    parse_xy_who(command_line, x, y, who);
    if (who == 1 || who == 2) {
      if (!cell_is_empty(x, y))
        write_format("ERROR cell %d,%d is occupied", x, y);
      else if (who == 1)
        put_own_stone(x, y);
      else
        put_opponent_stone(x, y);
    } else if (who == 3) {
      put_winning_stone(x, y);
    } else {
      if (!is_done_line(command_line)) write_line("ERROR x,y,who or DONE expected after BOARD");
      hand_off();
      return;
    }
  }
}

void on_takeback(const std::string& params) {
  command_start();
  int32_t x, y;
  const char* reply = "ERROR bad coordinates";
  if (parse_board_xy(params, x, y)) {
    const int result = take_back(x, y);
    if (result == 0)
      reply = "OK";
    else if (result == 1)
      reply = "UNKNOWN";
  }
  write_line(reply);
}

struct TCommand {
  const char* Keyword;
  void (*Handler)(const std::string& params);
};

// Tried in this order; the first keyword that begins the line wins.
constexpr TCommand CommandTable[] = {
    {"info", on_info},       {"start", on_start}, {"rectstart", on_rectstart}, {"restart", on_restart},
    {"turn", on_turn},       {"play", on_play},   {"begin", on_begin},         {"about", on_about},
    {"end", on_end},         {"board", on_board}, {"takeback", on_takeback},
};

void dispatch(const std::string& line) {
  std::string params;
  for (const TCommand& command : CommandTable) {
    if (match_command(command.Keyword, line, params)) {
      command.Handler(params);
      return;
    }
  }
  write_line("UNKNOWN command");
}
}  // namespace

void dispatch_line(TLineReader& reader, const std::string& line) {
  input = &reader;
  dispatch(line);
}

void run_command_loop(TLineReader& reader) {
  while (reader.ReadLine(command_line)) dispatch_line(reader, command_line);
  finish();
}
