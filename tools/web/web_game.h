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
#include "brain_turn.h"
#include "game_rules.h"
#include "report_reading.h"
#include "sgf.h"
#include "web_analysis.h"
#include "web_json.h"
#include "web_tree.h"

namespace kavrin::web {

using manager::TBrainProcess;
using manager::TGamePosition;
using manager::TMatchMove;
using manager::TOpening;
using manager::TReportReading;
using manager::TSgfGame;
using manager::TTurnResult;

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
  bool SolverThreats = false;      // it answers --threats
  bool SolverSgf = false;          // it writes its proof tree with --sgf
  int MaxSolveMs = 60000;
  std::string Reviewer;            // kavrin-review, or empty when there is none
  int MaxReviewMs = 600000;        // the longest a review may run
};

// The name an ABOUT answer gives (name="Kavrin", version="1.0", ...), with
// its version; empty when the answer names nothing.
std::string AboutName(const std::string& answer);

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
  // A saved game with its variations, laid on the board as placed stones to
  // go on from; the main line is the game's line.
  TReply Load(const TSgfTree& game);
  // The line through a node of the tree becomes the game's line (down its
  // main continuation); the person is to move at its end.
  TReply GoTo(int node);
  // A variation made the main line, or taken out with all below it.
  TReply Promote(int node);
  TReply Delete(int node);
  // Moves added below the position after the first ply moves of the line,
  // as a variation; the game's line stays.
  TReply AddVariation(const TVariationRequest& request);
  // The whole game turned a quarter clockwise ("rotate") or mirrored left
  // to right ("flip").
  TReply Transform(const std::string& kind);
  // Back to the position after the first ply moves (the later ones stay in
  // the tree); the brain moves next when engine is true, else the person.
  TReply Rewind(const TRewindRequest& request);
  // A separate brain thinks about the position after the first ply moves
  // for ms (0: until stopped), writing its thinking into the state.
  TReply Analyse(const TThinkRequest& request, const std::string& kind = "analyse");
  TReply StopAnalysis();
  // Analyses the position for the person to move, with the game's time.
  TReply Hint();
  // The solver on the position after the first ply moves.
  TReply Solve(const TThinkRequest& request);
  TReply StopSolve();
  // The solved win's whole proof tree (every defence it covered) into the
  // game's tree, below the position it was solved for.
  TReply AddProof();
  // Where either side makes a five, an open four or a four in the position
  // after the first ply moves, from the solver's --threats.
  TReply Threats(const TThinkRequest& request);
  // kavrin-review on the game's line as it stands: its progress, and then
  // each position's evaluation and the marks, fill the state's review.
  TReply Review(const TReviewRequest& request);
  TReply StopReview();
  // The position editor: enter it with the position shown, put or take off
  // stones of either colour, choose the side to move, clear the board, and
  // leave it ("done"): its stones, in any number, become the game's set-up
  // with the side to move chosen, to go on from.
  TReply Edit(const TEditRequest& request);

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
  void ForgetReview();  // the tree's nodes change meaning: the review goes
  void Finish(const std::vector<TMatchMove>& five, int winner, const std::string& result);
  bool CheckEnd();  // after a stone: five or full board
  int BrainSlot(int colour) const;  // the process that plays this colour
  std::string PlayerName(int colour) const;
  void Changed() {
    SyncTree();
    ++Version;
    Changes.notify_all();
  }
  // The line of moves into the tree: every move stays there as it is made.
  void SyncTree();
  // The game's moves and position from a line of the tree.
  void LayLine(const std::vector<int>& path);
  // A taken-back end of the line (the moves after the first keep) leaves
  // the tree as well, where no variation branches off it.
  void DropLineEnd(size_t keep);
  void Truncate(size_t keep);  // the line ends after its first keep moves (the tree keeps the rest)
  int CheckPly(int ply) const; // -1 for all moves; -2 when off the game
  void EndSideJob(TSideJob& job);  // ends the thread and waits for it, without the lock held
  // The position after the first ply stones of the line: the set-up's
  // stones (the first SetupCount) as placed, with the colour of the stone
  // that came next to move inside it and SetupToMove after it, then the
  // moves in turn; in the editor its stones, EditToMove to move, whatever
  // the ply.
  TGamePosition PositionAt(int ply) const;
  // Position as the line stands.
  void LayPosition() { Position = PositionAt(int(Moves.size())); }
  // Whether the set-up could have been played in turn, black first.
  bool SetupInTurn() const;
  // A five on the board, as "x,y and on", or empty.
  static std::string FiveOn(const TGamePosition& position);
  // Under the lock: stops the job's current run and gives the next run's flag.
  TStopFlag NextRun(TSideJob& job);
  void RunAnalysis(long generation, TGamePosition position, int ms, TStopFlag stop);
  void RunSolver(long generation, TGamePosition position, int ms, TStopFlag stop);
  void RunReview(long generation, std::string sgf, TReviewRequest request, TStopFlag stop);
  // The solver once on a position, with options; its answer line, or why
  // there is none (Refused: the solver's own reason for not taking it).
  struct TSolverRun {
    std::string Line, Error;
    bool Refused = false;
  };
  TSolverRun RunSolverProcess(const std::string& options, const TGamePosition& position, const std::string& tag,
                              int limitMs, const std::atomic<bool>* stop) const;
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
  TGameTree Tree;           // every line played, Moves being one of them
  bool Edited = false;      // Moves is a position of the editor: any stones, EditToMove to move
  int EditToMove = 1;
  std::vector<int> Line;    // the tree's node of each move
  std::array<std::string, 2> LoadedNames;  // PB and PW of a loaded game
  std::string LoadedResult, LoadedTitle;   // its RE and GN
  int SetupCount = 0;       // the leading stones placed before play began, of either colour in any number
  int SetupToMove = 1;      // the colour to move after them
  std::vector<TMessage> Messages;
  std::optional<TAnalysis> Analysis;
  std::optional<TSolution> Solution;
  TJson ThreatCells;        // the solver's --threats answer with its "ply", or null
  TSideJob Analyser, Solver, ReviewJob;
  std::optional<TReview> Reviewed;  // the last review of the game's line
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
