#include "web_game.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "brain_turn.h"
#include "text.h"

namespace kavrin::web {

using manager::MakesFive;
using manager::ParseMove;
using manager::MatchBoardSize;
using manager::PlayBrainTurn;
using manager::ReadReport;
using manager::StartBrainGame;
using manager::TBrainProcess;
using manager::TGamePosition;
using manager::TMatchMove;
using manager::TSgfGame;
using manager::TSgfMove;
using manager::TTurnRequest;
using manager::TTurnResult;
using manager::ValidUtf8;
using manager::WriteSgf;

namespace {
using Clock = std::chrono::steady_clock;

const char* ColourName(int colour) { return colour == 1 ? "Black" : "White"; }
const char* ColourWord(int colour) { return colour == 1 ? "black" : "white"; }

// A fault in words a player reads.
std::string FaultWords(const std::string& fault) {
  if (fault == "illegal") return "made an illegal move";
  if (fault == "timeout") return "ran out of time";
  if (fault == "crash") return "crashed";
  if (fault == "hang") return "stopped answering";
  if (fault == "protocol") return "broke the protocol";
  return fault;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// One line that is not MESSAGE or DEBUG within ms, polling the stop flag.
TBrainProcess::TRead ReadAnswer(TBrainProcess& process, double ms, const std::atomic<bool>* stop, std::string& line) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    const double left = ms - std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (left <= 0 || (stop && *stop)) return TBrainProcess::TRead::Timeout;
    const TBrainProcess::TRead got = process.ReadLine(left < 50 ? left : 50, line);
    if (got == TBrainProcess::TRead::Closed || got == TBrainProcess::TRead::TooLong) return got;
    if (got == TBrainProcess::TRead::Line && !StartsWith(line, "MESSAGE") && !StartsWith(line, "DEBUG")) return got;
  }
}

// The solver's answer is one line of JSON with the whole winning line and
// its defences: more than a brain's lines, still bounded.
constexpr size_t SolverLineBytes = 4 << 20;

// A word for the shell: the path in single quotes.
std::string ShellWord(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// The name an ABOUT answer gives (name="Kavrin", version="1.0", ...), with
// its version; empty when the answer names nothing.
std::string AboutName(const std::string& answer) {
  auto value = [&](const std::string& key) {
    const size_t at = answer.find(key + "=\"");
    if (at == std::string::npos) return std::string();
    const size_t from = at + key.size() + 2, to = answer.find('"', from);
    return to == std::string::npos ? std::string() : answer.substr(from, to - from);
  };
  const std::string name = value("name"), version = value("version");
  return name.empty() ? "" : version.empty() ? name : name + " " + version;
}

bool TSolveSlots::Take() {
  std::lock_guard<std::mutex> lock(Lock);
  if (Used >= Most) return false;
  ++Used;
  return true;
}

void TSolveSlots::Give() {
  std::lock_guard<std::mutex> lock(Lock);
  --Used;
}

void from_json(const TJson& body, TNewGame& game) {
  std::string mode = "play", first = "person";
  ReadField(body, "mode", mode);
  ReadField(body, "first", first);
  if (mode != "play" && mode != "watch") throw TBadRequest("\"mode\" must be \"play\" or \"watch\"");
  if (first != "person" && first != "engine") throw TBadRequest("\"first\" must be \"person\" or \"engine\"");
  game.Watch = mode == "watch";
  game.EngineFirst = first == "engine";
  game.Brains = {0, 0};
  if (game.Watch) {
    ReadField(body, "black", game.Brains[0]);
    ReadField(body, "white", game.Brains[1]);
  } else {
    ReadField(body, "brain", game.Brains[0]);
  }
  ReadField(body, "turnMs", game.TurnMs);
  ReadField(body, "opening", game.Opening);
  ReadField(body, "setup", game.PlaceByHand);
}

void to_json(TJson& out, const TWebMove& m) {
  out = TJson{{"x", m.X},
              {"y", m.Y},
              {"ms", m.Ms < 0 ? -1 : long(m.Ms + 0.5)},
              {"by", m.By == -2 ? "placed" : m.By == -1 ? "person" : "brain"},
              {"colour", ColourWord(m.Colour)}};
}

void to_json(TJson& out, const TWebMessage& m) {
  out = TJson{{"move", m.Move},
              {"colour", ColourWord(m.Colour)},
              {"brain", m.Brain},
              {"text", m.Text},
              {"words", m.Reading.Words}};
  if (m.Reading.Report) {
    out["depth"] = m.Reading.Depth;
    out["nodes"] = m.Reading.Nodes;
    if (m.Reading.HasScore) out["score"] = m.Reading.Score;
  }
  if (m.Reading.ProvenWin) out["proven"] = "win";
  if (m.Reading.ProvenLoss) out["proven"] = "loss";
}

TWebGame::TWebGame(const TWebSettings& settings, TSolveSlots& solves, std::string id)
    : Id(std::move(id)), Settings(settings), Solves(solves) {
  LastSeen = Clock::now();
  Thread = std::thread([this] { Worker(); });
}

TWebGame::~TWebGame() { Shutdown(); }

void TWebGame::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(Lock);
    Closing = true;
    Cancel = true;
    *Analyser.Stop = true;
    *Solver.Stop = true;
  }
  Wake.notify_all();
  Changes.notify_all();
  std::lock_guard<std::mutex> jobs(JobLock);
  if (Thread.joinable()) Thread.join();
  EndSideJob(Analyser);
  EndSideJob(Solver);
}

