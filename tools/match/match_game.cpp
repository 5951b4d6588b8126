#include "match_game.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
using Clock = std::chrono::steady_clock;

const char* const SideNames[2] = {"A", "B"};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "x,y" with optional blanks around either number; nothing else on the line.
bool ParseMove(const std::string& line, int& x, int& y) {
  const char* p = line.c_str();
  char* end;
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return false;
  x = int(std::strtol(p, &end, 10));
  p = end;
  while (*p == ' ') ++p;
  if (*p++ != ',') return false;
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return false;
  y = int(std::strtol(p, &end, 10));
  p = end;
  while (*p == ' ') ++p;
  return *p == '\0';
}

// Kavrin's end-of-turn report claims a proven win when it starts with a
// smiley for a won position, with the statistics alone (a win reported
// again), or with a score of 500,000,000 or more.
bool ClaimsProvenWin(const std::string& text) {
  if (StartsWith(text, ":-)") || StartsWith(text, ":-]") || StartsWith(text, "AB nodes:")) return true;
  const char* p = text.c_str();
  if (*p == '-' || *p < '0' || *p > '9') return false;
  char* end;
  const long long score = std::strtoll(p, &end, 10);
  return end != p && *end == ' ' && score >= 500000000;
}

bool MakesFive(const int cells[MatchBoardSize][MatchBoardSize], int x, int y) {
  static const int Steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  const int colour = cells[x][y];
  for (const auto& s : Steps) {
    int run = 1;
    for (int sign = -1; sign <= 1; sign += 2)
      for (int k = 1;; ++k) {
        const int cx = x + sign * k * s[0], cy = y + sign * k * s[1];
        if (cx < 0 || cy < 0 || cx >= MatchBoardSize || cy >= MatchBoardSize || cells[cx][cy] != colour) break;
        ++run;
      }
    if (run >= 5) return true;
  }
  return false;
}

std::string BoardPicture(const int cells[MatchBoardSize][MatchBoardSize], int lastX, int lastY) {
  std::string text = "    ";
  char buffer[8];
  for (int x = 0; x < MatchBoardSize; ++x) {
    std::snprintf(buffer, sizeof buffer, "%3d", x);
    text += buffer;
  }
  text += "\n";
  for (int y = 0; y < MatchBoardSize; ++y) {
    std::snprintf(buffer, sizeof buffer, "%3d ", y);
    text += buffer;
    for (int x = 0; x < MatchBoardSize; ++x) {
      text += (x == lastX && y == lastY) ? " >" : "  ";
      text += ".XO"[cells[x][y]];
    }
    text += "\n";
  }
  return text;
}

}  // namespace

bool ReadOpenings(const std::string& path, std::vector<TOpening>& openings, std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream words(line);
    std::string word;
    TOpening opening;
    bool taken[MatchBoardSize][MatchBoardSize] = {};
    while (words >> word) {
      int dx, dy;
      char comma;
      std::istringstream stone(word);
      if (!(stone >> dx >> comma >> dy) || comma != ',') {
        error = path + ":" + std::to_string(number) + ": bad stone '" + word + "'";
        return false;
      }
      const int x = 10 + dx, y = 10 + dy;
      if (x < 0 || y < 0 || x >= MatchBoardSize || y >= MatchBoardSize || taken[x][y]) {
        error = path + ":" + std::to_string(number) + ": stone off the board or twice: " + word;
        return false;
      }
      taken[x][y] = true;
      opening.push_back({x, y});
    }
    if (!opening.empty()) openings.push_back(opening);
  }
  if (openings.empty()) {
    error = path + ": no openings";
    return false;
  }
  return true;
}

