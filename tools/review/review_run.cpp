// Reviewing positions: the solver in this process, the engine as a brain
// child process, and the worker processes that do both for the positions of
// a review in parallel. The solver works on the engine's one global board,
// so a process solves one position at a time; parallel work needs processes.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "board/board.h"
#include "brain_process.h"
#include "lib/proven.h"
#include "brain_turn.h"
#include "report_reading.h"
#include "review.h"
#include "review_json.h"
#include "review_text.h"
#include "solver.h"

namespace kavrin::review {

using manager::TBrainProcess;
using manager::TGamePosition;

namespace {

using Clock = std::chrono::steady_clock;

TVerdict VerdictOf(const solve::TSideSolution& s) {
  TVerdict v;
  switch (s.Kind) {
    case solve::TWinKind::Fours:
      v.Kind = "fours";
      break;
    case solve::TWinKind::Threes:
      v.Kind = "threes";
      break;
    case solve::TWinKind::Engine:
      v.Kind = "engine";
      break;
    case solve::TWinKind::Unwritten:
      // A proven win without a line: no move to mark, so no win here.
      v.Unwalked = true;
      break;
    case solve::TWinKind::None:
      break;
  }
  v.Length = v.Win() ? s.Length : 0;
  v.Text = s.Text();
  if (v.Win())
    for (const solve::TLineMove& m : s.Line) v.Line.push_back({m.X, m.Y, m.Attacker});
  v.Ms = std::llround(s.Ms);
  return v;
}

// "MESSAGE depth 7 ev 172 n 21100 tm 412 [win fours ]pv 9,9 10,10": the
// depth, the score and the line of a completed iteration.
bool ReadDepthLine(const std::string& line, TEngineView& view) {
  std::istringstream words(line);
  std::string word, key;
  long long value;
  words >> word;
  if (word != "MESSAGE" || !(words >> key) || key != "depth" || !(words >> value)) return false;
  const int depth = int(value);
  long long score = 0;
  bool scored = false;
  std::vector<TCell> pv;
  bool inLine = false;
  while (words >> word) {
    if (inLine) {
      int x, y;
      char comma, tail;
      std::istringstream cell(word);
      if (!(cell >> x >> comma >> y) || comma != ',' || (cell >> tail)) return false;
      pv.push_back({x, y});
    } else if (word == "pv") {
      inLine = true;
    } else if (word == "ev") {
      scored = bool(words >> score);
    }
  }
  if (!scored) return false;
  view.Depth = depth;
  view.Score = score;
  view.Line = pv;
  return true;
}

// The engine, one process for many positions: each position is a new game
// (START) given whole as a BOARD block, so no stone of one position stays
// for the next.
class TEngineSession {
 public:
  explicit TEngineSession(const TReviewSettings& settings) : Settings(settings) {}
  ~TEngineSession() {
    if (Brain.Running()) Brain.Stop(2000);
  }