void TWebGame::EndSideJob(TSideJob& job) {
  *job.Stop = true;
  if (job.Thread.joinable()) job.Thread.join();
}

TWebGame::TStopFlag TWebGame::NextRun(TSideJob& job) {
  *job.Stop = true;
  job.Stop = std::make_shared<std::atomic<bool>>(false);
  return job.Stop;
}

void TWebGame::Touch() {
  std::lock_guard<std::mutex> lock(Lock);
  LastSeen = Clock::now();
}

double TWebGame::IdleSeconds() {
  std::lock_guard<std::mutex> lock(Lock);
  if (Waiting > 0) return 0;
  return std::chrono::duration<double>(Clock::now() - LastSeen).count();
}

int TWebGame::BrainSlot(int colour) const { return Setup.Watch && colour == 2 ? 1 : 0; }

std::string TWebGame::PlayerName(int colour) const {
  auto brainName = [&](int slot) {
    if (!About[slot].empty()) return About[slot];
    return Settings.Brains[Setup.Brains[slot]].Name;
  };
  if (Setup.Watch) return brainName(colour - 1);
  if (EngineColour == 0) return LoadedNames[size_t(colour - 1)];
  return colour == EngineColour ? brainName(0) : "You";
}

void TWebGame::Restart() {
  ++Generation;
  Cancel = true;
  Five.clear();
  Winner = 0;
  Result.clear();
  Fault.clear();
  Note.clear();
  LoadNote.clear();
  // What was thought about another position is of no use now.
  *Analyser.Stop = true;
  *Solver.Stop = true;
  Analysis.reset();
  Solution.reset();
  ThreatCells = nullptr;
}

void TWebGame::SetPhase(TPhase phase) {
  Phase = phase;
  TurnSince = Clock::now();
}

void TWebGame::Finish(const std::vector<TMatchMove>& five, int winner, const std::string& result) {
  SetPhase(TPhase::Over);
  Five = five;
  Winner = winner;
  Result = result;
}

bool TWebGame::CheckEnd() {
  if (Position.Moves.empty()) return false;
  const TMatchMove last = Position.Moves.back();
  std::vector<TMatchMove> row;
  if (MakesFive(Position.Cells, last.X, last.Y, &row)) {
    const int colour = Position.Cells[last.X][last.Y];
    const std::string name = PlayerName(colour);
    Finish(row, colour, std::string(ColourName(colour)) + (name.empty() ? "" : " (" + name + ")") +
                            " wins with " + std::to_string(row.size()) + " in a row.");
    return true;
  }
  if (Position.Full()) {
    Finish({}, 0, "The board is full: a draw.");
    return true;
  }
  return false;
}

void TWebGame::Truncate(size_t keep) {
  while (Moves.size() > keep) {
    Position.Undo();
    Moves.pop_back();
  }
  while (!Messages.empty() && Messages.back().Move > int(Moves.size())) Messages.pop_back();
  if (SetupCount > int(keep)) SetupCount = int(keep);
}

int TWebGame::CheckPly(int ply) const {
  if (ply == -1) return int(Moves.size());
  return ply < 0 || ply > int(Moves.size()) ? -2 : ply;
}

TReply TWebGame::NewGame(const TNewGame& setup) {
  const int brains = int(Settings.Brains.size());
  for (int i = 0; i < (setup.Watch ? 2 : 1); ++i)
    if (setup.Brains[i] < 0 || setup.Brains[i] >= brains) return {400, "no such brain"};
  if (setup.TurnMs < 1 || setup.TurnMs > Settings.MaxTurnMs)
    return {400, "the time per move must be from 1 to " + std::to_string(Settings.MaxTurnMs) + " ms"};
  if (setup.Opening < -1 || setup.Opening >= int(Settings.Openings.size())) return {400, "no such opening"};
  std::lock_guard<std::mutex> lock(Lock);
  Restart();
  // A second brain from watching is ended at once, not when the game closes.
  if (!setup.Watch && Setup.Watch) EndSecond = true;
  Setup = setup;
  Edited = false;
  Position.Clear();
  Moves.clear();
  Tree.Clear();
  LoadedNames = {};
  LoadedResult.clear();
  LoadedTitle.clear();
  Messages.clear();
  if (setup.Opening >= 0)
    for (const TMatchMove& m : Settings.Openings[setup.Opening]) {
      Moves.push_back({m.X, m.Y, -1, -2, Position.ColourToMove()});
      Position.Play(m.X, m.Y);
    }
  SetupCount = int(Moves.size());
  EngineColour = 0;
  SetPhase(TPhase::Setup);
  // Without placing by hand the game goes on from the opening at once.
  const TReply reply = setup.PlaceByHand ? TReply() : StartPlay();
  Changed();
  Wake.notify_all();
  return reply;
}

