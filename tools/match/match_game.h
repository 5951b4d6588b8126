#pragma once
#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "brain_process.h"
#include "game_rules.h"

namespace kavrin::manager {
struct TSgfGame;
}  // namespace kavrin::manager

namespace kavrin::match {

using manager::TSgfGame;
using manager::TBrainProcess;
using manager::TMatchMove;
using manager::TOpening;

struct TMatchSettings {
  std::array<std::string, 2> Commands;  // brain A, brain B
  std::array<std::string, 2> Names;
  int TurnMs = 5000;         // INFO timeout_turn
  int MatchMs = 0;           // INFO timeout_match; 0 = no match limit (time_left 1e9)
  int ToleranceMs = 100;     // an answer later than TurnMs + ToleranceMs is a time-out
  int HangMs = 10000;        // no answer by TurnMs + HangMs, or to START within it: the brain hangs
  int MaxStones = 0;         // stop a game with this many stones; 0 = play to the end
  bool FreshProcess = false; // a new process per brain per game
  bool DrawBoard = false;
  bool EchoMessages = false;
  bool KeepStderr = false;
  // When it turns true (Ctrl-C): no new game, and the games in progress are
  // cut, their brains ended.
  const std::atomic<bool>* Stop = nullptr;
};

// What happened in one game. Sides: 0 brain A, 1 brain B.
struct TGameRecord {
  int Game = 0;
  bool Cut = false;          // stopped before its end by a request to stop the match
  int Opening = -1;
  int Black = 0;             // which brain played black
  int Winner = -1;           // brain that won; -1 for a draw or a game stopped early
  int FirstToMove = 0;       // brain to move after the opening
  std::string Reason;        // "five", "full board", "stone limit", or the fault
  std::string Fault;         // empty, or "illegal", "timeout", "crash", "hang", "protocol"
  int FaultBrain = -1;
  int Stones = 0;
  double MaxAnswerMs = 0;    // largest answer time of either brain
  int MaxAnswerBrain = 0;
  std::array<int, 2> ProvenWinClaims{};    // turns whose report claimed a proven win
  std::array<bool, 2> ClaimNotConverted{}; // claimed a proven win and did not win
  std::vector<TMatchMove> Moves;           // the whole game, opening included
  std::vector<double> MoveMs;              // answer time of each move; -1 for the opening's stones
};

// The game as SGF: the brains' names, the result (a fault as the other
// side's win by forfeit, "+T" for a time-out), and the reason in the root's
// comment.
TSgfGame MatchGameSgf(const TGameRecord& record, const std::array<std::string, 2>& names);

// Plays games for one worker: keeps its own pair of brain processes.
class TMatchWorker {
 public:
  TMatchWorker(const TMatchSettings& settings, std::mutex& outputLock)
      : Settings(settings), OutputLock(outputLock) {}
  TGameRecord Play(int game, int openingIndex, const TOpening* opening, int black);
  // Ends both brains.
  void Finish();
  std::array<long, 2> PeakRssKb{};
  std::vector<std::string> EndFaults;  // brains that did not exit cleanly after END

 private:
  bool EnsureStarted(int brain, TGameRecord& record);
  void NotePeakRss();
  void StopBrain(int brain);
  void Fail(TGameRecord& record, int brain, const std::string& fault, const std::string& detail);
  void Print(const std::string& text);

  const TMatchSettings& Settings;
  std::mutex& OutputLock;
  std::array<TBrainProcess, 2> Brains;
};

}  // namespace kavrin::match