  TEngineView Look(const std::vector<TCell>& moves) {
    TEngineView view;
    view.Run = true;
    if (!Brain.Running() && !Launch(view.Error)) return view;
    const manager::TTurnResult started = manager::StartBrainGame(Brain, 30000, Settings.EngineMs, 0);
    if (!started.Fault.empty()) {
      view.Error = started.Fault + ": " + started.Detail;
      Brain.Kill();
      return view;
    }
    Brain.Send("INFO show_detail 1");
    TGamePosition position;
    for (const TCell& m : moves) position.Play(m.X, m.Y);
    manager::TTurnRequest request;
    request.Position = &position;
    request.TurnMs = Settings.EngineMs;
    request.ToleranceMs = 1 << 30;  // a late answer is still an answer here
    request.HangMs = 30000;
    // The last completed iteration gives the line; the end-of-turn report,
    // the engine's final word, gives the score and the depth. A move played
    // without a search (a forced block, a five) comes with an iteration line
    // of depth 1 and no report: its score is no evaluation unless it is a
    // proven result.
    TEngineView iteration;
    manager::TReportReading report;
    const manager::TTurnResult turn = PlayBrainTurn(Brain, request, [&](const std::string& message) {
      const std::string text = message.substr(message.find(' ') + 1);
      if (ReadDepthLine(message, iteration)) return;
      const manager::TReportReading reading = manager::ReadReport(text);
      if (!reading.Report) return;
      report = reading;
      view.Report = text;
    });
    view.Ms = std::llround(turn.AnswerMs);
    if (!turn.Fault.empty()) {
      view.Error = turn.Fault + ": " + turn.Detail;
      Brain.Kill();  // the next position starts a new one
      return view;
    }
    view.Move = TCell{turn.X, turn.Y};
    view.Line = iteration.Line;
    if (report.Report) {
      view.Depth = report.Depth;
      view.Score = report.HasScore ? std::optional<long long>(report.Score) : iteration.Score;
      view.Proven = report.ProvenWin ? "win" : report.ProvenLoss ? "loss" : "";
    } else if (iteration.Score && IsProven(*iteration.Score)) {
      view.Depth = iteration.Depth;
      view.Score = iteration.Score;
      view.Proven = *view.Score > 0 ? "win" : "loss";
    }
    if (view.Line.empty() || !(view.Line[0] == *view.Move)) view.Line = {*view.Move};
    return view;
  }

 private:
  bool Launch(std::string& error) {
    if (Brain.Start(TBrainProcess::SplitWords(Settings.Engine), TBrainProcess::EStderr::Discard)) return true;
    error = "cannot start the engine";
    return false;
  }

  const TReviewSettings& Settings;
  TBrainProcess Brain;
};

bool HoldsFive(const std::vector<TCell>& moves) {
  if (moves.empty()) return false;
  int cells[manager::MatchBoardSize][manager::MatchBoardSize] = {};
  for (size_t i = 0; i < moves.size(); ++i) cells[moves[i].X][moves[i].Y] = i % 2 == 0 ? 1 : 2;
  return manager::MakesFive(cells, moves.back().X, moves.back().Y);
}

// One position, everything the review asks of it.
TPositionReview ReviewPosition(const std::vector<TCell>& moves, const TReviewSettings& settings,
                               TEngineSession* engine) {
  TPositionReview p;
  p.Ply = int(moves.size());
  p.BlackToMove = p.Ply % 2 == 0;
  p.Five = HoldsFive(moves);
  if (p.Five) return p;
  SolvePositionBothSides(moves, p.Ply, settings.SolveMs, p);
  if (engine) p.Engine = engine->Look(moves);
  return p;
}

// The request a worker reads: the ply, then the stones "x,y" in order.
std::string RequestLine(const std::vector<TCell>& moves) {
  std::string line = std::to_string(moves.size());
  for (const TCell& m : moves) line += " " + CellText(m.X, m.Y);
  return line;
}

bool ReadRequestLine(const std::string& line, std::vector<TCell>& moves) {
  std::istringstream words(line);
  size_t count;
  if (!(words >> count) || count > size_t(manager::MatchBoardSize * manager::MatchBoardSize)) return false;
  moves.clear();
  for (size_t i = 0; i < count; ++i) {
    int x, y;
    char comma;
    if (!(words >> x >> comma >> y) || comma != ',' || x < 0 || y < 0 || x >= manager::MatchBoardSize ||
        y >= manager::MatchBoardSize)
      return false;
    moves.push_back({x, y});
  }
  return true;
}

// The progress shown as positions finish.
class TProgressShow {
 public:
  TProgressShow(const TProgress& how, int total) : How(how), Total(total), Start(Clock::now()) {}
  void Done() {
    std::lock_guard<std::mutex> lock(Lock);
    ++Count;
    if (How.Lines) std::fprintf(stderr, "progress %d %d\n", Count, Total);
    if (How.Bar) {
      const double seconds = std::chrono::duration<double>(Clock::now() - Start).count();
      const long left = std::lround(seconds / Count * (Total - Count));
      const int width = 30, filled = Total ? width * Count / Total : width;
      std::fprintf(stderr, "\r[%s%s] %d/%d positions, %ld:%02ld left ", std::string(size_t(filled), '#').c_str(),
                   std::string(size_t(width - filled), '.').c_str(), Count, Total, left / 60, left % 60);
      if (Count == Total) std::fputc('\n', stderr);
    }
    std::fflush(stderr);
  }