TReply TWebGame::HandOver(int engineFirst) {
  std::lock_guard<std::mutex> lock(Lock);
  if (Edited) return {409, "the board is in the editor: leave it first with “Play from it”"};
  if (engineFirst >= 0 && Phase == TPhase::Setup) Setup.EngineFirst = engineFirst != 0;
  const TReply reply = StartPlay();
  if (reply.Status != 200) return reply;
  Changed();
  Wake.notify_all();
  return reply;
}

TReply TWebGame::StartPlay() {
  if (Phase != TPhase::Setup) return {409, "the stones are placed already"};
  const int toMove = Position.ColourToMove();
  if (Setup.Watch) {
    SetPhase(TPhase::Brain);
  } else {
    EngineColour = Setup.EngineFirst ? toMove : 3 - toMove;
    SetPhase(toMove == EngineColour ? TPhase::Brain : TPhase::Person);
  }
  CheckEnd();
  return {};
}

TReply TWebGame::PersonMove(int x, int y) {
  std::lock_guard<std::mutex> lock(Lock);
  if (Edited) return {409, "the board is in the editor: leave it first with “Play from it”"};
  if (x < 0 || y < 0 || x >= MatchBoardSize || y >= MatchBoardSize)
    return {400, "the cell " + std::to_string(x) + "," + std::to_string(y) + " is off the board"};
  if (Phase == TPhase::Over) return {409, "the game is over"};
  if (Phase == TPhase::Brain || (Phase == TPhase::Person && Setup.Watch))
    return {409, "it is not your turn: the engine is to move"};
  if (Phase != TPhase::Setup && Phase != TPhase::Person) return {409, "it is not your turn"};
  if (!Position.Free(x, y)) return {409, "the cell " + std::to_string(x) + "," + std::to_string(y) + " is taken"};
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - TurnSince).count();
  Moves.push_back({x, y, Phase == TPhase::Setup ? -1 : ms, Phase == TPhase::Setup ? -2 : -1, Position.ColourToMove()});
  Position.Play(x, y);
  // Stones placed by hand right after the opening belong to it.
  if (Phase == TPhase::Setup && SetupCount == int(Moves.size()) - 1) ++SetupCount;
  Note.clear();
  if (!CheckEnd() && Phase == TPhase::Person) SetPhase(TPhase::Brain);
  Changed();
  Wake.notify_all();
  return {};
}

TReply TWebGame::TakeBack() {
  std::lock_guard<std::mutex> lock(Lock);
  if (Edited) return {409, "the board is in the editor: leave it first with “Play from it”"};
  if (Setup.Watch) return {409, "there is nothing to take back while two brains play"};
  if (Phase == TPhase::Setup || EngineColour == 0) {
    // Stones placed by hand (or loaded) come off one by one.
    if (Moves.empty()) return {409, "there is no stone to take back"};
    Restart();
    DropLineEnd(Moves.size() - 1);
    Truncate(Moves.size() - 1);
    SetPhase(TPhase::Setup);
    Changed();
    return {};
  }
  // The brain's answers after the person's last move, then that move.
  size_t keep = Moves.size();
  while (keep > 0 && Moves[keep - 1].By >= 0) --keep;
  if (keep == 0 || Moves[keep - 1].By != -1) return {409, "you have no move to take back"};
  --keep;
  Restart();
  DropLineEnd(keep);
  Truncate(keep);
  SetPhase(Position.ColourToMove() == EngineColour ? TPhase::Brain : TPhase::Person);
  Changed();
  Wake.notify_all();
  return {};
}

