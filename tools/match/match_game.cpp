/*
 * Plays single games between two brain processes and turns a finished record into an SGF game.
 * Play gets both processes running, opens a new game in each, lays the opening and then asks the
 * side to move for one stone after another until an ending is reached. What happened is collected
 * in one TGameRecord, with Fail filling in the outcome when a brain breaks down or the match is
 * cut. The processes and their peak memory belong to the worker and outlast a game unless
 * FreshProcess is set, so Finish ends them after the last game.
 */
#include "match_game.h"

#include <cstdio>

#include "brain_turn.h"
#include "report_reading.h"
#include "sgf.h"
#include "text.h"

namespace kavrin::match {

using manager::ClaimsProvenWin;
using manager::MakesFive;
using manager::MatchBoardSize;
using manager::PlayBrainTurn;
using manager::StartBrainGame;
using manager::TBrainProcess;
using manager::TGamePosition;
using manager::TMatchMove;
using manager::TOpening;
using manager::TTurnRequest;
using manager::TTurnResult;
using manager::PrintableUtf8;

namespace {

const char* const SideNames[2] = {"A", "B"};

// Draws the column numbers, then one row per y with its number. The '>' goes in front of the stone
// at lastX, lastY; passing -1, -1 matches no cell and marks nothing.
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
      // The cell value is the index into the string: 0 an empty point, 1 black's X, 2 white's O.
      // Play numbers the colours the same way.
      text += ".XO"[cells[x][y]];
    }
    text += "\n";
  }
  return text;
}

}  // namespace

TSgfGame MatchGameSgf(const TGameRecord& record, const std::array<std::string, 2>& names) {
  TSgfGame sgf;
  sgf.Application = "kavrin-match";
  sgf.Name = "game " + std::to_string(record.Game);
  sgf.Black = names[record.Black];
  // The sides are 0 and 1, so 1 minus one side is the other; the same trick finds the winner after
  // a fault.
  sgf.White = names[1 - record.Black];
  if (record.Winner >= 0) {
    sgf.Result = record.Winner == record.Black ? "B+" : "W+";
    // A win by five stays a bare "B+" or "W+"; a time-out makes it "B+T", and another fault "B+F".
    if (record.Fault == "timeout") sgf.Result += "T";
    else if (!record.Fault.empty()) sgf.Result += "F";
  } else {
    // Without a winner, a full board is a draw, written "0"; a game ended by the stone limit or
    // cut has no result and is "Void".
    sgf.Result = record.Reason == "full board" ? "0" : "Void";
  }
  sgf.Comment = (record.Opening >= 0 ? "opening " + std::to_string(record.Opening) + ": " : "") + record.Reason;
  for (size_t i = 0; i < record.Moves.size(); ++i) {
    // A missing time is treated like an opening stone's -1: the move gets a negative time and its
    // last field set to true.
    const double ms = i < record.MoveMs.size() ? record.MoveMs[i] : -1;
    sgf.Moves.push_back({record.Moves[i].X, record.Moves[i].Y, ms, ms < 0});
  }
  return sgf;
}

