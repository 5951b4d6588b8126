// The position editor (stones of either colour in any number with a side to
// move of its own), and the position at any point of the line as the brains
// and the solver get it: the set-up, of either colour, then the moves.
#include "web_game.h"

#include <algorithm>

#include "web_game_detail.h"

namespace kavrin::web {

TGamePosition TWebGame::PositionAt(int ply) const {
  // The editor's stones are all set-up, in no order of play.
  const int setup = Edited ? int(Moves.size()) : std::min(ply, SetupCount);
  TGamePosition position;
  for (int i = 0; i < setup; ++i) position.Place(Moves[size_t(i)].X, Moves[size_t(i)].Y, Moves[size_t(i)].Colour);
  position.FirstToMove = Edited ? EditToMove : setup < SetupCount ? Moves[size_t(setup)].Colour : SetupToMove;
  if (!Edited)
    for (int i = setup; i < ply; ++i) position.Play(Moves[size_t(i)].X, Moves[size_t(i)].Y);
  return position;
}

bool TWebGame::SetupInTurn() const {
  int black = 0;
  for (int i = 0; i < SetupCount; ++i) black += Moves[size_t(i)].Colour == 1;
  return 2 * black - SetupCount == (SetupToMove == 1 ? 0 : 1);
}

std::string TWebGame::FiveOn(const TGamePosition& position) {
  for (const manager::TGameStone& s : position.Stones())
    if (MakesFive(position.Cells, s.X, s.Y)) return "through " + std::to_string(s.X) + "," + std::to_string(s.Y);
  return "";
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
    // Any stones, with either side to move, become the game's set-up; only
    // a position that is over already has no game to go on.
    const TGamePosition position = PositionAt(0);
    if (const std::string five = FiveOn(position); !five.empty())
      return {409, "the position already holds five in a row (" + five + "): there is no game to play from it"};
    if (position.Full()) return {409, "the board is full: there is no move to play from it"};
    std::vector<TTreeNode> stones;
    for (const TMove& m : Moves) stones.push_back(StoneNode(m.X, m.Y, m.Colour));
    Edited = false;
    Moves.clear();
    for (const TTreeNode& s : SetupOrder(stones)) Moves.push_back({s.X, s.Y, -1, -2, s.Colour});
    SetupCount = int(Moves.size());
    SetupToMove = EditToMove;
    Tree.Clear();
    Note = "The edited position is on the board: start from it, or place more stones in turn.";
  }
  LayPosition();
  Changed();
  Wake.notify_all();
  return {};
}

}  // namespace kavrin::web