TReply TWebGame::Rewind(const TRewindRequest& request) {
  std::lock_guard<std::mutex> lock(Lock);
  if (Edited) return {409, "the board is in the editor: leave it first with “Play from it”"};
  if (Setup.Watch) return {409, "a game two brains play cannot be rewound; start a game to play"};
  const int ply = CheckPly(request.Ply);
  if (ply < 0) return {400, "\"ply\" must be from 0 to " + std::to_string(Moves.size())};
  Restart();
  Truncate(size_t(ply));
  if (Phase == TPhase::Setup) {
    // Still placing stones: they just come off.
    Changed();
    return {};
  }
  // The brain takes the colour to move when it is to move next, else the
  // other; it is told the position anew (START and a BOARD block), as
  // after a takeback, since its generation has changed.
  const int toMove = Position.ColourToMove();
  EngineColour = request.Engine ? toMove : 3 - toMove;
  SetPhase(request.Engine ? TPhase::Brain : TPhase::Person);
  CheckEnd();
  Changed();
  Wake.notify_all();
  return {};
}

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
  LoadedNames = {ValidUtf8(game.Black), ValidUtf8(game.White)};
  LoadedResult = ValidUtf8(game.Result);
  LoadedTitle = ValidUtf8(game.Name);
  if (!game.InTurn) {
    // A set-up no game in turn reaches (a puzzle's): into the editor, to be
    // analysed and solved as it stands.
    Tree.Clear();
    Edited = true;
    EditToMove = game.ToMove;
    int black = 0;
    for (const TTreeNode& s : game.Setup) {
      Moves.push_back({s.X, s.Y, -1, -2, s.Colour});
      Position.Cells[s.X][s.Y] = s.Colour;
      Position.Moves.push_back({s.X, s.Y});
      black += s.Colour == 1;
    }
    SetupCount = int(Moves.size());
    const int moves = game.Tree.Size() - 1;
    Note = "Loaded a set-up of " + std::to_string(black) + " black and " + std::to_string(int(Moves.size()) - black) +
           " white stones with " + ColourWord(EditToMove) +
           " to move, which no game in turn reaches: it is in the editor, to analyse and solve" +
           (moves > 0 ? "; the " + std::to_string(moves) + (moves == 1 ? " move" : " moves") + " after it " + (moves == 1 ? "was" : "were") + " left out." : ".");
    Changed();
    Wake.notify_all();
    return {};
  }
  // The set-up stones first, then the game's tree below them.
  Tree.Clear();
  int at = 0;
  for (const TTreeNode& stone : game.Setup) at = Tree.Add(at, stone);
  SetupCount = int(game.Setup.size());
  std::vector<std::pair<int, int>> copy{{0, at}};
  while (!copy.empty()) {
    const auto [from, to] = copy.back();
    copy.pop_back();
    for (int child : game.Tree.Node(from).Children)
      copy.push_back({child, Tree.Add(to, game.Tree.Node(child))});
  }
  // The main line as far as it goes before a five.
  std::vector<int> path = Tree.Path(Tree.MainLeaf(0));
  size_t loaded = 0;
  for (int id : path) {
    const TTreeNode& n = Tree.Node(id);
    Moves.push_back({n.X, n.Y, n.Ms, n.By, n.Colour});
    Position.Play(n.X, n.Y);
    ++loaded;
    if (CheckEnd()) break;
  }
  const int variations = Tree.Size() - 1 - int(path.size());
  Note = "Loaded " + std::to_string(Moves.size()) + " moves" +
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
  Position.Clear();
  Moves.clear();
  for (int id : path) {
    const TTreeNode& n = Tree.Node(id);
    Moves.push_back({n.X, n.Y, n.Ms, n.By, n.Colour});
    Position.Play(n.X, n.Y);
  }
  while (!Messages.empty() && Messages.back().Move > int(Moves.size())) Messages.pop_back();
  SetupCount = std::min(SetupCount, int(Moves.size()));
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
  TGamePosition position;
  for (int i = 0; i < from; ++i) position.Play(Moves[size_t(i)].X, Moves[size_t(i)].Y);
  int at = from == 0 ? 0 : Line[size_t(from - 1)];
  for (const auto& [x, y] : moves)
    if (!position.Free(x, y)) {
      return {400, "the move " + std::to_string(x) + "," + std::to_string(y) + " is off the board or taken"};
    } else {
      position.Play(x, y);
      if (MakesFive(position.Cells, x, y)) break;
    }
  // Checked whole first, so that a bad move leaves the tree as it was.
  TGamePosition again;
  for (int i = 0; i < from; ++i) again.Play(Moves[size_t(i)].X, Moves[size_t(i)].Y);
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
  const int last = MatchBoardSize - 1;
  auto map = [rotate, last](int x, int y) { return rotate ? TPoint{last - y, x} : TPoint{last - x, y}; };
  std::lock_guard<std::mutex> lock(Lock);
  if (Setup.Watch && Phase != TPhase::Over) return {409, "a game two brains play turns only when it is over"};
  if (Edited) {
    for (TMove& m : Moves) {
      const TPoint to = map(m.X, m.Y);
      m.X = to.X;
      m.Y = to.Y;
    }
    Position.Clear();
    for (const TMove& m : Moves) {
      Position.Cells[m.X][m.Y] = m.Colour;
      Position.Moves.push_back({m.X, m.Y});
    }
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
  Changed();
  Wake.notify_all();
  return {};
}

std::string TWebGame::StartAndAsk(TBrainProcess& process, const std::string& command, std::string& about) {
  if (!process.Start(command, Settings.KeepStderr)) return "cannot start '" + ValidUtf8(command) + "'";
  // Its own name for the page: ABOUT, answered at once by a brain that
  // knows it; any other answer (UNKNOWN, say) leaves the configured name.
  if (!process.Send("ABOUT")) return "does not read ABOUT";
  std::string line;
  const TBrainProcess::TRead got = ReadAnswer(process, Settings.HangMs, nullptr, line);
  if (got == TBrainProcess::TRead::Timeout) return "no answer to ABOUT within " + std::to_string(Settings.HangMs) + " ms";
  if (got == TBrainProcess::TRead::Closed) return "ended before answering ABOUT (" + process.ExitState() + ")";
  if (got == TBrainProcess::TRead::TooLong)
    return "answered ABOUT with a line longer than " + std::to_string(process.MaxLine()) + " bytes";
  about = AboutName(line);
  return "";
}