 private:
  const TProgress How;
  const int Total;
  const Clock::time_point Start;
  std::mutex Lock;
  int Count = 0;
};

struct TTask {
  size_t Game;
  int Ply;
};

}  // namespace

void ReviewStartup() { solve::SolverStartup(); }

void SolvePositionBothSides(const std::vector<TCell>& moves, int ply, double solveMs, TPositionReview& position) {
  solve::TSolvePosition p;
  p.ToMove = ply % 2 == 0 ? "black" : "white";
  for (int i = 0; i < ply; ++i)
    p.Stones.push_back({moves[size_t(i)].X, moves[size_t(i)].Y, (i % 2 == ply % 2) ? SideOwn : SideOpponent});
  position.Mover = VerdictOf(solve::SolveSide(p, SideOwn, solveMs));
  position.Opponent = VerdictOf(solve::SolveSide(p, SideOpponent, solveMs));
}

int RunWorker(const TReviewSettings& settings) {
  ReviewStartup();
  std::optional<TEngineSession> engine;
  if (settings.EngineMs > 0) engine.emplace(settings);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<TCell> moves;
    if (!ReadRequestLine(line, moves)) {
      std::cout << "error: not a position" << std::endl;
      return 2;
    }
    std::cout << PositionJsonLine(ReviewPosition(moves, settings, engine ? &*engine : nullptr)) << std::endl;
  }
  return 0;
}

bool ReviewGames(const TReviewSettings& settings, const std::vector<TReviewGame>& games, int jobs,
                 const std::string& workerPath, const TProgress& progress, std::vector<TGameReview>& reviews,
                 std::string& error) {
  std::vector<TTask> tasks;
  reviews.assign(games.size(), TGameReview());
  for (size_t g = 0; g < games.size(); ++g) {
    reviews[g].Game = games[g];
    for (int ply = games[g].Opening; ply <= int(games[g].Moves.size()); ++ply) tasks.push_back({g, ply});
    reviews[g].Positions.resize(games[g].Moves.size() + 1 - size_t(games[g].Opening));
  }
  auto movesOf = [&](const TTask& t) {
    const std::vector<TCell>& all = games[t.Game].Moves;
    return std::vector<TCell>(all.begin(), all.begin() + t.Ply);
  };
  auto slot = [&](const TTask& t) -> TPositionReview& {
    return reviews[t.Game].Positions[size_t(t.Ply - games[t.Game].Opening)];
  };
  TProgressShow shown(progress, int(tasks.size()));

  if (workerPath.empty()) {
    // In this process, one position after the other; the caller has run
    // the engine's start-up.
    std::optional<TEngineSession> engine;
    if (settings.EngineMs > 0) engine.emplace(settings);
    for (const TTask& t : tasks) {
      slot(t) = ReviewPosition(movesOf(t), settings, engine ? &*engine : nullptr);
      shown.Done();
    }
  } else {
    // Worker processes, each taking the next position when it is done.
    std::atomic<size_t> next{0};
    std::mutex errorLock;
    std::string failure;
    const std::vector<std::string> command{workerPath,
                                           "--worker",
                                           "--solve-ms",
                                           std::to_string(settings.SolveMs),
                                           "--engine-ms",
                                           std::to_string(settings.EngineMs),
                                           "--engine",
                                           settings.Engine};
    // A position takes the solver's budget for each side and the walks of its
    // lines, and the engine's time; far more than that is a stuck worker.
    const double waitMs = 4 * settings.SolveMs + 2.0 * settings.EngineMs + 60000;
    auto work = [&] {
      TBrainProcess worker;
      auto fail = [&](const std::string& why) {
        std::lock_guard<std::mutex> lock(errorLock);
        if (failure.empty()) failure = why;
        next = tasks.size();
      };
      auto ask = [&](size_t i) {
        std::string line;
        return worker.Send(RequestLine(movesOf(tasks[i]))) &&
               worker.ReadLine(waitMs, line) == TBrainProcess::TRead::Line &&
               ReadPositionJsonLine(line, slot(tasks[i]));
      };
      if (!worker.Start(command, TBrainProcess::EStderr::Inherit)) return fail("cannot start a worker process");
      for (size_t i; (i = next++) < tasks.size();) {
        // A worker that fails (it ended, or gave no answer in time) is
        // replaced once for the same position; a second failure ends the
        // review.
        if (!ask(i) && !(worker.Start(command, TBrainProcess::EStderr::Inherit) && ask(i)))
          return fail("a worker process failed twice on game " + games[tasks[i].Game].Source + " at ply " +
                      std::to_string(tasks[i].Ply));
        shown.Done();
      }
      worker.CloseInput();
      if (worker.WaitForExit(10000).empty()) worker.Kill();
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < std::max(1, jobs) && size_t(j) < tasks.size(); ++j) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
    if (!failure.empty()) {
      error = failure;
      return false;
    }
  }
  for (size_t g = 0; g < games.size(); ++g) reviews[g].Marks = MarkGame(games[g], reviews[g].Positions, settings.Drop);
  return true;
}

