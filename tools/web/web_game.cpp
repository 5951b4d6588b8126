// A game on the server: its phases, the person's moves, takebacks and
// rewinds, the worker thread that runs the brains' turns, and the state the
// page polls for.
#include "web_game.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "web_game_detail.h"

namespace kavrin::web {

// The name an ABOUT answer gives (name="Kavrin", version="1.0", ...), with
// its version; empty when the answer names nothing.
std::string AboutName(const std::string& answer) {
  // Takes the text between key=" and the next quote. For version="1.0" the value begins 9
  // characters after the match, 7 for the key and 2 for =". A missing key or an unclosed quote
  // gives an empty string.
  auto value = [&](const std::string& key) {
    const size_t at = answer.find(key + "=\"");
    if (at == std::string::npos) return std::string();
    const size_t from = at + key.size() + 2, to = answer.find('"', from);
    return to == std::string::npos ? std::string() : answer.substr(from, to - from);
  };
  const std::string name = value("name"), version = value("version");
  // A version without a name counts as no name, so PlayerName falls back to the configured one.
  return name.empty() ? "" : version.empty() ? name : name + " " + version;
}

// Checks the two words before it changes game and throws TBadRequest on any other word. The brain
// indexes, the turn time and the opening are taken as they come; NewGame checks their ranges
// against the settings.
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
  // The time is rounded to whole milliseconds (12.6 becomes 13), and a negative time goes out as
  // -1. The brain's index is not sent: any By other than -2 and -1 becomes "brain".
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
  // Depth, nodes and score go out only for a text read as a report, so the page must expect them
  // to be absent. A proven result does not depend on that; if both flags were set, "loss" would
  // overwrite "win".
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
  // Started in the constructor's body, when all the members the worker reads have been
  // initialised.
  Thread = std::thread([this] { Worker(); });
}

TWebGame::~TWebGame() { Shutdown(); }

// The flags are set under Lock so that a thread about to wait cannot miss the wake-up. The joins
// come after Lock is released, because the worker needs it to finish its turn and leave its loop.
// A second call, such as the destructor's after an explicit one, finds Thread no longer joinable.
void TWebGame::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(Lock);
    Closing = true;
    Cancel = true;
    *Analyser.Stop = true;
    *Solver.Stop = true;
    *ReviewJob.Stop = true;
  }
  Wake.notify_all();
  Changes.notify_all();
  // JobLock is taken with Lock already released, which keeps the order of the two locks: JobLock
  // first, never while holding Lock.
  std::lock_guard<std::mutex> jobs(JobLock);
  if (Thread.joinable()) Thread.join();
  EndSideJob(Analyser);
  EndSideJob(Solver);
  EndSideJob(ReviewJob);
}

void TWebGame::Touch() {
  std::lock_guard<std::mutex> lock(Lock);
  LastSeen = Clock::now();
}

double TWebGame::IdleSeconds() {
  std::lock_guard<std::mutex> lock(Lock);
  // A long poll sets LastSeen only when it begins and ends, so a game with a waiting page would
  // otherwise seem idle for the length of the wait.
  if (Waiting > 0) return 0;
  return std::chrono::duration<double>(Clock::now() - LastSeen).count();
}

// Only white in a watched game uses the second process. In play the one brain has slot 0,
// whichever colour it plays.
int TWebGame::BrainSlot(int colour) const { return Setup.Watch && colour == 2 ? 1 : 0; }

// The caller holds Lock, and colour must be 1 or 2, since it indexes the arrays. EngineColour is 0
// while stones are placed, after loading and in the editor; then neither side is a brain and the
// names are those of the loaded game, or empty.
std::string TWebGame::PlayerName(int colour) const {
  auto brainName = [&](int slot) {
    if (!About[slot].empty()) return About[slot];
    return Settings.Brains[Setup.Brains[slot]].Name;
  };
  if (Setup.Watch) return brainName(colour - 1);
  if (EngineColour == 0) return LoadedNames[size_t(colour - 1)];
  return colour == EngineColour ? brainName(0) : "You";
}

void TWebGame::ForgetReview() {
  *ReviewJob.Stop = true;
  Reviewed.reset();
}

