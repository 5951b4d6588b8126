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
// INFO timeout_turn and, with matchMs above 0, INFO timeout_match. With a
// cancel flag that turns true the wait ends as "cancelled".
TTurnResult StartBrainGame(TBrainProcess& brain, int startMs, int turnMs, int matchMs,
                           const std::atomic<bool>* cancel = nullptr);

struct TTurnRequest {
  const TGamePosition* Position = nullptr;
  // The brain has seen the game up to the previous move: it gets TURN with
  // the last move. Otherwise it gets BEGIN on the empty board, or the
  // whole position as a BOARD block: the set-up's stones, then the moves,
  // its own (the colour to move) as 1 and the other's as 2.
  bool HadTurn = false;
  int TurnMs = 5000;
  int ToleranceMs = 100;  // an answer later than TurnMs + this is a time-out
  int HangMs = 10000;     // no answer by TurnMs + this: the brain hangs
  int MatchMs = 0;        // above 0: INFO time_left goes first and the match time is checked
  double TimeLeftMs = 0;  // the brain's match time before this turn
  // Polled while waiting; when it turns true the turn ends as "cancelled".
  const std::atomic<bool>* Cancel = nullptr;
  // MESSAGE lines handed on in one turn; the ones after are dropped, and a
  // note says so in their place. 0: no bound (an analysis, whose lines are
  // read into a layer and not kept).
  int MaxMessages = DefaultMaxMessages;
  static constexpr int DefaultMaxMessages = 10000;
};

// Asks for a move and reads the answer. Every MESSAGE line on the way is
// handed to onMessage whole, up to MaxMessages; DEBUG lines are skipped. The
// move is checked against the turn's time and the board. A line longer than
// the brain's line bound is a protocol fault.
TTurnResult PlayBrainTurn(TBrainProcess& brain, const TTurnRequest& request,
                          const std::function<void(const std::string&)>& onMessage);

}  // namespace kavrin::manager