// Takes the lock for the whole text, so a board picture is not mixed with the output of another
// holder of the same lock.
void TMatchWorker::Print(const std::string& text) {
  std::lock_guard<std::mutex> lock(OutputLock);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// Keeps the largest figure seen on each side over all processes the worker has had. It is taken
// before a process is stopped or killed.
void TMatchWorker::NotePeakRss() {
  for (int b = 0; b < 2; ++b) {
    const long kb = Brains[b].PeakRssKb();
    if (kb > PeakRssKb[b]) PeakRssKb[b] = kb;
  }
}

// Ends the game for a fault of one brain, giving the win to the other. "cancelled" is no one's
// fault: Winner stays -1 and Fault stays empty, so a cut game counts against neither brain.
void TMatchWorker::Fail(TGameRecord& record, int brain, const std::string& fault, const std::string& detail) {
  if (fault == "cancelled") {
    // The match is stopping: the game is cut, and both brains end now (the
    // one that was thinking would not read END).
    record.Cut = true;
    record.Reason = "cut";
    NotePeakRss();
    for (TBrainProcess& b : Brains) b.Kill();
    return;
  }
  record.Fault = fault;
  record.FaultBrain = brain;
  record.Winner = 1 - brain;
  record.Reason = fault + " by " + SideNames[brain] + ": " + detail;
  // A brain that broke the rules may still be thinking or answer late;
  // it starts afresh for the next game.
  NotePeakRss();
  Brains[brain].Kill();
}

// Returns true when the brain can play. A process counted as running may have ended since its last
// game, so its exit state is asked too; either failure is charged to this brain as a crash and
// decides the game.
bool TMatchWorker::EnsureStarted(int brain, TGameRecord& record) {
  if (Brains[brain].Running()) {
    const std::string state = Brains[brain].ExitState();
    if (state.empty()) return true;
    Fail(record, brain, "crash", "ended between games (" + state + ")");
    return false;
  }
  if (!Brains[brain].Start(Settings.Commands[brain], Settings.KeepStderr)) {
    Fail(record, brain, "crash", "cannot start '" + PrintableUtf8(Settings.Commands[brain]) + "'");
    return false;
  }
  return true;
}

// Plays one game and returns its record. A fault before the first turn returns at once, with no
// stones in the record; a fault during a turn leaves the loop, so step 5 still stores the moves
// made so far.
TGameRecord TMatchWorker::Play(int game, int openingIndex, const TOpening* opening, int black) {
  TGameRecord record;
  record.Game = game;
  record.Opening = openingIndex;
  record.Black = black;

  // 1. The brains: started once, or anew for every game.
  for (int b = 0; b < 2; ++b) {
    // Step 5 has normally stopped the brains already; this catches one left running by a game that
    // returned early.
    if (Settings.FreshProcess) StopBrain(b);
    if (!EnsureStarted(b, record)) return record;
  }

  // 2. A fresh game for both, with the time settings.
  for (int b = 0; b < 2; ++b) {
    const TTurnResult started =
        StartBrainGame(Brains[b], Settings.HangMs, Settings.TurnMs, Settings.MatchMs, Settings.Stop);
    if (!started.Fault.empty()) {
      Fail(record, b, started.Fault, started.Detail);
      return record;
    }
  }

  // 3. The opening, black first.
  TGamePosition position;
  std::vector<double> moveMs;
  if (opening)
    for (const TMatchMove& m : *opening) {
      // Each stone adds one entry to moveMs as well, so that times and moves keep the same index.
      position.Play(m.X, m.Y);
      moveMs.push_back(-1);
    }
  // References, not copies: they follow the position as stones are added during the game.
  const std::vector<TMatchMove>& moves = position.Moves;
  const auto& cells = position.Cells;
  auto brainOfColour = [&](int colour) { return colour == 1 ? black : 1 - black; };
  // Black moves after an even number of stones. With an opening of 3 stones and black = 0, colour
  // 2 is to move, which is brain 1.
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
    // Looked at before a turn is asked for, while a five is looked at after each stone, so a five
    // on the last free point is still a win.
    if (position.Full()) {
      record.Reason = "full board";
      break;
    }
    // Opening stones count: a limit of 10 with a 4-stone opening leaves 6 moves to play.
    if (Settings.MaxStones > 0 && int(moves.size()) >= Settings.MaxStones) {
      record.Reason = "stone limit";
      break;
    }
    const int colour = position.ColourToMove();
    const int b = brainOfColour(colour);
    TBrainProcess& brain = Brains[b];

    // 4.1 The request and the answer, checked for time and legality; the
    // MESSAGE lines are read for claims of a proven win.
    TTurnRequest request;
    request.Position = &position;
    // Read before the flag is set below, so a brain's first request in a game carries false.
    request.HadTurn = hadTurn[b];
    request.TurnMs = Settings.TurnMs;
    request.ToleranceMs = Settings.ToleranceMs;
    request.HangMs = Settings.HangMs;
    request.MatchMs = Settings.MatchMs;
    request.TimeLeftMs = timeLeft[b];
    request.Cancel = Settings.Stop;
    hadTurn[b] = true;
    const TTurnResult turn = PlayBrainTurn(brain, request, [&](const std::string& line) {
      // Drops the first 8 characters, the length of "MESSAGE " with its space; a line no longer
      // than that gives an empty text.
      const std::string text = line.size() > 8 ? line.substr(8) : "";
      if (ClaimsProvenWin(text)) {
        ++record.ProvenWinClaims[b];
        claimed[b] = true;
      }
      if (Settings.EchoMessages) Print(std::string("[") + SideNames[b] + "] " + PrintableUtf8(line) + "\n");
    });
    // Comes before the fault check, so the time of an answer that is then judged a fault is
    // counted too.
    if (turn.Answered && turn.AnswerMs > record.MaxAnswerMs) {
      record.MaxAnswerMs = turn.AnswerMs;
      record.MaxAnswerBrain = b;
    }
    timeLeft[b] -= turn.AnswerMs;
    // The faulty turn places no stone, so an illegal move is not among the recorded moves.
    if (!turn.Fault.empty()) {
      Fail(record, b, turn.Fault, turn.Detail);
      break;
    }

    // 4.2 The stone.
    const int x = turn.X, y = turn.Y;
    position.Play(x, y);
    moveMs.push_back(turn.AnswerMs);
    if (Settings.DrawBoard) {
      std::snprintf(buffer, sizeof buffer, "game %d move %zu: %s (%s) %d,%d in %.0f ms\n", game, moves.size(),
                    Settings.Names[b].c_str(), colour == 1 ? "X" : "O", x, y, turn.AnswerMs);
      Print(buffer + BoardPicture(cells, x, y));
    }
    // Testing around the newest stone is enough, since a five made by this turn must contain it.
    if (MakesFive(cells, x, y)) {
      record.Winner = b;
      record.Reason = "five";
      break;
    }
  }

  // 5. Proven wins that were claimed and not brought home.
  record.Stones = int(moves.size());
  record.Moves = moves;
  record.MoveMs = moveMs;
  // A game stopped by the stone limit gave no chance to finish the win, so its claims are not
  // judged. Otherwise a draw counts as not converted, just as a loss does.
  if (record.Reason != "stone limit")
    for (int b = 0; b < 2; ++b) record.ClaimNotConverted[b] = claimed[b] && record.Winner != b;
  NotePeakRss();
  if (Settings.FreshProcess)
    for (int b = 0; b < 2; ++b) StopBrain(b);
  return record;
}

// Does nothing for a brain that is not running, so one already killed by Fail gets no second
// entry. An exit state other than "exit 0" is kept in EndFaults, apart from the record of any
// game.
void TMatchWorker::StopBrain(int brain) {
  if (!Brains[brain].Running()) return;
  NotePeakRss();
  // A match that is stopping gives its brains less time to go.
  const bool stopping = Settings.Stop && *Settings.Stop;
  const std::string state = Brains[brain].Stop(stopping ? 1000 : 5000);
  if (state != "exit 0") EndFaults.push_back(std::string(SideNames[brain]) + " at END: " + state);
}

void TMatchWorker::Finish() {
  for (int b = 0; b < 2; ++b) StopBrain(b);
}

}  // namespace kavrin::match
