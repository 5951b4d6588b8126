#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brain_process.h"
#include "game_rules.h"
#include "report_reading.h"
#include "sgf.h"
#include "web_analysis.h"
#include "web_json.h"

namespace kavrin::web {

using manager::TBrainProcess;
using manager::TGamePosition;
using manager::TMatchMove;
using manager::TOpening;
using manager::TReportReading;
using manager::TSgfGame;

// What the server runs games with, from its command line only.
struct TWebSettings {
  struct TBrain {
    std::string Command, Name;
  };
  std::vector<TBrain> Brains;      // at least one
  std::vector<TOpening> Openings;  // the openings offered on the page
  int ToleranceMs = 500;           // an answer later than the turn time plus this is a time-out
  int HangMs = 10000;              // no answer by the turn time plus this: the brain hangs
  int MaxTurnMs = 600000;          // the longest time per move, and of an analysis
  bool KeepStderr = false;
  std::string AnalysisBrain;       // the brain that analyses (told INFO show_detail 1)
  std::string Solver;              // kavrin-solve, or empty when there is none
  int MaxSolveMs = 60000;
};

// The solvers running over the whole server, bounded.
class TSolveSlots {
 public:
  explicit TSolveSlots(int most) : Most(most) {}
  bool Take();
  void Give();

 private:
  std::mutex Lock;
  int Most, Used = 0;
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
// {"mode":"play"|"watch", "brain":i, "black":i, "white":i, "turnMs":n,
//  "first":"person"|"engine", "opening":k, "setup":bool}
void from_json(const TJson& body, TNewGame& game);

// A stone of the game as the page gets it.
struct TWebMove {
  int X, Y;
  double Ms;  // answer time, -1 for a placed stone
  int By;     // -2 placed by hand or from an opening, -1 the person, else the brain's index
  int Colour; // 1 black, 2 white
};
void to_json(TJson& out, const TWebMove& move);

// A MESSAGE line of a brain other than its thinking lines.
struct TWebMessage {
  int Move;           // the move being thought about (1-based)
  int Colour;         // of the brain that wrote it
  std::string Brain;  // its name
  std::string Text;
  TReportReading Reading;
};
void to_json(TJson& out, const TWebMessage& message);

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
  TWebGame(const TWebSettings& settings, TSolveSlots& solves, std::string id);
  TWebGame(const TWebGame&) = delete;
  TWebGame& operator=(const TWebGame&) = delete;
  // Gives up a turn in progress and ends the brains.
  ~TWebGame();
  // The same at once, and wakes the page's waiting polls.
  void Shutdown();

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
  // Back to the position after the first ply moves; the brain moves next
  // when engine is true, else the person.
  TReply Rewind(const TRewindRequest& request);
  // A separate brain thinks about the position after the first ply moves
  // for ms (0: until stopped), writing its thinking into the state.
  TReply Analyse(const TThinkRequest& request, const std::string& kind = "analyse");
  TReply StopAnalysis();
  // Analyses the position for the person to move, with the game's time.
  TReply Hint();
  // The solver on the position after the first ply moves.
  TReply Solve(const TThinkRequest& request);

  // The whole state as JSON, or only {"version":N} when nothing changed
  // since the version the page has. With waitMs above 0 the answer waits
  // until something changes, at most that long; the game counts as seen
  // while it waits.
  TJson State(long since, int waitMs = 0);
  std::string Sgf();

  // The time of the last request for this game, for closing games whose
  // page has gone; 0 while a poll waits.
  void Touch();
  double IdleSeconds();

 private:
  enum class TPhase { Setup, Person, Brain, Over };
  using TMove = TWebMove;
  using TMessage = TWebMessage;
  // A thread that thinks beside the game (analysis or solver), with the
  // flag that ends it. Each run has a flag of its own, made under the lock
  // when the run is set up, so that a new game, a takeback or a load stops
  // the run that is the game's at that moment, even one not started yet.
  using TStopFlag = std::shared_ptr<std::atomic<bool>>;
  struct TSideJob {
    std::thread Thread;
    TStopFlag Stop = std::make_shared<std::atomic<bool>>(false);
    long Generation = 0;  // which request it serves
  };

  void Worker();
  void SetPhase(TPhase phase);
  TReply StartPlay();  // from placed stones to play, under the lock
  void Restart();  // a new generation: a turn in progress is given up
  void Finish(const std::vector<TMatchMove>& five, int winner, const std::string& result);
  bool CheckEnd();  // after a stone: five or full board
  int BrainSlot(int colour) const;  // the process that plays this colour
  std::string PlayerName(int colour) const;
  void Changed() {
    ++Version;
    Changes.notify_all();
  }
  void Truncate(size_t keep);  // drops the moves after the first keep
  int CheckPly(int ply) const; // -1 for all moves; -2 when off the game
  void EndSideJob(TSideJob& job);  // ends the thread and waits for it, without the lock held
  // Under the lock: stops the job's current run and gives the next run's flag.
  TStopFlag NextRun(TSideJob& job);
  void RunAnalysis(long generation, TGamePosition position, int ms, TStopFlag stop);
  void RunSolver(long generation, TGamePosition position, int ms, TStopFlag stop);
  // The brain's own thinking during its turn, kept as a "play" analysis.
  void ReadPlayThinking(const std::string& text, int ply, int colour);
  std::string StartAndAsk(TBrainProcess& process, const std::string& command, std::string& about);

  const TWebSettings& Settings;
  TSolveSlots& Solves;
  std::mutex Lock;
  std::condition_variable Wake, Changes;
  int Waiting = 0;          // polls waiting for a change
  bool Closing = false;
  long Version = 1;
  long Generation = 0;      // counts new games, takebacks and loads
  TNewGame Setup;
  TPhase Phase = TPhase::Setup;
  int EngineColour = 0;     // play: the colour the brain plays
  TGamePosition Position;
  std::vector<TMove> Moves;
  int SetupCount = 0;       // the leading stones placed before play began
  std::vector<TMessage> Messages;
  std::optional<TAnalysis> Analysis;
  std::optional<TSolution> Solution;
  TSideJob Analyser, Solver;
  std::mutex JobLock;       // held while a side job is replaced, before Lock
  long SideJobs = 0;        // counts analysis and solve requests
  std::array<std::string, 2> About;  // each process's ABOUT name, empty until it answered
  bool EndSecond = false;   // the second brain is not needed any more
  std::vector<TMatchMove> Five;
  int Winner = 0;           // colour, 0 none
  std::string Result;       // what ended the game, for the page
  std::string Fault;        // a brain's fault, for the page
  std::string Note;         // what the page should know, e.g. a restarted brain
  std::string LoadNote;     // what of a loaded game was left out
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

}  // namespace kavrin::web