bool MergeResults(const std::vector<TReviewResult>& shards, TReviewResult& merged, std::string& error) {
  if (shards.empty()) {
    error = "no result to merge";
    return false;
  }
  const TReviewResult& first = shards[0];
  merged = TReviewResult();
  merged.Settings = first.Settings;
  merged.TotalGames = first.TotalGames;
  merged.List = first.List;
  std::vector<int> seenShard(size_t(first.Shard.N) + 1, 0);
  std::vector<const TGameReview*> byIndex(size_t(std::max(0, first.TotalGames)), nullptr);
  for (size_t i = 0; i < shards.size(); ++i) {
    const TReviewResult& s = shards[i];
    const std::string which = "result " + std::to_string(i + 1);
    if (!(s.Settings == first.Settings)) {
      error = which + " was made with other settings (budgets, engine or drop) than result 1, so they cannot be merged";
      return false;
    }
    if (s.List != first.List || s.TotalGames != first.TotalGames || s.Shard.N != first.Shard.N) {
      error = which + " is a shard of another list of games, or of another number of shards, than result 1";
      return false;
    }
    if (seenShard[size_t(s.Shard.K)]++) {
      error = "shard " + std::to_string(s.Shard.K) + "/" + std::to_string(s.Shard.N) + " is given twice";
      return false;
    }
    for (const TGameReview& g : s.Games) {
      if (g.Game.Index < 0 || g.Game.Index >= first.TotalGames || !InShard(g.Game.Index, s.Shard) ||
          byIndex[size_t(g.Game.Index)]) {
        error = which + " holds game " + std::to_string(g.Game.Index) + ", which is not its shard's or is given twice";
        return false;
      }
      byIndex[size_t(g.Game.Index)] = &g;
    }
  }
  for (int k = 1; k <= first.Shard.N; ++k)
    if (!seenShard[size_t(k)]) {
      error = "shard " + std::to_string(k) + "/" + std::to_string(first.Shard.N) + " is missing";
      return false;
    }
  for (size_t i = 0; i < byIndex.size(); ++i) {
    if (!byIndex[i]) {
      error = "game " + std::to_string(i) + " is in no shard";
      return false;
    }
    merged.Games.push_back(*byIndex[i]);
  }
  return true;
}

}  // namespace kavrin::review