// The caller holds Lock. The new Generation makes the worker throw away the result of a turn in
// progress, and Cancel makes that turn end early. Moves, Phase and Messages stay as they are, so
// each caller has to set those it changes.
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
  // Both the person's answer time and the state's thinkingMs count from here, so a phase must be
  // entered through this method for the clock to start again.
  TurnSince = Clock::now();
}

void TWebGame::Finish(const std::vector<TMatchMove>& five, int winner, const std::string& result) {
  SetPhase(TPhase::Over);
  Five = five;
  Winner = winner;
  Result = result;
}

// Looks only for a five through the last stone, which must already be in Position. The five is
// tested before the full board, so a stone that fills the last cell and makes five wins instead of
// drawing.
bool TWebGame::CheckEnd() {
  if (Moves.empty()) return false;
  const TMove& last = Moves.back();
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
  // With 5 set-up stones and keep at 3, Moves[3] gives the colour to move and SetupCount becomes
  // 3. This has to be read before the resize below removes that stone.
  if (SetupCount > int(keep)) {
    // Cut inside the set-up: the colour of the stone that came next is to move.
    SetupToMove = Moves[keep].Colour;
    SetupCount = int(keep);
  }
  if (Moves.size() > keep) Moves.resize(keep);
  // Position is rebuilt after Moves and both set-up fields are final, as PositionAt reads all
  // three. Messages number their move from 1, so with 4 moves left those about move 5 and later
  // go.
  LayPosition();
  while (!Messages.empty() && Messages.back().Move > int(Moves.size())) Messages.pop_back();
}

// With 10 moves, 10 and -1 both give 10, while 11 gives -2. Callers can therefore treat any
// negative result as a bad request.
int TWebGame::CheckPly(int ply) const {
  if (ply == -1) return int(Moves.size());
  return ply < 0 || ply > int(Moves.size()) ? -2 : ply;
}

// The request is checked in full before Restart, so a refused one leaves the running game
// untouched. In play only the first brain index is checked, as the second is not used.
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
  // Assigned after the test above, which compares the old game's mode with the new one.
  Setup = setup;
  Edited = false;
  Position.Clear();
  Moves.clear();
  Tree.Clear();
  ForgetReview();
  LoadedNames = {};
  LoadedResult.clear();
  LoadedTitle.clear();
  Messages.clear();
  if (setup.Opening >= 0)
    for (const TMatchMove& m : Settings.Openings[setup.Opening])
      Moves.push_back({m.X, m.Y, -1, -2, Moves.size() % 2 == 0 ? 1 : 2});
  SetupCount = int(Moves.size());
  // The opening's stones alternate from black, so their number tells who is next: after three
  // stones, black, white, black, it is white's turn (2).
  SetupToMove = Moves.size() % 2 == 0 ? 1 : 2;
  LayPosition();
  EngineColour = 0;
  // StartPlay refuses any phase but Setup, so this comes first even when the game starts at once.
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
  // Once play has begun the choice is not stored, and StartPlay then answers 409.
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
    // 3 - toMove swaps the colours 1 and 2. After a three-stone opening white is to move; if the
    // person goes first, the engine gets colour 1 and the phase becomes Person.
    EngineColour = Setup.EngineFirst ? toMove : 3 - toMove;
    SetPhase(toMove == EngineColour ? TPhase::Brain : TPhase::Person);
  }
  // The stones already on the board may hold a five through the last one or fill the board. Finish
  // then replaces the phase just set with Over, before the worker can see it, since Lock is held.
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
  // Taken before SetPhase restarts the clock for the brain's turn.
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - TurnSince).count();
  const int colour = Position.ColourToMove();
  Moves.push_back({x, y, Phase == TPhase::Setup ? -1 : ms, Phase == TPhase::Setup ? -2 : -1, colour});
  Position.Play(x, y);
  // Stones placed by hand right after the set-up (or the opening) belong to it.
  if (Phase == TPhase::Setup && SetupCount == int(Moves.size()) - 1) {
    // The test above holds only when every earlier stone is set-up too. With 4 set-up stones, the
    // fifth makes SetupCount 5 and gives the turn to the other colour.
    ++SetupCount;
    SetupToMove = 3 - colour;
    LayPosition();
  }
  Note.clear();
  // CheckEnd runs in the Setup phase as well, so a five placed by hand ends the game. Otherwise
  // that phase stays, and the next stone is placed by hand too.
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
    // Back to Setup even from a finished game, so that more stones can be placed or HandOver can
    // start play.
    SetPhase(TPhase::Setup);
    Changed();
    return {};
  }
  // The brain's answers after the person's last move, then that move.
  size_t keep = Moves.size();
  while (keep > 0 && Moves[keep - 1].By >= 0) --keep;
  // Placed stones (-2) stop the search and are not taken back here. With By values -2, -2, -1, 0
  // the loop skips the brain's answer, finds the person's move third, and two stones stay.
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
  // DropLineEnd is not called here, unlike in TakeBack, which is why the later moves stay in the
  // tree.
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
  // The line may be cut right after a winning or board-filling stone, or not at all, and then the
  // game is over again.
  CheckEnd();
  Changed();
  Wake.notify_all();
  return {};
}

