// The game's tree of variations: a loaded SGF laid out, the line in play
// kept in the tree, going to a node, promoting, deleting and adding
// variations, and turning the whole game.
#include "web_game.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "web_game_detail.h"

namespace kavrin::web {

TReply TWebGame::Load(const TSgfTree& game) {
  std::lock_guard<std::mutex> lock(Lock);
  Restart();
  if (Setup.Watch) EndSecond = true;
  Setup.Watch = false;
  Setup.PlaceByHand = true;
  Setup.Opening = -1;
  Position.Clear();
  Moves.clear();
  Messages.clear();
  EngineColour = 0;
  Edited = false;
  SetPhase(TPhase::Setup);
  ForgetReview();
  LoadedNames = {ValidUtf8(game.Black), ValidUtf8(game.White)};
  LoadedResult = ValidUtf8(game.Result);
  LoadedTitle = ValidUtf8(game.Name);
  // The set-up stones first, of either colour in any number, then the
  // game's tree below them; the opening's moves count as set-up too.
  Tree.Clear();
  int at = 0;
  for (const TTreeNode& stone : game.Setup) at = Tree.Add(at, stone);
  std::vector<std::pair<int, int>> copy{{0, at}};
  while (!copy.empty()) {
    const auto [from, to] = copy.back();
    copy.pop_back();
    for (int child : game.Tree.Node(from).Children)
      copy.push_back({child, Tree.Add(to, game.Tree.Node(child))});
  }
  // The main line as far as it goes before a five.
  const std::vector<int> path = Tree.Path(Tree.MainLeaf(0));
  size_t loaded = 0;
  {
    int cells[MatchBoardSize][MatchBoardSize] = {};
    while (loaded < path.size()) {
      const TTreeNode& n = Tree.Node(path[loaded++]);
      Moves.push_back({n.X, n.Y, n.Ms, n.By, n.Colour});
      cells[n.X][n.Y] = n.Colour;
      if (MakesFive(cells, n.X, n.Y)) break;
    }
  }
  SetupCount = std::min(int(game.Setup.size()) + game.OpeningMoves, int(Moves.size()));
  SetupToMove = SetupCount < int(path.size()) ? Tree.Node(path[size_t(SetupCount)]).Colour
                : game.OpeningMoves % 2 == 0 ? game.ToMove : 3 - game.ToMove;
  LayPosition();
  CheckEnd();
  const int variations = Tree.Size() - 1 - int(path.size());
  const int black =
      int(std::count_if(game.Setup.begin(), game.Setup.end(), [](const TTreeNode& s) { return s.Colour == 1; }));
  const int moves = int(Moves.size()) - int(game.Setup.size());
  Note = (SetupInTurn() ? "Loaded " + std::to_string(Moves.size()) + " moves"
                        : "Loaded a set-up of " + std::to_string(black) + " black and " +
                              std::to_string(int(game.Setup.size()) - black) + " white stones with " +
                              ColourWord(game.ToMove) + " to move, and " + std::to_string(moves) +
                              (moves == 1 ? " move" : " moves") + " after it") +
         (game.Black.empty() && game.White.empty() ? "" : " of " + LoadedNames[0] + " against " + LoadedNames[1]) +
         (variations > 0 ? " and " + std::to_string(variations) + " more in variations" : "") + ".";
  if (loaded < path.size()) {
    const size_t left = path.size() - loaded;
    LoadNote = "The game ends with a five at move " + std::to_string(loaded) + "; the " + std::to_string(left) +
               (left == 1 ? " move" : " moves") + " after it " + (left == 1 ? "was" : "were") + " not loaded.";
    Note += " " + LoadNote;
  }
  Changed();
  Wake.notify_all();
  return {};
}

void TWebGame::SyncTree() {
  Line.clear();
  if (Edited) return;  // the editor's stones have no order of play
  int at = 0;
  for (const TMove& m : Moves) {
    TTreeNode node;
    node.X = m.X;
    node.Y = m.Y;
    node.Colour = m.Colour;
    node.Ms = m.Ms;
    node.By = m.By;
    at = Tree.Add(at, node);
    Line.push_back(at);
  }
}

void TWebGame::DropLineEnd(size_t keep) {
  // Only a plain end of the line: where nothing branches off below, the
  // taken-back moves leave the tree too.
  if (keep >= Line.size()) return;
  for (size_t i = keep; i < Line.size(); ++i)
    if (Tree.Node(Line[i]).Children.size() > (i + 1 < Line.size() ? 1u : 0u)) return;
  Tree.Remove(Line[keep]);
  Line.resize(keep);
}

void TWebGame::LayLine(const std::vector<int>& path) {
  // A line that ends inside the set-up: the colour of the stone that came
  // next there is to move.
  if (int(path.size()) < SetupCount) {
    SetupToMove = Moves[path.size()].Colour;
    SetupCount = int(path.size());
  }
  Moves.clear();
  for (int id : path) {
    const TTreeNode& n = Tree.Node(id);
    Moves.push_back({n.X, n.Y, n.Ms, n.By, n.Colour});
  }
  LayPosition();
  while (!Messages.empty() && Messages.back().Move > int(Moves.size())) Messages.pop_back();
}

TReply TWebGame::GoTo(int node) {
  std::lock_guard<std::mutex> lock(Lock);
  if (Edited) return {409, "the board is in the editor: leave it first with “Play from it”"};
  if (Setup.Watch) return {409, "a game two brains play has no variations; start a game to play"};
  if (!Tree.Has(node)) return {400, "no such node in the game's tree"};
  const std::vector<int> path = Tree.Path(Tree.MainLeaf(node));
  if (path == Line) return {};
  Restart();
  LayLine(path);
  if (Phase != TPhase::Setup) {
    // As after a rewind: the person moves at the end of the line, the brain
    // plays the other colour and is told the position anew.
    EngineColour = 3 - Position.ColourToMove();
    SetPhase(TPhase::Person);
    CheckEnd();
  }
  Changed();
  Wake.notify_all();
  return {};
}

TReply TWebGame::Promote(int node) {
  std::lock_guard<std::mutex> lock(Lock);
  if (node <= 0 || !Tree.Has(node)) return {400, "no such variation"};
  Tree.Promote(node);
  Changed();
  return {};
}

TReply TWebGame::Delete(int node) {
  std::lock_guard<std::mutex> lock(Lock);
  if (Edited) return {409, "the board is in the editor: leave it first with “Play from it”"};
  if (node <= 0 || !Tree.Has(node)) return {400, "no such variation"};
  if (Setup.Watch) return {409, "a game two brains play has no variations"};
  const auto on = std::find(Line.begin(), Line.end(), node);
  if (on != Line.end()) {
    // The game's own line loses its end: it goes on along the parent's
    // main continuation that is left, and the person moves there.
    const int parent = Tree.Node(node).Parent;
    Tree.Remove(node);
    Restart();
    LayLine(Tree.Path(Tree.MainLeaf(parent)));
    if (Phase != TPhase::Setup) {
      EngineColour = 3 - Position.ColourToMove();
      SetPhase(TPhase::Person);
      CheckEnd();
    }
    Wake.notify_all();
  } else {
    Tree.Remove(node);
  }
  Changed();
  return {};
}

TReply TWebGame::AddVariation(const TVariationRequest& request) {
  std::lock_guard<std::mutex> lock(Lock);
  const int from = CheckPly(request.Ply);
  const auto& moves = request.Moves;
  if (from < 0) return {400, "\"ply\" must be from 0 to " + std::to_string(Moves.size())};
  if (moves.empty()) return {400, "a variation needs at least one move"};
  TGamePosition position = PositionAt(from);
  int at = from == 0 ? 0 : Line[size_t(from - 1)];
  for (const auto& [x, y] : moves)
    if (!position.Free(x, y)) {
      return {400, "the move " + std::to_string(x) + "," + std::to_string(y) + " is off the board or taken"};
    } else {
      position.Play(x, y);
      if (MakesFive(position.Cells, x, y)) break;
    }
  // Checked whole first, so that a bad move leaves the tree as it was.
  TGamePosition again = PositionAt(from);
  for (const auto& [x, y] : moves) {
    TTreeNode node;
    node.X = x;
    node.Y = y;
    node.Colour = again.ColourToMove();
    again.Play(x, y);
    at = Tree.Add(at, node);
    if (MakesFive(again.Cells, x, y)) break;
  }
  Changed();
  return {};
}

TReply TWebGame::Transform(const std::string& kind) {
  const bool rotate = kind == "rotate";
  if (!rotate && kind != "flip") return {400, "\"kind\" must be \"rotate\" or \"flip\""};
  constexpr int last = MatchBoardSize - 1;
  auto map = [rotate](int x, int y) { return rotate ? TPoint{last - y, x} : TPoint{last - x, y}; };
  std::lock_guard<std::mutex> lock(Lock);
  if (Setup.Watch && Phase != TPhase::Over) return {409, "a game two brains play turns only when it is over"};
  if (Edited) {
    for (TMove& m : Moves) {
      const TPoint to = map(m.X, m.Y);
      m.X = to.X;
      m.Y = to.Y;
    }
    LayPosition();
  } else {
    Tree.Transform(map);
    const std::vector<int> line = Line;
    LayLine(line);
  }
  for (TMatchMove& m : Five) {
    const TPoint to = map(m.X, m.Y);
    m = {to.X, to.Y};
  }
  // The brains are told the turned position anew; what was thought about the
  // old one is of no use.
  ++Generation;
  Cancel = true;
  *Analyser.Stop = true;
  *Solver.Stop = true;
  Analysis.reset();
  Solution.reset();
  ThreatCells = nullptr;
  ForgetReview();
  Changed();
  Wake.notify_all();
  return {};
}

}  // namespace kavrin::web
