// The jobs beside a game: the analysis brain and the solver, each in a
// thread of its own with its own stop flag, bounded in time (and the
// solvers in number over the server); the threats read through the solver.
#include "web_game.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "web_game_detail.h"

namespace kavrin::web {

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

void TWebGame::EndSideJob(TSideJob& job) {
  *job.Stop = true;
  if (job.Thread.joinable()) job.Thread.join();
}

TWebGame::TStopFlag TWebGame::NextRun(TSideJob& job) {
  *job.Stop = true;
  job.Stop = std::make_shared<std::atomic<bool>>(false);
  return job.Stop;
}

TReply TWebGame::Analyse(const TThinkRequest& request, const std::string& kind) {
  std::lock_guard<std::mutex> jobs(JobLock);
  std::unique_lock<std::mutex> lock(Lock);
  if (Closing) return {409, "the game is closing"};
  const int ply = CheckPly(request.Ply);
  if (ply < 0) return {400, "\"ply\" must be from 0 to " + std::to_string(Moves.size())};
  if (request.Ms < 0 || request.Ms > Settings.MaxTurnMs)
    return {400, "\"ms\" must be from 0 (until stopped) to " + std::to_string(Settings.MaxTurnMs)};
  const TGamePosition position = PositionAt(ply);
  if (position.Full()) return {409, "the board is full"};
  if (const std::string five = FiveOn(position); !five.empty())
    return {409, "the position already holds five in a row (" + five + "): there is nothing to analyse"};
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
      auto onMessage = [&](const std::string& line) {
        const std::string text = line.size() > 8 ? line.substr(8) : "";
        update([&](TAnalysis& a) { ReadThinkingLine(text, a); });
      };
      // The whole position, an edited one's too: BEGIN or a BOARD block.
      TTurnRequest request;
      request.Position = &position;
      request.TurnMs = ms;
      request.ToleranceMs = Settings.HangMs;  // a late answer is still the analysis's result
      request.HangMs = Settings.HangMs;
      request.Cancel = stop.get();
      request.MaxMessages = 0;  // read into the layer, not kept
      turn = PlayBrainTurn(process, request, onMessage);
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
  const TGamePosition position = PositionAt(ply);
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

TReply TWebGame::StopSolve() {
  std::lock_guard<std::mutex> jobs(JobLock);
  // The solver's thread ends its process and writes "stopped" as it goes.
  EndSideJob(Solver);
  std::lock_guard<std::mutex> lock(Lock);
  Changed();
  return {};
}

TWebGame::TSolverRun TWebGame::RunSolverProcess(const std::string& options, const TGamePosition& position,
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
    for (const manager::TGameStone& s : position.Stones())
      file << s.X << "," << s.Y << "," << (s.Colour == position.ColourToMove() ? 1 : 2) << "\n";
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

void TWebGame::RunSolver(long generation, TGamePosition position, int ms, TStopFlag stop) {
  // One line of JSON. The solver may spend half its time again writing out
  // a line, and starts in about a tenth of a second; after that it is
  // ended, as it is when the solve is no longer wanted.
  // The proof tree too, where the solver writes one.
  const std::string proofPath = (std::filesystem::temp_directory_path() /
                                 ("kavrin-web-" + std::to_string(getpid()) + "-" + Id + "-proof-" +
                                  std::to_string(generation) + ".sgf"))
                                    .string();
  TSolverRun run = RunSolverProcess("--json --both --ms " + std::to_string(ms) +
                                        (Settings.SolverSgf ? " --sgf " + ShellWord(proofPath) : ""),
                                    position, std::to_string(generation), ms + ms / 2 + 1000, stop.get());
  TSgfTree proof;
  if (Settings.SolverSgf) {
    std::ifstream file(proofPath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string why;
    // The proof's colours follow the solver's (the attacker may be black
    // there); its moves are laid in turn from the position when added.
    if (text.empty() || !ReadSgfTree(text, proof, why)) proof = TSgfTree();
    std::filesystem::remove(proofPath);
  }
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
  if (run.Error.empty() && !Solution->Line.empty()) Solution->Proof = proof.Tree;
  Changed();
}

TReply TWebGame::AddProof() {
  std::lock_guard<std::mutex> lock(Lock);
  if (Edited) return {409, "an edited position has no game tree to add the proof to"};
  if (!Solution || Solution->Running || Solution->Proof.Size() <= 1) return {409, "there is no proof tree to add"};
  const int ply = Solution->Ply;
  if (ply > int(Moves.size())) return {409, "the solved position is no longer on the game's line"};
  // Laid in turn from the solved position: the attacker, the colour to
  // move there, first.
  const int attacker = Solution->Side;
  std::vector<std::tuple<int, int, int>> copy{{0, ply == 0 ? 0 : Line[size_t(ply - 1)], attacker}};
  while (!copy.empty()) {
    const auto [from, to, colour] = copy.back();
    copy.pop_back();
    for (int child : Solution->Proof.Node(from).Children) {
      TTreeNode node = Solution->Proof.Node(child);
      node.Colour = colour;
      node.Ms = -1;
      node.By = -2;
      copy.push_back({child, Tree.Add(to, node), 3 - colour});
    }
  }
  Changed();
  return {};
}

TReply TWebGame::Threats(const TThinkRequest& request) {
  if (Settings.Solver.empty()) return {409, "no solver: kavrin-solve was not found next to the server"};
  TGamePosition position;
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
  const TGamePosition now = PositionAt(ply);
  const std::vector<manager::TGameStone> stones = now.Stones(), asked = position.Stones();
  if (now.ColourToMove() != position.ColourToMove() ||
      !std::equal(stones.begin(), stones.end(), asked.begin(), asked.end(),
                  [](const auto& a, const auto& b) { return a.X == b.X && a.Y == b.Y && a.Colour == b.Colour; }))
    return {409, "the position changed while its threats were read"};
  threats["ply"] = ply;
  ThreatCells = threats;
  Changed();
  return {};
}

}  // namespace kavrin::web