// Returns an empty string on success, else what went wrong, worded to follow the brain's name.
// about is set only on success. It can wait as long as HangMs for the answer, so the worker calls
// it without Lock.
std::string TWebGame::StartAndAsk(TBrainProcess& process, const std::string& command, std::string& about) {
  if (!process.Start(command, Settings.KeepStderr)) return "cannot start '" + ValidUtf8(command) + "'";
  // Its own name for the page: ABOUT, answered at once by a brain that
  // knows it; any other answer (UNKNOWN, say) leaves the configured name.
  if (!process.Send("ABOUT")) return "does not read ABOUT";
  std::string line;
  const TBrainProcess::TRead got = ReadAnswer(process, Settings.HangMs, nullptr, line);
  // Worker tells a hang from a crash by the opening words "no answer", so they must stay the same
  // in both places.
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
  // A new analysis begins for each ply, so lines from an earlier turn do not mix with this one's.
  // Within a turn the lines add to the same object.
  if (!asked && (!Analysis || Analysis->Kind != "play" || Analysis->Ply != ply)) {
    Analysis = TAnalysis();
    Analysis->Kind = "play";
    Analysis->Running = true;
  }
  TAnalysis& target = asked ? scratch : *Analysis;
  target.Ply = ply;
  target.Side = colour;
  if (!ReadThinkingLine(text, target)) return;
  // A running solver keeps the solution layer; the brain's announced win must not replace its
  // work.
  if (!target.Win.empty() && !(Solution && Solution->Running)) Solution = SolutionFromEngine(target);
}