void TMatchWorker::Print(const std::string& text) {
  std::lock_guard<std::mutex> lock(OutputLock);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void TMatchWorker::NotePeakRss() {
  for (int b = 0; b < 2; ++b) {
    const long kb = Brains[b].PeakRssKb();
    if (kb > PeakRssKb[b]) PeakRssKb[b] = kb;
  }
}

void TMatchWorker::Fail(TGameRecord& record, int brain, const std::string& fault, const std::string& detail) {
  record.Fault = fault;
  record.FaultBrain = brain;
  record.Winner = 1 - brain;
  record.Reason = fault + " by " + SideNames[brain] + ": " + detail;
  // A brain that broke the rules may still be thinking or answer late;
  // it starts afresh for the next game.
  NotePeakRss();
  Brains[brain].Kill();
}

bool TMatchWorker::EnsureStarted(int brain, TGameRecord& record) {
  if (Brains[brain].Running()) {
    const std::string state = Brains[brain].ExitState();
    if (state.empty()) return true;
    Fail(record, brain, "crash", "ended between games (" + state + ")");
    return false;
  }
  if (!Brains[brain].Start(Settings.Commands[brain], Settings.KeepStderr)) {
    Fail(record, brain, "crash", "cannot start '" + Settings.Commands[brain] + "'");
    return false;
  }
  return true;
}

TGameRecord TMatchWorker::Play(int game, int openingIndex, const TOpening* opening, int black) {
  TGameRecord record;
  record.Game = game;
  record.Opening = openingIndex;
  record.Black = black;

  // 1. The brains: started once, or anew for every game.
  for (int b = 0; b < 2; ++b) {
    if (Settings.FreshProcess) StopBrain(b);
    if (!EnsureStarted(b, record)) return record;
  }

  // 2. A fresh game for both, with the time settings.
  for (int b = 0; b < 2; ++b) {
    TBrainProcess& brain = Brains[b];
    if (!brain.Send("START " + std::to_string(MatchBoardSize))) {
      Fail(record, b, "crash", "does not read START");
      return record;
    }
    std::string line;
    for (;;) {
      const TBrainProcess::TRead got = brain.ReadLine(Settings.StartMs, line);
      if (got == TBrainProcess::TRead::Timeout) {
        Fail(record, b, "hang", "no answer to START");
        return record;
      }
      if (got == TBrainProcess::TRead::Closed) {
        Fail(record, b, "crash", "ended before answering START (" + brain.ExitState() + ")");
        return record;
      }
      if (StartsWith(line, "MESSAGE") || StartsWith(line, "DEBUG")) continue;
      break;
    }
    if (line != "OK") {
      Fail(record, b, "protocol", "answered START with '" + line + "'");
      return record;
    }
    brain.Send("INFO timeout_turn " + std::to_string(Settings.TurnMs));
    if (Settings.MatchMs > 0) brain.Send("INFO timeout_match " + std::to_string(Settings.MatchMs));
  }

  // 3. The opening, black first.
  int cells[MatchBoardSize][MatchBoardSize] = {};
  std::vector<TMatchMove> moves;
  if (opening)
    for (const TMatchMove& m : *opening) {
      cells[m.X][m.Y] = moves.size() % 2 == 0 ? 1 : 2;
      moves.push_back(m);
    }
  auto brainOfColour = [&](int colour) { return colour == 1 ? black : 1 - black; };
  record.FirstToMove = brainOfColour(moves.size() % 2 == 0 ? 1 : 2);

  std::array<bool, 2> hadTurn{};
  std::array<double, 2> timeLeft{double(Settings.MatchMs), double(Settings.MatchMs)};
  std::array<bool, 2> claimed{};
  char buffer[160];
  if (Settings.DrawBoard) {
    std::snprintf(buffer, sizeof buffer, "game %d: %s black, %s white, opening %d (%zu stones)\n", game,
                  Settings.Names[black].c_str(), Settings.Names[1 - black].c_str(), openingIndex, moves.size());
    Print(buffer + BoardPicture(cells, -1, -1));
  }

  // 4. Turns until a five, a full board, a fault or the stone limit.
  for (;;) {
    if (moves.size() >= size_t(MatchBoardSize * MatchBoardSize)) {
      record.Reason = "full board";
      break;
    }
    if (Settings.MaxStones > 0 && int(moves.size()) >= Settings.MaxStones) {
      record.Reason = "stone limit";
      break;
    }
    const int colour = moves.size() % 2 == 0 ? 1 : 2;
    const int b = brainOfColour(colour);
    TBrainProcess& brain = Brains[b];

    // 4.1 The request: BEGIN, the whole position, or the last move.
    if (Settings.MatchMs > 0) brain.Send("INFO time_left " + std::to_string(long(timeLeft[b])));
    bool sent = true;
    if (hadTurn[b]) {
      sent = brain.Send("TURN " + std::to_string(moves.back().X) + "," + std::to_string(moves.back().Y));
    } else if (moves.empty()) {
      sent = brain.Send("BEGIN");
    } else {
      sent = brain.Send("BOARD");
      for (size_t i = 0; i < moves.size() && sent; ++i) {
        const int stoneColour = i % 2 == 0 ? 1 : 2;
        sent = brain.Send(std::to_string(moves[i].X) + "," + std::to_string(moves[i].Y) + "," +
                          (stoneColour == colour ? "1" : "2"));
      }
      sent = sent && brain.Send("DONE");
    }
    hadTurn[b] = true;
    const Clock::time_point asked = Clock::now();
    if (!sent) {
      Fail(record, b, "crash", "stopped reading (" + brain.ExitState() + ")");
      break;
    }

    // 4.2 The answer; MESSAGE and DEBUG lines are read and set aside.
    std::string line;
    bool answered = false;
    for (;;) {
      const double waited = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
      const TBrainProcess::TRead got =
          brain.ReadLine(Settings.TurnMs + Settings.HangMs - waited, line);
      if (got == TBrainProcess::TRead::Timeout) {
        Fail(record, b, "hang", "no move within " + std::to_string(Settings.TurnMs + Settings.HangMs) + " ms");
        break;
      }
      if (got == TBrainProcess::TRead::Closed) {
        NotePeakRss();
        Fail(record, b, "crash", "ended during its turn (" + brain.ExitState() + ")");
        break;
      }
      if (StartsWith(line, "DEBUG")) continue;
      if (StartsWith(line, "MESSAGE")) {
        const std::string text = line.size() > 8 ? line.substr(8) : "";
        if (ClaimsProvenWin(text)) {
          ++record.ProvenWinClaims[b];
          claimed[b] = true;
        }
        if (Settings.EchoMessages) Print(std::string("[") + SideNames[b] + "] " + line + "\n");
        continue;
      }
      answered = true;
      break;
    }
    if (!answered) break;
    const double answerMs = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    if (answerMs > record.MaxAnswerMs) {
      record.MaxAnswerMs = answerMs;
      record.MaxAnswerBrain = b;
    }

    // 4.3 Time, legality, and the stone.
    if (answerMs > Settings.TurnMs + Settings.ToleranceMs) {
      std::snprintf(buffer, sizeof buffer, "answered after %.0f ms", answerMs);
      Fail(record, b, "timeout", buffer);
      break;
    }
    timeLeft[b] -= answerMs;
    if (Settings.MatchMs > 0 && timeLeft[b] < -Settings.ToleranceMs) {
      Fail(record, b, "timeout", "match time used up");
      break;
    }
    int x, y;
    if (!ParseMove(line, x, y) || x < 0 || y < 0 || x >= MatchBoardSize || y >= MatchBoardSize ||
        cells[x][y] != 0) {
      Fail(record, b, "illegal", "answered '" + line + "'");
      break;
    }
    cells[x][y] = colour;
    moves.push_back({x, y});
    if (Settings.DrawBoard) {
      std::snprintf(buffer, sizeof buffer, "game %d move %zu: %s (%s) %d,%d in %.0f ms\n", game, moves.size(),
                    Settings.Names[b].c_str(), colour == 1 ? "X" : "O", x, y, answerMs);
      Print(buffer + BoardPicture(cells, x, y));
    }
    if (MakesFive(cells, x, y)) {
      record.Winner = b;
      record.Reason = "five";
      break;
    }
  }

  // 5. Proven wins that were claimed and not brought home.
  record.Stones = int(moves.size());
  record.Moves = moves;
  if (record.Reason != "stone limit")
    for (int b = 0; b < 2; ++b) record.ClaimNotConverted[b] = claimed[b] && record.Winner != b;
  NotePeakRss();
  if (Settings.FreshProcess)
    for (int b = 0; b < 2; ++b) StopBrain(b);
  return record;
}

void TMatchWorker::StopBrain(int brain) {
  if (!Brains[brain].Running()) return;
  NotePeakRss();
  const std::string state = Brains[brain].Stop(5000);
  if (state != "exit 0") EndFaults.push_back(std::string(SideNames[brain]) + " at END: " + state);
}

void TMatchWorker::Finish() {
  for (int b = 0; b < 2; ++b) StopBrain(b);
}