void TWebGame::ReadPlayThinking(const std::string& text, int ply, int colour) {
  // An analysis the person asked for keeps the layer while it runs; a win
  // the brain announces still fills the solution layer.
  const bool asked = Analysis && Analysis->Kind != "play" && Analysis->Running;
  TAnalysis scratch;
  if (!asked && (!Analysis || Analysis->Kind != "play" || Analysis->Ply != ply)) {
    Analysis = TAnalysis();
    Analysis->Kind = "play";
    Analysis->Running = true;
  }
  TAnalysis& target = asked ? scratch : *Analysis;
  target.Ply = ply;
  target.Side = colour;
  if (!ReadThinkingLine(text, target)) return;
  if (!target.Win.empty() && !(Solution && Solution->Running)) Solution = SolutionFromEngine(target);
}

void TWebGame::Worker() {
  std::unique_lock<std::mutex> lock(Lock);
  for (;;) {
    Wake.wait(lock, [&] { return Closing || Phase == TPhase::Brain || EndSecond; });
    if (Closing) break;
    if (EndSecond) {
      EndSecond = false;
      About[1].clear();
      ProcessBrain[1] = -1;
      lock.unlock();
      Processes[1].Kill();
      lock.lock();
      continue;
    }

    // The turn to play, as things stand now.
    const long generation = Generation;
    const int colour = Position.ColourToMove();
    const int slot = BrainSlot(colour);
    const int brain = Setup.Watch ? Setup.Brains[slot] : Setup.Brains[0];
    const TGamePosition position = Position;
    const int ply = int(position.Moves.size());
    const int turnMs = Setup.TurnMs;
    Cancel = false;
    Changed();
    lock.unlock();

    // The process: one per configured brain, started when first needed
    // and again after a fault; a new game or a takeback tells it the game
    // anew with START.
    TBrainProcess& process = Processes[slot];
    TTurnResult turn;
    if (process.Running() && ProcessBrain[slot] != brain) process.Stop(2000);
    if (process.Running()) {
      const std::string state = process.ExitState();
      if (!state.empty()) turn = {"crash", "ended between turns (" + state + ")"};
    }
    if (turn.Fault.empty() && !process.Running()) {
      std::string about;
      const std::string fault = StartAndAsk(process, Settings.Brains[brain].Command, about);
      if (!fault.empty()) turn = {fault.rfind("no answer", 0) == 0 ? "hang" : "crash", fault};
      ProcessBrain[slot] = brain;
      ProcessGeneration[slot] = -1;
      std::lock_guard<std::mutex> guard(Lock);
      About[slot] = about;
      Changed();
    }
    // A brain that has not seen this game yet gets START and then the
    // whole position; otherwise the last move.
    const bool hadTurn = ProcessGeneration[slot] == generation;
    if (turn.Fault.empty() && !hadTurn) {
      turn = StartBrainGame(process, Settings.HangMs, turnMs, 0);
      // Its thinking as it goes, for the analysis layer; a brain that does
      // not know the key ignores it, as the protocol has it.
      process.Send("INFO show_detail 1");
      ProcessGeneration[slot] = generation;
    }
    if (turn.Fault.empty()) {
      TTurnRequest request;
      request.Position = &position;
      request.HadTurn = hadTurn;
      request.TurnMs = turnMs;
      request.ToleranceMs = Settings.ToleranceMs;
      request.HangMs = Settings.HangMs;
      request.Cancel = &Cancel;
      turn = PlayBrainTurn(process, request, [&](const std::string& line) {
        std::lock_guard<std::mutex> guard(Lock);
        if (generation != Generation) return;
        const std::string text = line.size() > 8 ? line.substr(8) : "";
        // Thinking lines go to the analysis layer, the rest to the messages.
        TAnalysis probe;
        if (ReadThinkingLine(text, probe)) {
          ReadPlayThinking(text, ply, colour);
        } else {
          Messages.push_back({ply + 1, colour, PlayerName(colour), text, ReadReport(text)});
          if (Messages.size() > 400) Messages.erase(Messages.begin());
        }
        Changed();
      });
    }
    // A brain that broke the rules, or whose turn was given up, may still
    // answer later: it starts afresh.
    if (!turn.Fault.empty()) process.Kill();

    lock.lock();
    if (Analysis && Analysis->Kind == "play" && Analysis->Ply == ply) {
      Analysis->Running = false;
      Analysis->Searching.reset();
      if (turn.Fault.empty() && generation == Generation) Analysis->Best = TPoint{turn.X, turn.Y};
    }
    if (generation != Generation || Closing) continue;
    if (!turn.Fault.empty()) {
      const std::string name = PlayerName(colour);
      Fault = name + " " + FaultWords(turn.Fault) + ": " + turn.Detail + ".";
      Note = "The game so far is kept; " + name + " starts afresh for the next game or after a takeback.";
      const int winner = 3 - colour;
      const std::string winnerName = PlayerName(winner);
      Finish({}, winner, std::string(ColourName(winner)) + (winnerName.empty() ? "" : " (" + winnerName + ")") +
                             " wins: " + ColourName(colour) + " " + FaultWords(turn.Fault) + ".");
    } else {
      Moves.push_back({turn.X, turn.Y, turn.AnswerMs, brain, colour});
      Position.Play(turn.X, turn.Y);
      if (!CheckEnd()) SetPhase(Setup.Watch ? TPhase::Brain : TPhase::Person);
    }
    Changed();
  }
  lock.unlock();
  for (TBrainProcess& process : Processes)
    if (process.Running()) process.Stop(1000);
}

