#include "brain_turn.h"

#include <chrono>
#include <cstdio>

#include "text.h"

namespace kavrin::manager {

namespace {
using Clock = std::chrono::steady_clock;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One line within timeoutMs; with a cancel flag the wait is cut in slices
// so that a request to give up is seen within one slice.
TBrainProcess::TRead ReadWithin(TBrainProcess& brain, double timeoutMs, const std::atomic<bool>* cancel,
                                std::string& line, bool& cancelled) {
  cancelled = false;
  if (!cancel) return brain.ReadLine(timeoutMs, line);
  constexpr double SliceMs = 50;
  const Clock::time_point start = Clock::now();
  for (;;) {
    if (cancel->load()) {
      cancelled = true;
      // Timeout only fills the return value here; the caller must look at cancelled first.
      return TBrainProcess::TRead::Timeout;
    }
    const double left = timeoutMs - MsSince(start);
    // With 120 ms left the waits are about 50, 50 and 20 ms. Once left is within one slice, that
    // wait is the last and its Timeout is the real one.
    const TBrainProcess::TRead got = brain.ReadLine(left < SliceMs ? left : SliceMs, line);
    if (got != TBrainProcess::TRead::Timeout || left <= SliceMs) return got;
  }
}

// Leaves Answered false and the move at -1,-1, for faults where no usable answer came.
TTurnResult Fault(const char* fault, const std::string& detail) {
  TTurnResult result;
  result.Fault = fault;
  result.Detail = detail;
  return result;
}

// A brain whose output closed (when) or that stopped reading: one on its way
// out ends within a moment, so its exit is waited for a little, or the fault
// would often say nothing. One that goes on running has not crashed: it
// broke the protocol by closing its output.
TTurnResult Ended(TBrainProcess& brain, const std::string& what, const std::string& when) {
  const std::string state = brain.WaitForExit(1000);
  if (!state.empty()) return Fault("crash", what + " " + when + " (" + state + ")");
  return Fault("protocol", "closed its output " + when + " and went on running");
}

TTurnResult TooLong(const TBrainProcess& brain) {
  return Fault("protocol", "wrote a line longer than " + std::to_string(brain.MaxLine()) + " bytes");
}

// TURN with the last move to a brain that has seen the game up to it;
// BEGIN on the empty board; otherwise the whole position as a BOARD block,
// the set-up's stones and then the moves, 1 for the brain's (the colour to
// move) and 2 for the other's.
bool SendRequest(TBrainProcess& brain, const TGamePosition& position, bool hadTurn) {
  const std::vector<TMatchMove>& moves = position.Moves;
  if (hadTurn && !moves.empty())
    return brain.Send("TURN " + std::to_string(moves.back().X) + "," + std::to_string(moves.back().Y));
  if (position.Setup.empty() && moves.empty()) return brain.Send("BEGIN");
  const int colour = position.ColourToMove();
  bool sent = brain.Send("BOARD");
  for (const TGameStone& s : position.Stones())
    sent = sent && brain.Send(std::to_string(s.X) + "," + std::to_string(s.Y) + "," + (s.Colour == colour ? "1" : "2"));
  return sent && brain.Send("DONE");
}

}  // namespace

TTurnResult StartBrainGame(TBrainProcess& brain, int startMs, int turnMs, int matchMs,
                           const std::atomic<bool>* cancel) {
  if (!brain.Send("START " + std::to_string(MatchBoardSize))) return Fault("crash", "does not read START");
  const Clock::time_point asked = Clock::now();
  std::string line;
  for (;;) {
    bool cancelled;
    const TBrainProcess::TRead got = ReadWithin(brain, startMs - MsSince(asked), cancel, line, cancelled);
    if (cancelled) return Fault("cancelled", "the start was given up");
    if (got == TBrainProcess::TRead::Timeout)
      return Fault("hang", "no answer to START within " + std::to_string(startMs) + " ms");
    if (got == TBrainProcess::TRead::Closed) return Ended(brain, "ended", "before answering START");
    if (got == TBrainProcess::TRead::TooLong) return TooLong(brain);
    if (StartsWith(line, "MESSAGE") || StartsWith(line, "DEBUG")) continue;
    break;
  }
  if (line != "OK") return Fault("protocol", "answered START with '" + Excerpt(line) + "'");
  brain.Send("INFO timeout_turn " + std::to_string(turnMs));
  if (matchMs > 0) brain.Send("INFO timeout_match " + std::to_string(matchMs));
  return TTurnResult();
}

TTurnResult PlayBrainTurn(TBrainProcess& brain, const TTurnRequest& request,
                          const std::function<void(const std::string&)>& onMessage) {
  // The request: BEGIN, the whole position, or the last move.
  if (request.MatchMs > 0) brain.Send("INFO time_left " + std::to_string(long(request.TimeLeftMs)));
  const bool sent = SendRequest(brain, *request.Position, request.HadTurn);
  const Clock::time_point asked = Clock::now();
  if (!sent) return Ended(brain, "stopped reading", "while asked for a move");

  // The answer; MESSAGE lines go to the caller, DEBUG lines are skipped.
  const double waitMs = request.TurnMs + request.HangMs;
  std::string line;
  int messages = 0;
  for (;;) {
    bool cancelled;
    const TBrainProcess::TRead got = ReadWithin(brain, waitMs - MsSince(asked), request.Cancel, line, cancelled);
    if (cancelled) return Fault("cancelled", "the turn was given up");
    if (got == TBrainProcess::TRead::Timeout)
      return Fault("hang", "no move within " + std::to_string(request.TurnMs + request.HangMs) + " ms");
    if (got == TBrainProcess::TRead::Closed) return Ended(brain, "ended", "during its turn");
    if (got == TBrainProcess::TRead::TooLong) return TooLong(brain);
    if (StartsWith(line, "DEBUG")) continue;
    if (StartsWith(line, "MESSAGE")) {
      ++messages;
      if (request.MaxMessages <= 0 || messages <= request.MaxMessages) onMessage(line);
      else if (messages == request.MaxMessages + 1)
        onMessage("MESSAGE [more than " + std::to_string(request.MaxMessages) +
                  " MESSAGE lines in one turn: the rest of this turn's are dropped]");
      continue;
    }
    break;
  }
  TTurnResult result;
  result.Answered = true;
  result.AnswerMs = MsSince(asked);

  // Time, then legality.
  char buffer[64];
  if (result.AnswerMs > request.TurnMs + request.ToleranceMs) {
    std::snprintf(buffer, sizeof buffer, "answered after %.0f ms", result.AnswerMs);
    result.Fault = "timeout";
    result.Detail = buffer;
    return result;
  }
  if (request.MatchMs > 0 && request.TimeLeftMs - result.AnswerMs < -request.ToleranceMs) {
    result.Fault = "timeout";
    result.Detail = "match time used up";
    return result;
  }
  int x, y;
  if (!ParseMove(line, x, y) || !request.Position->Free(x, y)) {
    result.Fault = "illegal";
    result.Detail = "answered '" + Excerpt(line) + "'";
    return result;
  }
  result.X = x;
  result.Y = y;
  return result;
}

}  // namespace kavrin::manager
