#include "web_game.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "brain_turn.h"
#include "text.h"

namespace kavrin::web {

using manager::MakesFive;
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
  if (EngineColour == 0) return "";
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
  Position.Clear();
  Moves.clear();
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
  if (Setup.Watch) return {409, "there is nothing to take back while two brains play"};
  if (Phase == TPhase::Setup || EngineColour == 0) {
    // Stones placed by hand (or loaded) come off one by one.
    if (Moves.empty()) return {409, "there is no stone to take back"};
    Restart();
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
  Truncate(keep);
  SetPhase(Position.ColourToMove() == EngineColour ? TPhase::Brain : TPhase::Person);
  Changed();
  Wake.notify_all();
  return {};
}

TReply TWebGame::Rewind(const TRewindRequest& request) {
  std::lock_guard<std::mutex> lock(Lock);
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

TReply TWebGame::Load(const TSgfGame& game) {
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
  SetPhase(TPhase::Setup);
  SetupCount = 0;
  size_t loaded = 0;
  for (const TSgfMove& m : game.Moves) {
    Moves.push_back({m.X, m.Y, m.Ms, -2, Position.ColourToMove()});
    Position.Play(m.X, m.Y);
    ++loaded;
    if (m.Opening && SetupCount == int(loaded) - 1) SetupCount = int(loaded);
    if (CheckEnd()) break;
  }
  Note = "Loaded " + std::to_string(Moves.size()) + " moves" +
         (game.Black.empty() && game.White.empty() ? ""
                                                   : " of " + ValidUtf8(game.Black) + " against " + ValidUtf8(game.White)) +
         ".";
  if (loaded < game.Moves.size()) {
    const size_t left = game.Moves.size() - loaded;
    LoadNote = "The game ends with a five at move " + std::to_string(loaded) + "; the " + std::to_string(left) +
               (left == 1 ? " move" : " moves") + " after it " + (left == 1 ? "was" : "were") + " not loaded.";
    Note += " " + LoadNote;
  }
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
  TGamePosition position;
  for (int i = 0; i < ply; ++i) position.Play(Moves[i].X, Moves[i].Y);
  if (position.Full()) return {409, "the board is full"};
  if (ply > 0 && MakesFive(position.Cells, Moves[ply - 1].X, Moves[ply - 1].Y))
    return {409, "the game is over at that move: there is nothing to analyse"};
  const long generation = ++SideJobs;
  Analyser.Generation = generation;  // from now on the old analysis writes nothing
  const TStopFlag stop = NextRun(Analyser);
  Analysis = TAnalysis();
  Analysis->Kind = kind;
  Analysis->Running = true;
  Analysis->Ply = ply;
  Analysis->Side = position.ColourToMove();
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

void TWebGame::RunAnalysis(long generation, TGamePosition position, int ms, TStopFlag stop) {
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
      TTurnRequest request;
      request.Position = &position;
      request.TurnMs = ms;
      request.ToleranceMs = Settings.HangMs;  // a late answer is still the analysis's result
      request.HangMs = Settings.HangMs;
      request.Cancel = stop.get();
      request.MaxMessages = 0;  // read into the layer, not kept
      turn = PlayBrainTurn(process, request, [&](const std::string& line) {
        const std::string text = line.size() > 8 ? line.substr(8) : "";
        update([&](TAnalysis& a) { ReadThinkingLine(text, a); });
      });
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
  TGamePosition position;
  for (int i = 0; i < ply; ++i) position.Play(Moves[i].X, Moves[i].Y);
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
  Solution->Side = position.ColourToMove();
  Changed();
  lock.unlock();
  const int ms = request.Ms;
  Solver.Thread = std::thread([this, generation, position, ms, stop] {
    RunSolver(generation, position, ms, stop);
    Solves.Give();
  });
  return {};
}

void TWebGame::RunSolver(long generation, TGamePosition position, int ms, TStopFlag stop) {
  // The position as an SGF file the solver reads; the side to move is the
  // colour whose turn it is.
  TSgfGame game;
  game.Application = "kavrin-web";
  for (const TMatchMove& m : position.Moves) game.Moves.push_back({m.X, m.Y, -1, false});
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kavrin-web-" + std::to_string(getpid()) + "-" + Id + "-" + std::to_string(generation) + ".sgf"))
                               .string();
  std::string error;
  {
    std::ofstream file(path);
    file << WriteSgf(game);
    if (!file) error = "cannot write the position to " + path;
  }
  std::string line;
  if (error.empty()) {
    TBrainProcess process;
    const std::string command = ShellWord(Settings.Solver) + " --json --format sgf --ms " + std::to_string(ms) + " " +
                                ShellWord(path);
    if (!process.Start(command, Settings.KeepStderr)) {
      error = "cannot start the solver";
    } else {
      // One line of JSON. The solver may spend half its time again writing
      // out a line, and starts in about a tenth of a second; after that it
      // is ended, as it is when the solve is no longer wanted.
      const int limitMs = ms + ms / 2 + 1000;
      process.SetMaxLineBytes(SolverLineBytes);
      const TBrainProcess::TRead got = ReadAnswer(process, limitMs, stop.get(), line);
      if (got == TBrainProcess::TRead::Closed)
        error = "the solver ended without an answer (" + process.ExitState() + ")";
      else if (got == TBrainProcess::TRead::TooLong)
        error = "the solver's answer is longer than " + std::to_string(SolverLineBytes) + " bytes";
      else if (got == TBrainProcess::TRead::Timeout)
        error = *stop ? "stopped" : "the solver gave no answer within " + std::to_string(limitMs) + " ms";
      process.Kill();
    }
  }
  std::filesystem::remove(path);
  std::lock_guard<std::mutex> lock(Lock);
  if (Solver.Generation != generation || !Solution || Solution->Source != "solver") return;
  Solution->Running = false;
  if (error.empty()) {
    try {
      ReadSolverAnswer(line, *Solution);
    } catch (const TBadRequest& e) {
      error = e.what();
    }
  }
  if (!error.empty()) Solution->Error = ValidUtf8(error);
  Changed();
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
              {"toMove", Position.ColourToMove()},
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
  state["solution"] = OrNull(Solution);
  return state;
}

std::string TWebGame::Sgf() {
  std::lock_guard<std::mutex> lock(Lock);
  LastSeen = Clock::now();
  TSgfGame game;
  game.Application = "kavrin-web";
  game.Black = PlayerName(1);
  game.White = PlayerName(2);
  if (Phase == TPhase::Over) {
    game.Result = Winner == 1 ? "B+" : Winner == 2 ? "W+" : "0";
    if (Winner && !Fault.empty()) game.Result += "F";
    game.Comment = Result + (Fault.empty() ? "" : " " + Fault);
  }
  for (size_t i = 0; i < Moves.size(); ++i) {
    const TMove& m = Moves[i];
    game.Moves.push_back({m.X, m.Y, m.Ms, int(i) < SetupCount && m.Ms < 0});
  }
  return WriteSgf(game);
}

}  // namespace kavrin::web
