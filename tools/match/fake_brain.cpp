// kavrin-fake-brain: a stand-in brain for testing the match runner and the
// web board. It answers the brain protocol, plays the first empty cell after
// a pseudo-random start, and misbehaves on purpose at a chosen move when
// asked (fake-brain illegal 3), or at START (mute, closeout). "ordered"
// makes its moves known in advance. Flags add the faults of brains written
// elsewhere: text that is not UTF-8, a child process left behind.

#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
int Cells[20][20];
int Moves = 0;
std::string Fault;
int FaultAt = -1;
unsigned Seed = 12345;
bool Ordered = false;
bool Latin1 = false;  // ABOUT and MESSAGE lines in Windows-1252, not UTF-8
int FromGame = 1;     // the fault happens from this game on
int Game = 0;         // games started (START)
int Child = 0;        // the process of --grandchild, named in each move's MESSAGE

void Reply(const std::string& line) {
  std::cout << line << "\r\n" << std::flush;
}

// Writes without end: lines when lines, else bytes without a line end.
[[noreturn]] void Endless(bool lines) {
  const std::string chunk = lines ? "MESSAGE endless output\r\n" : std::string(4096, '0');
  for (;;) std::fwrite(chunk.data(), 1, chunk.size(), stdout);
}

void Answer(int turnMs) {
  ++Moves;
  if (Moves == FaultAt && Game >= FromGame) {
    if (Fault == "crash") std::abort();
    if (Fault == "silent") std::this_thread::sleep_for(std::chrono::hours(1));
    if (Fault == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(turnMs + 400));
    if (Fault == "illegal") {
      Reply("20,3");
      return;
    }
    if (Fault == "endless" || Fault == "flood") Endless(Fault == "endless");
    if (Fault == "longline") {
      Reply(std::string(2 << 20, '7'));
      return;
    }
    if (Fault == "occupied")
      for (int i = 0; i < 400; ++i)
        if (Cells[i / 20][i % 20]) {
          Reply(std::to_string(i / 20) + "," + std::to_string(i % 20));
          return;
        }
  }
  Seed = Seed * 1103515245u + 12345u;
  const int start = Ordered ? 0 : int((Seed >> 8) % 400);
  for (int k = 0; k < 400; ++k) {
    const int i = (start + k) % 400;
    if (!Cells[i / 20][i % 20]) {
      Cells[i / 20][i % 20] = 1;
      Reply(Latin1  ? "MESSAGE caf\xe9 \x93" "fake\x94 move \xff"
            : Child ? "MESSAGE fake move (child " + std::to_string(Child) + ")"
                    : "MESSAGE fake move");
      Reply(std::to_string(i / 20) + "," + std::to_string(i % 20));
      return;
    }
  }
  Reply("ERROR board full");
}

// Answers the protocol on standard input until END or the end of the input.
void ServeProtocol() {
  int turnMs = 1000;
  std::string line;
  while (std::getline(std::cin, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    int x, y, who;
    if (line.rfind("START", 0) == 0) {
      std::memset(Cells, 0, sizeof Cells);
      Moves = 0;
      ++Game;
      if (Fault == "mute" && Game >= FromGame) std::this_thread::sleep_for(std::chrono::hours(1));
      if (Fault == "closeout" && Game >= FromGame) {
        std::fclose(stdout);
        std::this_thread::sleep_for(std::chrono::hours(1));
      }
      Reply("OK");
    } else if (line == "ABOUT" && Latin1) {
      Reply("name=\"M\xfcller\x92s brain\", version=\"1.0\", author=\"J\xf6rg\"");
    } else if (line.rfind("INFO timeout_turn ", 0) == 0) {
      turnMs = std::atoi(line.c_str() + 18);
    } else if (line.rfind("INFO", 0) == 0) {
    } else if (line == "BEGIN") {
      Answer(turnMs);
    } else if (std::sscanf(line.c_str(), "TURN %d,%d", &x, &y) == 2) {
      Cells[x][y] = 2;
      Answer(turnMs);
    } else if (line == "BOARD") {
      while (std::getline(std::cin, line)) {
        if (std::sscanf(line.c_str(), "%d,%d,%d", &x, &y, &who) == 3) Cells[x][y] = who;
        else break;
      }
      Answer(turnMs);
    } else if (line == "END") {
      if (Fault != "stubborn") return;
    } else {
      Reply("UNKNOWN command");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(
      "kavrin-fake-brain: a stand-in brain for testing game managers (kavrin-match, kavrin-web).\n"
      "It answers START, INFO, BEGIN, TURN, BOARD and END, writes \"MESSAGE fake move\" before\n"
      "each move and plays the first empty cell after a pseudo-random start, the same games\n"
      "every run; other lines get \"UNKNOWN command\". Given a fault and a move number N, it\n"
      "misbehaves at its N-th move of every game.",
      "kavrin-fake-brain");
  std::string mode;
  app.add_option("mode", mode,
                 "ordered: always the first empty cell in the order 0,0 0,1 ...\n"
                 "0,19 1,0 ..., so a test knows the moves in advance. Or the\n"
                 "fault at move N: illegal (answers 20,3, off the board),\n"
                 "occupied (a taken cell), slow (answers 400 ms after the turn\n"
                 "limit), silent (never answers), crash (aborts), endless\n"
                 "(MESSAGE lines without end), flood (bytes without a line end),\n"
                 "longline (answers a line of 2 MB). Without N: mute (never\n"
                 "answers START), closeout (closes its output at START and runs on),\n"
                 "stubborn (plays, but ignores END, SIGTERM and the end of its input)")
      ->check(CLI::IsMember({"ordered", "illegal", "occupied", "slow", "silent", "crash", "endless", "flood",
                             "longline", "mute", "closeout", "stubborn"}));
  app.add_option("N", FaultAt, "the brain's move of each game, counted from 1, at which the\nfault happens")
      ->check(CLI::PositiveNumber);
  app.add_option("--from-game", FromGame, "the fault happens from this game on (counting STARTs from 1)")
      ->check(CLI::PositiveNumber);
  app.add_flag("--latin1", Latin1,
               "answers ABOUT, and writes its MESSAGE lines, in Windows-1252 with bytes that\n"
               "are not UTF-8");
  bool grandchild = false;
  app.add_flag("--grandchild", grandchild,
               "starts a child (sleep 600) that keeps its output open, as a brain's\n"
               "script does with 'sleep 600 &'");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help exits 0; a bad command line exits 2, as kavrin-match's does.
    return app.exit(error) == 0 ? 0 : 2;
  }
  Ordered = mode == "ordered";
  if (!Ordered) Fault = mode;
  const bool atStart = Ordered || mode == "mute" || mode == "closeout" || mode == "stubborn";
  if (atStart ? FaultAt >= 0 : !mode.empty() && FaultAt < 0) {
    std::fprintf(stderr, "kavrin-fake-brain: %s\n",
                 atStart ? (mode + " takes no move number").c_str() : "a fault needs the move number N");
    return 2;
  }
  if (grandchild && (Child = fork()) == 0) {
    execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (Fault == "stubborn") std::signal(SIGTERM, SIG_IGN);
  ServeProtocol();
  if (Fault == "stubborn") std::this_thread::sleep_for(std::chrono::hours(1));
  return 0;
}