TReply TWebGame::Analyse(const TThinkRequest& request, const std::string& kind) {
  std::lock_guard<std::mutex> jobs(JobLock);
  std::unique_lock<std::mutex> lock(Lock);
  if (Closing) return {409, "the game is closing"};
  const int ply = CheckPly(request.Ply);
  if (ply < 0) return {400, "\"ply\" must be from 0 to " + std::to_string(Moves.size())};
  if (request.Ms < 0 || request.Ms > Settings.MaxTurnMs)
    return {400, "\"ms\" must be from 0 (until stopped) to " + std::to_string(Settings.MaxTurnMs)};
  const TThinkPosition position = PositionAt(ply);
  if (position.Stones.size() >= size_t(MatchBoardSize * MatchBoardSize)) return {409, "the board is full"};
  if (const std::string five = FiveOn(position); !five.empty())
    return {409, "the position already holds five in a row (" + five + "): there is nothing to analyse"};
  const long generation = ++SideJobs;
  Analyser.Generation = generation;  // from now on the old analysis writes nothing
  const TStopFlag stop = NextRun(Analyser);
  Analysis = TAnalysis();
  Analysis->Kind = kind;
  Analysis->Running = true;
  Analysis->Ply = ply;
  Analysis->Side = position.ToMove;
  Changed();
  lock.unlock();
  // The old run was stopped with its own flag; the new one's is untouched.
  if (Analyser.Thread.joinable()) Analyser.Thread.join();
  const int ms = request.Ms == 0 ? Settings.MaxTurnMs : request.Ms;
  Analyser.Thread =
      std::thread([this, generation, position, ms, stop] { RunAnalysis(generation, position, ms, stop); });
  return {};
}

TReply TWebGame::StopAnalysis() {
  std::lock_guard<std::mutex> jobs(JobLock);
  EndSideJob(Analyser);
  std::lock_guard<std::mutex> lock(Lock);
  if (Analysis && Analysis->Kind != "play" && Analysis->Running) {
    Analysis->Running = false;
    Changed();
  }
  return {};
}

TReply TWebGame::Hint() {
  TThinkRequest request;
  {
    std::lock_guard<std::mutex> lock(Lock);
    if (Phase != TPhase::Person) return {409, "a hint is for your turn in a game against the engine"};
    request.Ms = Setup.TurnMs;
  }
  return Analyse(request, "hint");
}

void TWebGame::RunAnalysis(long generation, TThinkPosition position, int ms, TStopFlag stop) {
  // Stopped before it began: a new game came between the request and here.
  if (*stop) return;
  // Figures go into the layer only while this analysis is the game's.
  auto update = [&](const std::function<void(TAnalysis&)>& change) {
    std::lock_guard<std::mutex> lock(Lock);
    if (Analyser.Generation != generation || !Analysis || Analysis->Kind == "play") return;
    change(*Analysis);
    Changed();
  };
  TBrainProcess process;
  std::string fault;
  TTurnResult turn;
  if (!process.Start(Settings.AnalysisBrain, Settings.KeepStderr)) {
    fault = "cannot start '" + ValidUtf8(Settings.AnalysisBrain) + "'";
  } else {
    turn = StartBrainGame(process, Settings.HangMs, ms, 0, stop.get());
    process.Send("INFO show_detail 1");
    if (turn.Fault.empty()) {
      auto onMessage = [&](const std::string& line) {
        const std::string text = line.size() > 8 ? line.substr(8) : "";
        update([&](TAnalysis& a) { ReadThinkingLine(text, a); });
      };
      if (position.Edited) {
        turn = EditedTurn(process, position, ms, stop.get(), onMessage);
      } else {
        TTurnRequest request;
        request.Position = &position.InTurn;
        request.TurnMs = ms;
        request.ToleranceMs = Settings.HangMs;  // a late answer is still the analysis's result
        request.HangMs = Settings.HangMs;
        request.Cancel = stop.get();
        request.MaxMessages = 0;  // read into the layer, not kept
        turn = PlayBrainTurn(process, request, onMessage);
      }
    }
    if (!turn.Fault.empty() && turn.Fault != "cancelled") fault = FaultWords(turn.Fault) + ": " + turn.Detail;
  }
  // Stopping means ending the process: the engine's search has no other
  // way to be cut short.
  process.Kill();
  update([&](TAnalysis& a) {
    a.Running = false;
    a.Searching.reset();
    if (turn.Fault.empty() && turn.Answered) a.Best = TPoint{turn.X, turn.Y};
    if (!fault.empty()) a.Error = "the analysis brain " + fault;
  });
}

