/*
 * Runs one game between a person and a brain, or between two brains, for the web page. Requests
 * change the position, moves and phase while holding Lock; when the phase becomes Brain they wake
 * the worker thread, which copies the turn, releases Lock, asks the brain process and takes Lock
 * again to enter the answer. Generation ties the two sides together: Restart counts it up, and the
 * worker drops an answer that belongs to an older count. Helpers such as StartPlay, Finish and
 * CheckEnd expect Lock to be held already and must not take it again.
 */
#include "web_game.h"

#include <cstdio>

#include "brain_turn.h"
#include "json.h"

namespace {
using Clock = std::chrono::steady_clock;

const char* ColourName(int colour) { return colour == 1 ? "Black" : "White"; }

// A fault in words a player reads.
std::string FaultWords(const std::string& fault) {
  if (fault == "illegal") return "made an illegal move";
  if (fault == "timeout") return "ran out of time";
  if (fault == "crash") return "crashed";
  if (fault == "hang") return "stopped answering";
  if (fault == "protocol") return "broke the protocol";
  return fault;
}

}  // namespace

TWebGame::TWebGame(const TWebSettings& settings, std::string id) : Id(std::move(id)), Settings(settings) {
  LastSeen = Clock::now();
  // Started last, when the members the worker reads are initialised; the phase is still Setup, so
  // it goes straight to waiting.
  Thread = std::thread([this] { Worker(); });
}

TWebGame::~TWebGame() {
  {
    std::lock_guard<std::mutex> lock(Lock);
    // Set under the lock, so the worker cannot test its wait condition, miss the change and then
    // sleep through the notification. The block ends before the join because the worker needs Lock
    // to leave.
    Closing = true;
    Cancel = true;
  }
  Wake.notify_all();
  Thread.join();
}

void TWebGame::Touch() {
  std::lock_guard<std::mutex> lock(Lock);
  LastSeen = Clock::now();
}

double TWebGame::IdleSeconds() {
  std::lock_guard<std::mutex> lock(Lock);
  return std::chrono::duration<double>(Clock::now() - LastSeen).count();
}

// Against a person the brain uses slot 0 whichever colour it has, so its process can stay running
// from one game to the next.
int TWebGame::BrainSlot(int colour) const { return Setup.Watch && colour == 2 ? 1 : 0; }

// Outside watch mode the name is empty while EngineColour is 0, before it is settled who plays
// which colour.
std::string TWebGame::PlayerName(int colour) const {
  if (Setup.Watch) return Settings.Brains[Setup.Brains[colour - 1]].Name;
  if (EngineColour == 0) return "";
  return colour == EngineColour ? Settings.Brains[Setup.Brains[0]].Name : "You";
}

// Clears the outcome but leaves Position, Moves, Messages and Phase to the caller, which must set
// a phase afterwards. The new Generation makes a late answer void, while Cancel asks the running
// turn to stop early.
void TWebGame::Restart() {
  ++Generation;
  Cancel = true;
  Five.clear();
  Winner = 0;
  Result.clear();
  Fault.clear();
  Note.clear();
}

// Restarts the clock behind a person's move time and thinkingMs, even when the phase stays the
// same, as between the turns of two brains.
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

// Needs at least one stone on the board and looks only at the last one, so it must run after each
// stone played. The row is tested before the full board, so a last stone that completes one wins.
bool TWebGame::CheckEnd() {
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

TReply TWebGame::NewGame(const TNewGame& setup) {
  const int brains = int(Settings.Brains.size());
  // The checks come before Restart, so a refused request leaves the game in progress untouched.
  // Brains[1] counts only in watch mode.
  for (int i = 0; i < (setup.Watch ? 2 : 1); ++i)
    if (setup.Brains[i] < 0 || setup.Brains[i] >= brains) return {400, "no such brain"};
  if (setup.TurnMs < 1 || setup.TurnMs > Settings.MaxTurnMs)
    return {400, "the time per move must be from 1 to " + std::to_string(Settings.MaxTurnMs) + " ms"};
  if (setup.Opening < -1 || setup.Opening >= int(Settings.Openings.size())) return {400, "no such opening"};
  std::lock_guard<std::mutex> lock(Lock);
  Restart();
  Setup = setup;
  Position.Clear();
  Moves.clear();
  Messages.clear();
  if (setup.Opening >= 0)
    for (const TMatchMove& m : Settings.Openings[setup.Opening]) {
      Position.Play(m.X, m.Y);
      Moves.push_back({m.X, m.Y, -1, -2});
    }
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
    // Colours are 1 and 2, so 3 - toMove is the other one: with toMove 2 and EngineFirst false the
    // brain gets 1 and the person moves.
    EngineColour = Setup.EngineFirst ? toMove : 3 - toMove;
    SetPhase(toMove == EngineColour ? TPhase::Brain : TPhase::Person);
  }
  // Overrides the phase just set, so the worker is not asked for a move on a full board.
  if (Position.Full()) Finish({}, 0, "The board is full: a draw.");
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
  Position.Play(x, y);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - TurnSince).count();
  Moves.push_back({x, y, Phase == TPhase::Setup ? -1 : ms, Phase == TPhase::Setup ? -2 : -1});
  Note.clear();
  if (!CheckEnd() && Phase == TPhase::Person) SetPhase(TPhase::Brain);
  Changed();
  Wake.notify_all();
  return {};
}

