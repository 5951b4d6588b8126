#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brain_process.h"
#include "game_rules.h"
#include "report_reading.h"
#include "sgf.h"

// What the server runs games with, from its command line only.
struct TWebSettings {
  struct TBrain {
    std::string Command, Name;
  };
  std::vector<TBrain> Brains;      // at least one
  std::vector<TOpening> Openings;  // the openings offered on the page
  int ToleranceMs = 500;           // an answer later than the turn time plus this is a time-out
  int HangMs = 10000;              // no answer by the turn time plus this: the brain hangs
  int StartMs = 30000;             // time for a started brain to answer START
  int MaxTurnMs = 600000;
  bool KeepStderr = false;
};

// How a new game is set up, from the page's request.
struct TNewGame {
  bool Watch = false;          // two brains play each other
  std::array<int, 2> Brains{}; // play: [0] the opponent; watch: [0] black, [1] white
  int TurnMs = 1000;           // INFO timeout_turn
  bool EngineFirst = false;    // play: the brain moves first after the opening
  int Opening = -1;            // an opening of the list, or -1
  bool PlaceByHand = false;    // the person places stones for both sides first
};

// A request's outcome: 200, or a 4xx status with the reason.
struct TReply {
  int Status = 200;
  std::string Error;
};

// One game on the server with the brain processes that play it. The page's
// requests change it under its lock; a worker thread of its own runs the
// brains' turns, so a request never waits for a brain. Every change counts
// up Version, which the page polls for.
class TWebGame {
 public:
  TWebGame(const TWebSettings& settings, std::string id);
  TWebGame(const TWebGame&) = delete;
  TWebGame& operator=(const TWebGame&) = delete;
  // Gives up a turn in progress and ends the brains.
  ~TWebGame();

  const std::string Id;

  TReply NewGame(const TNewGame& setup);
  TReply PersonMove(int x, int y);
  // Ends the placing of stones by hand: the game goes on from there, with
  // the brain to move next when engineFirst is 1, the person when it is 0,
  // and as the new game said when it is -1.
  TReply HandOver(int engineFirst = -1);
  // The person's last move and the brain's answers after it come off; the
  // brain gets the position anew (START and a BOARD block).
  TReply TakeBack();
  // A saved game, laid on the board as placed stones to go on from.
  TReply Load(const TSgfGame& game);

  // The whole state as JSON, or only {"version":N} when nothing changed
  // since the version the page has.
  std::string StateJson(long since);
  std::string Sgf();

  // The time of the last request for this game, for closing idle games.
  void Touch();
  double IdleSeconds();

 private:
  enum class TPhase { Setup, Person, Brain, Over };
  struct TMove {
    int X, Y;
    double Ms;  // answer time, -1 for a placed stone
    int By;     // -2 placed by hand or from an opening, -1 the person, else the brain's index
  };
  struct TMessage {
    int Move;   // the move being thought about (1-based)
    int Brain;
    std::string Text;
    TReportReading Reading;
  };

  void Worker();
  void SetPhase(TPhase phase);
  TReply StartPlay();  // from placed stones to play, under the lock
  void Restart();  // a new generation: a turn in progress is given up
  void Finish(const std::vector<TMatchMove>& five, int winner, const std::string& result);
  bool CheckEnd();  // after a stone: five or full board
  int BrainSlot(int colour) const;  // the process that plays this colour
  std::string PlayerName(int colour) const;
  void Changed() { ++Version; }

  const TWebSettings& Settings;
  std::mutex Lock;
  std::condition_variable Wake;
  bool Closing = false;
  long Version = 1;
  long Generation = 0;      // counts new games, takebacks and loads
  TNewGame Setup;
  TPhase Phase = TPhase::Setup;
  int EngineColour = 0;     // play: the colour the brain plays
  TGamePosition Position;
  std::vector<TMove> Moves;
  std::vector<TMessage> Messages;
  std::vector<TMatchMove> Five;
  int Winner = 0;           // colour, 0 none
  std::string Result;       // what ended the game, for the page
  std::string Fault;        // a brain's fault, for the page
  std::string Note;         // what the page should know, e.g. a restarted brain
  // When the phase began (the thinking time of the side to move), and the
  // last request for the game.
  std::chrono::steady_clock::time_point TurnSince, LastSeen;

  // The worker's side: the processes, which configured brain each runs, and
  // the generation each has been told the game of.
  std::array<TBrainProcess, 2> Processes;
  std::array<int, 2> ProcessBrain{-1, -1};
  std::array<long, 2> ProcessGeneration{-1, -1};
  std::atomic<bool> Cancel{false};
  std::thread Thread;
};