TReply TWebGame::Solve(const TThinkRequest& request) {
  if (Settings.Solver.empty()) return {409, "no solver: kavrin-solve was not found next to the server"};
  std::lock_guard<std::mutex> jobs(JobLock);
  std::unique_lock<std::mutex> lock(Lock);
  if (Closing) return {409, "the game is closing"};
  const int ply = CheckPly(request.Ply);
  if (ply < 0) return {400, "\"ply\" must be from 0 to " + std::to_string(Moves.size())};
  if (request.Ms < 1 || request.Ms > Settings.MaxSolveMs)
    return {400, "\"ms\" must be from 1 to " + std::to_string(Settings.MaxSolveMs)};
  const TThinkPosition position = PositionAt(ply);
  lock.unlock();
  // The slot is taken before the old solve of this game gives its own back,
  // so a game cannot hold two.
  EndSideJob(Solver);
  if (!Solves.Take()) return {503, "the solver is busy with other positions; try again in a moment"};
  lock.lock();
  const long generation = ++SideJobs;
  Solver.Generation = generation;
  const TStopFlag stop = NextRun(Solver);
  Solution = TSolution();
  Solution->Running = true;
  Solution->Ply = ply;
  Solution->Side = position.ToMove;
  Changed();
  lock.unlock();
  const int ms = request.Ms;
  Solver.Thread = std::thread([this, generation, position, ms, stop] {
    RunSolver(generation, position, ms, stop);
    Solves.Give();
  });
  return {};
}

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

TReply TWebGame::StopSolve() {
  std::lock_guard<std::mutex> jobs(JobLock);
  // The solver's thread ends its process and writes "stopped" as it goes.
  EndSideJob(Solver);
  std::lock_guard<std::mutex> lock(Lock);
  Changed();
  return {};
}

TWebGame::TSolverRun TWebGame::RunSolverProcess(const std::string& options, const TThinkPosition& position,
                                                const std::string& tag, int limitMs,
                                                const std::atomic<bool>* stop) const {
  // The position as a board file the solver reads: who 1 is the side to
  // move, so that an edited position of any stones is read as it is.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kavrin-web-" + std::to_string(getpid()) + "-" + Id + "-" + tag + ".txt"))
          .string();
  TSolverRun run;
  {
    std::ofstream file(path);
    file << "BOARD\n";
    for (const TMove& m : position.Stones)
      file << m.X << "," << m.Y << "," << (m.Colour == position.ToMove ? 1 : 2) << "\n";
    file << "DONE\n";
    if (!file) run.Error = "cannot write the position to " + path;
  }
  if (run.Error.empty()) {
    TBrainProcess process;
    // Its standard error comes with its answer: a position it refuses
    // (a finished game, say) is said in its own words.
    const std::string command =
        ShellWord(Settings.Solver) + " " + options + " --format board " + ShellWord(path) + " 2>&1";
    if (!process.Start(command, Settings.KeepStderr)) {
      run.Error = "cannot start the solver";
    } else {
      process.SetMaxLineBytes(SolverLineBytes);
      const TBrainProcess::TRead got = ReadAnswer(process, limitMs, stop, run.Line);
      if (got == TBrainProcess::TRead::Line && run.Line.rfind("kavrin-solve: ", 0) == 0) {
        run.Error = run.Line.substr(14);
        run.Line.clear();
        run.Refused = true;
      } else if (got == TBrainProcess::TRead::Closed) {
        run.Error = "the solver ended without an answer (" + process.ExitState() + ")";
      } else if (got == TBrainProcess::TRead::TooLong) {
        run.Error = "the solver's answer is longer than " + std::to_string(SolverLineBytes) + " bytes";
      } else if (got == TBrainProcess::TRead::Timeout) {
        run.Error = stop && *stop ? "stopped" : "the solver gave no answer within " + std::to_string(limitMs) + " ms";
      }
      process.Kill();
    }
  }
  std::filesystem::remove(path);
  return run;
}

void TWebGame::RunSolver(long generation, TThinkPosition position, int ms, TStopFlag stop) {
  // One line of JSON. The solver may spend half its time again writing out
  // a line, and starts in about a tenth of a second; after that it is
  // ended, as it is when the solve is no longer wanted.
  TSolverRun run = RunSolverProcess("--json --both --ms " + std::to_string(ms), position,
                                    std::to_string(generation), ms + ms / 2 + 1000, stop.get());
  std::lock_guard<std::mutex> lock(Lock);
  if (Solver.Generation != generation || !Solution || Solution->Source != "solver") return;
  Solution->Running = false;
  if (run.Error.empty()) {
    try {
      ReadSolverAnswer(run.Line, *Solution);
    } catch (const TBadRequest& e) {
      run.Error = e.what();
    }
  }
  if (!run.Error.empty()) (run.Refused ? Solution->Refused : Solution->Error) = ValidUtf8(run.Error);
  Changed();
}