TReply TWebGame::TakeBack() {
  std::lock_guard<std::mutex> lock(Lock);
  if (Setup.Watch) return {409, "there is nothing to take back while two brains play"};
  // EngineColour is also 0 when placed or loaded stones ended the game; taking one off then
  // reopens the placing.
  if (Phase == TPhase::Setup || EngineColour == 0) {
    // Stones placed by hand (or loaded) come off one by one.
    if (Moves.empty()) return {409, "there is no stone to take back"};
    Restart();
    Position.Undo();
    Moves.pop_back();
    SetPhase(TPhase::Setup);
    Changed();
    return {};
  }
  // The brain's answers after the person's last move, then that move.
  size_t keep = Moves.size();
  while (keep > 0 && Moves[keep - 1].By >= 0) --keep;
  // For person, brain, person, brain, keep has gone from 4 to 3 here and becomes 2 below, so two
  // stones come off; while the brain is still thinking only the person's stone does.
  if (keep == 0 || Moves[keep - 1].By != -1) return {409, "you have no move to take back"};
  --keep;
  Restart();
  while (Moves.size() > keep) {
    Position.Undo();
    Moves.pop_back();
  }
  while (!Messages.empty() && Messages.back().Move > int(Moves.size())) Messages.pop_back();
  SetPhase(Position.ColourToMove() == EngineColour ? TPhase::Brain : TPhase::Person);
  Changed();
  Wake.notify_all();
  return {};
}

TReply TWebGame::Load(const TSgfGame& game) {
  std::lock_guard<std::mutex> lock(Lock);
  Restart();
  // Brains, TurnMs and EngineFirst stay from the earlier setup, and a later HandOver plays with
  // them.
  Setup.Watch = false;
  Setup.PlaceByHand = true;
  Setup.Opening = -1;
  Position.Clear();
  Moves.clear();
  Messages.clear();
  EngineColour = 0;
  SetPhase(TPhase::Setup);
  for (const TSgfMove& m : game.Moves) {
    Position.Play(m.X, m.Y);
    Moves.push_back({m.X, m.Y, m.Ms, -2});
    // Moves recorded after a win or a full board are dropped.
    if (CheckEnd()) break;
  }
  Note = "Loaded " + std::to_string(Moves.size()) + " moves" +
         (game.Black.empty() && game.White.empty() ? "" : " of " + game.Black + " against " + game.White) + ".";
  Changed();
  Wake.notify_all();
  return {};
}

void TWebGame::Worker() {
  std::unique_lock<std::mutex> lock(Lock);
  for (;;) {
    // Between two brains the phase is still Brain after a turn, so the wait ends at once without a
    // notification.
    Wake.wait(lock, [&] { return Closing || Phase == TPhase::Brain; });
    if (Closing) break;

    // The turn to play, as things stand now.
    const long generation = Generation;
    const int colour = Position.ColourToMove();
    const int slot = BrainSlot(colour);
    const int brain = Setup.Watch ? Setup.Brains[slot] : Setup.Brains[0];
    const TGamePosition position = Position;
    const int turnMs = Setup.TurnMs;
    // Cleared while Lock is held: a Restart before this point already shows in the copies above,
    // and one after it sets Cancel again, so no request to stop is lost.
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
      // A process that ended while idle counts as a crash on this turn and loses the game; a new
      // one is started only for a later turn.
      const std::string state = process.ExitState();
      if (!state.empty()) turn = {"crash", "ended between turns (" + state + ")"};
    }
    if (turn.Fault.empty() && !process.Running()) {
      if (!process.Start(Settings.Brains[brain].Command, Settings.KeepStderr))
        turn = {"crash", "cannot start '" + Settings.Brains[brain].Command + "'"};
      ProcessBrain[slot] = brain;
      // No generation is -1, so a fresh process is always told the game from the start.
      ProcessGeneration[slot] = -1;
    }
    // A brain that has not seen this game yet gets START and then the
    // whole position; otherwise the last move.
    const bool hadTurn = ProcessGeneration[slot] == generation;
    if (turn.Fault.empty() && !hadTurn) {
      turn = StartBrainGame(process, Settings.StartMs, turnMs, 0);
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
        // The worker released Lock before the turn, so the callback can take it here. Lines from a
        // turn already given up are dropped.
        std::lock_guard<std::mutex> guard(Lock);
        if (generation != Generation) return;
        const std::string text = line.size() > 8 ? line.substr(8) : "";
        Messages.push_back({int(position.Moves.size()) + 1, brain, text, ReadReport(text)});
        if (Messages.size() > 400) Messages.erase(Messages.begin());
        Changed();
      });
    }
    // A brain that broke the rules, or whose turn was given up, may still
    // answer later: it starts afresh.
    if (!turn.Fault.empty()) process.Kill();

    lock.lock();
    // The game moved on during the turn, so neither answer nor fault concerns it any more; the
    // loop begins again from the current state, or ends when Closing is set.
    if (generation != Generation || Closing) continue;
    if (!turn.Fault.empty()) {
      const std::string name = Settings.Brains[brain].Name;
      Fault = name + " " + FaultWords(turn.Fault) + ": " + turn.Detail + ".";
      Note = "The game so far is kept; " + name + " starts afresh for the next game or after a takeback.";
      const int winner = 3 - colour;
      const std::string winnerName = PlayerName(winner);
      Finish({}, winner, std::string(ColourName(winner)) + (winnerName.empty() ? "" : " (" + winnerName + ")") +
                             " wins: " + ColourName(colour) + " " + FaultWords(turn.Fault) + ".");
    } else {
      Position.Play(turn.X, turn.Y);
      Moves.push_back({turn.X, turn.Y, turn.AnswerMs, brain});
      if (!CheckEnd()) SetPhase(Setup.Watch ? TPhase::Brain : TPhase::Person);
    }
    Changed();
  }
  lock.unlock();
  for (TBrainProcess& process : Processes)
    if (process.Running()) process.Stop(1000);
}

