#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "brain_process.h"
#include "game_rules.h"

namespace kavrin::manager {

// The manager's side of the brain protocol: starting a game and one turn,
// each answer read with a deadline and checked. Faults are named as the
// match runner counts them: "illegal", "timeout", "crash", "hang",
// "protocol"; a turn given up on request is "cancelled".
struct TTurnResult {
  std::string Fault;    // empty when all went well
  std::string Detail;   // what happened, for the reader
  bool Answered = false;
  double AnswerMs = 0;  // from the request to the answer line
  int X = -1, Y = -1;   // the move, when there is no fault
};

// START 20, the OK within startMs (MESSAGE and DEBUG lines set aside), then
// INFO timeout_turn and, with matchMs above 0, INFO timeout_match.
TTurnResult StartBrainGame(TBrainProcess& brain, int startMs, int turnMs, int matchMs);

struct TTurnRequest {
  const TGamePosition* Position = nullptr;
  // The brain has seen the game up to the previous move: it gets TURN with
  // the last move. Otherwise it gets BEGIN, or the whole position as a
  // BOARD block (its own stones as 1, the other's as 2).
  bool HadTurn = false;
  int TurnMs = 5000;
  int ToleranceMs = 100;  // an answer later than TurnMs + this is a time-out
  int HangMs = 10000;     // no answer by TurnMs + this: the brain hangs
  int MatchMs = 0;        // above 0: INFO time_left goes first and the match time is checked
  double TimeLeftMs = 0;  // the brain's match time before this turn
  // Polled while waiting; when it turns true the turn ends as "cancelled".
  const std::atomic<bool>* Cancel = nullptr;
};

// Asks for a move and reads the answer. Every MESSAGE line on the way is
// handed to onMessage whole; DEBUG lines are skipped. The move is checked
// against the turn's time and the board.
TTurnResult PlayBrainTurn(TBrainProcess& brain, const TTurnRequest& request,
                          const std::function<void(const std::string&)>& onMessage);

}  // namespace kavrin::manager
