// The position editor: stones of either colour in any number with a side
// to move of its own, and how such a position is handed to a brain and to
// the solver.
#include "web_game.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "web_game_detail.h"

namespace kavrin::web {

TWebGame::TThinkPosition TWebGame::PositionAt(int ply) const {
  TThinkPosition position;
  if (Edited) {
    position.Edited = true;
    position.Stones = Moves;
    position.ToMove = EditToMove;
    return position;
  }
  for (int i = 0; i < ply; ++i) {
    position.InTurn.Play(Moves[size_t(i)].X, Moves[size_t(i)].Y);
    position.Stones.push_back(Moves[size_t(i)]);
  }
  position.ToMove = position.InTurn.ColourToMove();
  return position;
}

std::string TWebGame::FiveOn(const TThinkPosition& position) {
  int cells[MatchBoardSize][MatchBoardSize] = {};
  for (const TMove& m : position.Stones) cells[m.X][m.Y] = m.Colour;
  for (const TMove& m : position.Stones)
    if (MakesFive(cells, m.X, m.Y)) return "through " + std::to_string(m.X) + "," + std::to_string(m.Y);
  return "";
}

manager::TTurnResult TWebGame::EditedTurn(TBrainProcess& process, const TThinkPosition& position, int ms,
                                 const std::atomic<bool>* stop,
                                 const std::function<void(const std::string&)>& onMessage) {
  auto fault = [](const char* kind, const std::string& detail) {
    TTurnResult result;
    result.Fault = kind;
    result.Detail = detail;
    return result;
  };
  bool sent = process.Send("BOARD");
  for (const TMove& m : position.Stones)
    sent = sent && process.Send(std::to_string(m.X) + "," + std::to_string(m.Y) + "," +
                                (m.Colour == position.ToMove ? "1" : "2"));
  if (!(sent && process.Send("DONE"))) return fault("crash", "does not read the board");
  const Clock::time_point start = Clock::now();
  const double limit = double(ms) + Settings.HangMs;
  for (;;) {
    const double used = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (used >= limit) return fault("hang", "no answer within " + std::to_string(long(limit)) + " ms");
    if (stop && *stop) return fault("cancelled", "");
    std::string line;
    const TBrainProcess::TRead got = process.ReadLine(std::min(limit - used, 50.0), line);
    if (got == TBrainProcess::TRead::Closed) return fault("crash", "ended (" + process.ExitState() + ")");
    if (got != TBrainProcess::TRead::Line || StartsWith(line, "DEBUG")) continue;
    if (StartsWith(line, "MESSAGE")) {
      onMessage(line);
      continue;
    }
    TTurnResult result;
    if (!ParseMove(line, result.X, result.Y)) return fault("protocol", "answered '" + line + "'");
    result.Answered = true;
    result.AnswerMs = used;
    return result;
  }
}

TReply TWebGame::Edit(const TEditRequest& request) {
  std::lock_guard<std::mutex> lock(Lock);
  if (request.Action == "enter" && !Edited) {
    // The shown game's stones become the editor's, each keeping its colour;
    // what was a game starts anew from the edited position.
    Restart();
    if (Setup.Watch) EndSecond = true;
    Setup.Watch = false;
    Setup.PlaceByHand = true;
    Setup.Opening = -1;
    EngineColour = 0;
    SetPhase(TPhase::Setup);
    EditToMove = Position.ColourToMove();
    Edited = true;
    for (TMove& m : Moves) {
      m.By = -2;
      m.Ms = -1;
    }
    Tree.Clear();
    ForgetReview();
    Messages.clear();
    LoadedNames = {};
    LoadedResult.clear();
    LoadedTitle.clear();
  } else if (!Edited) {
    return {409, "the board is not in the editor"};
  }
  if (!request.ToMove.empty()) EditToMove = request.ToMove == "black" ? 1 : 2;
  // Any change of the position: what was thought about the old one goes.
  *Analyser.Stop = true;
  *Solver.Stop = true;
  Analysis.reset();
  Solution.reset();
  ThreatCells = nullptr;
  Five.clear();
  if (request.Action == "clear") {
    Moves.clear();
  } else if (request.Action == "stone") {
    if (request.X < 0 || request.Y < 0 || request.X >= MatchBoardSize || request.Y >= MatchBoardSize)
      return {400, "the cell " + std::to_string(request.X) + "," + std::to_string(request.Y) + " is off the board"};
    const auto at = std::find_if(Moves.begin(), Moves.end(),
                                 [&](const TMove& m) { return m.X == request.X && m.Y == request.Y; });
    if (at != Moves.end()) Moves.erase(at);
    if (request.Stone != "erase") Moves.push_back({request.X, request.Y, -1, -2, request.Stone == "black" ? 1 : 2});
  } else if (request.Action == "done") {
    // Laid in turn, black first: black must have as many stones as white
    // with black to move, or one more with white to move.
    std::vector<TMove> black, white;
    for (const TMove& m : Moves) (m.Colour == 1 ? black : white).push_back(m);
    const int nb = int(black.size()), nw = int(white.size());
    if (nb - nw != (EditToMove == 1 ? 0 : 1))
      return {409, "a game cannot go on from " + std::to_string(nb) + " black and " + std::to_string(nw) +
                       " white stones with " + ColourWord(EditToMove) +
                       " to move: in turn black has as many stones as white with black to move, or one more with "
                       "white to move. This position can be analysed and solved in the editor."};
    Edited = false;
    Position.Clear();
    Moves.clear();
    for (int i = 0; i < nb + nw; ++i) {
      const TMove& m = i % 2 == 0 ? black[size_t(i / 2)] : white[size_t(i / 2)];
      Moves.push_back(m);
      Position.Play(m.X, m.Y);
    }
    SetupCount = int(Moves.size());
    Tree.Clear();
    Note = "The edited position is on the board: start from it, or place more stones in turn.";
  }
  if (Edited) {
    // The editor's position as cells, for the page and the checks of a
    // stone put down; its stones are in no order of play.
    Position.Clear();
    for (const TMove& m : Moves) {
      Position.Cells[m.X][m.Y] = m.Colour;
      Position.Moves.push_back({m.X, m.Y});
    }
  }
  Changed();
  Wake.notify_all();
  return {};
}

}  // namespace kavrin::web