std::string TWebGame::StateJson(long since) {
  std::lock_guard<std::mutex> lock(Lock);
  LastSeen = Clock::now();
  // LastSeen is refreshed even for this short reply, so a polling page keeps the game from
  // counting as idle.
  if (since == Version) return "{\"version\":" + std::to_string(Version) + "}";
  // Indexed by TPhase, so the order must follow the enum.
  static const char* const PhaseNames[] = {"setup", "person", "brain", "over"};
  char buffer[96];
  std::string out = "{\"id\":" + JsonString(Id) + ",\"version\":" + std::to_string(Version);
  out += ",\"mode\":\"" + std::string(Setup.Watch ? "watch" : "play") + "\"";
  out += ",\"phase\":\"" + std::string(PhaseNames[int(Phase)]) + "\"";
  out += ",\"turnMs\":" + std::to_string(Setup.TurnMs);
  out += ",\"toMove\":" + std::to_string(Position.ColourToMove());
  out += ",\"engineColour\":" + std::to_string(EngineColour);
  out += ",\"black\":" + JsonString(PlayerName(1)) + ",\"white\":" + JsonString(PlayerName(2));
  if (Phase == TPhase::Brain) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - TurnSince).count();
    std::snprintf(buffer, sizeof buffer, ",\"thinkingMs\":%.0f", ms);
    out += buffer;
    out += ",\"thinker\":" + JsonString(PlayerName(Position.ColourToMove()));
  }
  out += ",\"moves\":[";
  for (size_t i = 0; i < Moves.size(); ++i) {
    const TMove& m = Moves[i];
    std::snprintf(buffer, sizeof buffer, "%s{\"x\":%d,\"y\":%d,\"ms\":%.0f,\"by\":\"%s\"}", i ? "," : "", m.X, m.Y,
                  m.Ms, m.By == -2 ? "placed" : m.By == -1 ? "person" : "brain");
    out += buffer;
  }
  out += "],\"five\":[";
  for (size_t i = 0; i < Five.size(); ++i)
    out += (i ? ",[" : "[") + std::to_string(Five[i].X) + "," + std::to_string(Five[i].Y) + "]";
  out += "],\"winner\":" + std::to_string(Winner);
  out += ",\"result\":" + JsonString(Result) + ",\"fault\":" + JsonString(Fault) + ",\"note\":" + JsonString(Note);
  // The latest lines of thinking, newest last.
  out += ",\"messages\":[";
  // With 400 lines kept, indexes 360 to 399 are sent.
  const size_t first = Messages.size() > 40 ? Messages.size() - 40 : 0;
  for (size_t i = first; i < Messages.size(); ++i) {
    const TMessage& m = Messages[i];
    out += (i > first ? "," : "") + std::string("{\"move\":") + std::to_string(m.Move) +
           ",\"brain\":" + JsonString(Settings.Brains[m.Brain].Name) + ",\"text\":" + JsonString(m.Text) +
           ",\"words\":" + JsonString(m.Reading.Words);
    if (m.Reading.Report) {
      out += ",\"depth\":" + std::to_string(m.Reading.Depth) + ",\"nodes\":" + std::to_string(m.Reading.Nodes);
      if (m.Reading.HasScore) out += ",\"score\":" + std::to_string(m.Reading.Score);
    }
    if (m.Reading.ProvenWin) out += ",\"proven\":\"win\"";
    if (m.Reading.ProvenLoss) out += ",\"proven\":\"loss\"";
    out += "}";
  }
  out += "]}";
  return out;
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
    // A win through the other side's fault gives B+F or W+F.
    if (Winner && !Fault.empty()) game.Result += "F";
    game.Comment = Result + (Fault.empty() ? "" : " " + Fault);
  }
  // The last field is true only for placed stones without a time; loaded moves that brought a
  // recorded time get false.
  for (const TMove& m : Moves) game.Moves.push_back({m.X, m.Y, m.Ms, m.By == -2 && m.Ms < 0});
  return WriteSgf(game);
}