TReply TWebGame::Threats(const TThinkRequest& request) {
  if (Settings.Solver.empty()) return {409, "no solver: kavrin-solve was not found next to the server"};
  TThinkPosition position;
  int ply;
  {
    std::lock_guard<std::mutex> lock(Lock);
    ply = CheckPly(request.Ply);
    if (ply < 0) return {400, "\"ply\" must be from 0 to " + std::to_string(Moves.size())};
    position = PositionAt(ply);
  }
  // The engine's own pattern tables, through the solver: quick, so the
  // request waits for it, a few seconds at most.
  const TSolverRun run = RunSolverProcess("--threats", position, "threats", 5000, nullptr);
  if (!run.Error.empty()) return {run.Refused ? 409 : 500, "the threats: " + run.Error};
  TJson threats;
  try {
    threats = TJson::parse(run.Line);
    for (const char* side : {"black", "white"})
      for (const char* kind : {"five", "openFour", "four"})
        for (const TJson& cell : threats.at(side).at(kind))
          if (!cell.is_array() || cell.size() != 2) throw TBadRequest("a cell is not [x, y]");
  } catch (const std::exception& e) {
    return {500, std::string("the solver's threats cannot be read: ") + e.what()};
  }
  std::lock_guard<std::mutex> lock(Lock);
  // The position may have changed meanwhile: then the answer is of no use.
  const TThinkPosition now = PositionAt(ply);
  if (now.Stones.size() != position.Stones.size() || now.ToMove != position.ToMove ||
      !std::equal(now.Stones.begin(), now.Stones.end(), position.Stones.begin(),
                  [](const TMove& a, const TMove& b) { return a.X == b.X && a.Y == b.Y && a.Colour == b.Colour; }))
    return {409, "the position changed while its threats were read"};
  threats["ply"] = ply;
  ThreatCells = threats;
  Changed();
  return {};
}

TJson TWebGame::State(long since, int waitMs) {
  std::unique_lock<std::mutex> lock(Lock);
  LastSeen = Clock::now();
  if (since == Version && waitMs > 0) {
    ++Waiting;
    Changes.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return Closing || Version != since; });
    --Waiting;
    LastSeen = Clock::now();
  }
  if (since == Version) return TJson{{"version", Version}};
  static const char* const PhaseNames[] = {"setup", "person", "brain", "over"};
  TJson state{{"id", Id},
              {"version", Version},
              {"mode", Setup.Watch ? "watch" : "play"},
              {"phase", PhaseNames[int(Phase)]},
              {"turnMs", Setup.TurnMs},
              {"toMove", Edited ? EditToMove : Position.ColourToMove()},
              {"edited", Edited},
              {"engineColour", EngineColour},
              {"black", PlayerName(1)},
              {"white", PlayerName(2)},
              {"brains", {{"black", PlayerName(1)}, {"white", PlayerName(2)}}}};
  if (Phase == TPhase::Brain) {
    state["thinkingMs"] = long(std::chrono::duration<double, std::milli>(Clock::now() - TurnSince).count());
    state["thinker"] = PlayerName(Position.ColourToMove());
  }
  state["moves"] = Moves;
  state["setupCount"] = SetupCount;
  state["tree"] = Tree;
  state["line"] = Line;
  TJson five = TJson::array();
  for (const TMatchMove& m : Five) five.push_back({m.X, m.Y});
  state["five"] = five;
  state["winner"] = Winner;
  state["result"] = Result;
  state["fault"] = Fault;
  state["note"] = Note;
  state["loadNote"] = LoadNote;
  // The latest lines of thinking, newest last.
  const size_t first = Messages.size() > 40 ? Messages.size() - 40 : 0;
  state["messages"] = std::vector<TMessage>(Messages.begin() + long(first), Messages.end());
  state["analysis"] = OrNull(Analysis);
  state["threats"] = ThreatCells;
  state["solution"] = OrNull(Solution);
  return state;
}

std::string TWebGame::Sgf() {
  std::lock_guard<std::mutex> lock(Lock);
  LastSeen = Clock::now();
  std::string result = LoadedResult, comment;
  if (Phase == TPhase::Over) {
    result = Winner == 1 ? "B+" : Winner == 2 ? "W+" : "0";
    if (Winner && !Fault.empty()) result += "F";
    comment = Result + (Fault.empty() ? "" : " " + Fault);
  }
  return WriteSgfTree(Tree, SetupCount, PlayerName(1), PlayerName(2), result, LoadedTitle, comment);
}

}  // namespace kavrin::web