// Each round copies the turn under Lock, talks to the brain without it, then takes Lock again and
// plays the answer only if Generation is unchanged. That is what lets requests change the game in
// the middle of a turn.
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
      // Killed without Lock so that requests need not wait for it. The worker is the one that
      // handles Processes, so no other thread needs to be kept out.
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
    const int ply = int(Moves.size());
    const int turnMs = Setup.TurnMs;
    // Cleared in the same locked stretch that copies Generation. A Restart before it is already in
    // the copies, and one after it sets Cancel again, so no cancellation is lost.
    Cancel = false;
    Changed();
    lock.unlock();

    // The process: one per configured brain, started when first needed
    // and again after a fault; a new game or a takeback tells it the game
    // anew with START.
    TBrainProcess& process = Processes[slot];
    TTurnResult turn;
    // The slot may still run the brain of an earlier game; stopping it lets the block below start
    // the right one.
    if (process.Running() && ProcessBrain[slot] != brain) process.Stop(2000);
    if (process.Running()) {
      const std::string state = process.ExitState();
      // A process that died while idle counts as a crash in this turn: it is not started again
      // here, and the game goes to the other side.
      if (!state.empty()) turn = {"crash", "ended between turns (" + state + ")"};
    }
    if (turn.Fault.empty() && !process.Running()) {
      std::string about;
      const std::string fault = StartAndAsk(process, Settings.Brains[brain].Command, about);
      if (!fault.empty()) turn = {fault.rfind("no answer", 0) == 0 ? "hang" : "crash", fault};
      ProcessBrain[slot] = brain;
      // Generation starts at 0 and counts up, so -1 matches no game and the fresh process is sure
      // to get START.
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
        // Lines that still arrive from a turn that was given up belong to a position no longer on
        // the board.
        if (generation != Generation) return;
        // Cuts off the 8 characters of "MESSAGE " with its space: "MESSAGE depth 5" leaves "depth
        // 5".
        const std::string text = line.size() > 8 ? line.substr(8) : "";
        // Thinking lines go to the analysis layer, the rest to the messages.
        TAnalysis probe;
        // The probe only tells which kind of line it is; ReadPlayThinking reads the text again
        // into the analysis that is kept.
        if (ReadThinkingLine(text, probe)) {
          ReadPlayThinking(text, ply, colour);
        } else {
          Messages.push_back({ply + 1, colour, PlayerName(colour), text, ReadReport(text)});
          // Drops the oldest line to bound the memory of a long game; State sends just the last
          // 40.
          if (Messages.size() > 400) Messages.erase(Messages.begin());
        }
        Changed();
      });
    }
    // A brain that broke the rules, or whose turn was given up, may still
    // answer later: it starts afresh.
    if (!turn.Fault.empty()) process.Kill();

    lock.lock();
    // Done before the generation check, so an analysis left from a given-up turn does not go on
    // showing as running. Its best move is set only when the answer counts.
    if (Analysis && Analysis->Kind == "play" && Analysis->Ply == ply) {
      Analysis->Running = false;
      Analysis->Searching.reset();
      if (turn.Fault.empty() && generation == Generation) Analysis->Best = TPoint{turn.X, turn.Y};
    }
    // The answer belongs to a game that has moved on, so it is dropped, fault or not, and the loop
    // looks at the current phase afresh.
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
      // The brain's index in By is what TakeBack later uses to tell its answers from the person's
      // moves.
      Moves.push_back({turn.X, turn.Y, turn.AnswerMs, brain, colour});
      Position.Play(turn.X, turn.Y);
      // In a watched game the phase stays Brain, so the next wait returns at once and the other
      // colour's process plays.
      if (!CheckEnd()) SetPhase(Setup.Watch ? TPhase::Brain : TPhase::Person);
    }
    Changed();
  }
  // The loop is left with Lock held; it is released first so that requests are not held up while
  // the brains stop.
  lock.unlock();
  for (TBrainProcess& process : Processes)
    if (process.Running()) process.Stop(1000);
}

TJson TWebGame::State(long since, int waitMs) {
  std::unique_lock<std::mutex> lock(Lock);
  LastSeen = Clock::now();
  // A page with an older version gets the state at once. The wait releases Lock, so the game can
  // change meanwhile.
  if (since == Version && waitMs > 0) {
    ++Waiting;
    Changes.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return Closing || Version != since; });
    --Waiting;
    LastSeen = Clock::now();
  }
  // Reached with the same version when the wait ran out, the game is closing, or no wait was asked
  // for.
  if (since == Version) return TJson{{"version", Version}};
  // Indexed by the phase's number, so the order must match the enumerators of TPhase.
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
  state["review"] = OrNull(Reviewed);
  state["solution"] = OrNull(Solution);
  return state;
}

std::string TWebGame::Sgf() {
  std::lock_guard<std::mutex> lock(Lock);
  LastSeen = Clock::now();
  std::string result = LoadedResult, comment;
  if (Phase == TPhase::Over) {
    // A loaded game's own result stands until play here ends. Black winning by a brain's fault
    // gives "B+F", SGF's form for a forfeit; a draw is "0" and takes no F, as Winner is 0.
    result = Winner == 1 ? "B+" : Winner == 2 ? "W+" : "0";
    if (Winner && !Fault.empty()) result += "F";
    comment = Result + (Fault.empty() ? "" : " " + Fault);
  }
  return WriteSgfTree(Tree, SetupCount, SetupToMove, PlayerName(1), PlayerName(2), result, LoadedTitle, comment);
}

}  // namespace kavrin::web
