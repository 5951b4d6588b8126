// kavrin-web: a board in the browser. Serves one page on this machine on
// which a person plays a brain, or watches two brains play, analyses a
// position with the engine and solves it, and sees the engine's thinking
// as it arrives.

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <string>

#include "brain_turn.h"
#include "text.h"
#include "web_game_detail.h"
#include "web_server.h"

using kavrin::manager::ReadOpenings;
using kavrin::manager::TBrainProcess;
using kavrin::manager::ValidUtf8;
using kavrin::web::TWebServer;
using kavrin::web::TWebServerSettings;
using kavrin::web::TWebSettings;

namespace {

// The folder of this program, or empty when it cannot be told.
std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? "" : self.parent_path().string();
}

// A default file: beside the program (as installed, or unpacked from the
// archive: bin/ and ../share/kavrin/) first, else where the build put it.
std::string Beside(const std::string& folder, const char* relative, const std::string& built) {
  if (!folder.empty()) {
    const std::filesystem::path found = std::filesystem::path(folder) / relative;
    std::error_code error;
    if (std::filesystem::is_regular_file(found, error)) return found.lexically_normal().string();
  }
  return built;
}

// A brain that cannot play is said at start-up: it is started and must
// answer START with OK; the reason, or empty. Its ABOUT name, asked first,
// goes into about (empty when it names nothing).
std::string TryBrain(const std::string& command, int hangMs, std::string& about) {
  kavrin::manager::TBrainProcess process;
  if (!process.Start(command, false)) return "it cannot be started";
  std::string line;
  // Any answer but a name (UNKNOWN, say) leaves the configured name.
  if (process.Send("ABOUT")) {
    while (process.ReadLine(hangMs, line) == kavrin::manager::TBrainProcess::TRead::Line)
      if (line.rfind("MESSAGE", 0) != 0 && line.rfind("DEBUG", 0) != 0) {
        about = kavrin::web::AboutName(line);
        break;
      }
  }
  const kavrin::manager::TTurnResult start = kavrin::manager::StartBrainGame(process, hangMs, 1000, 0);
  process.Send("END");
  process.Stop(500);
  return start.Fault.empty() ? "" : start.Detail;
}

// The first word of the command without its directories: "/opt/bin/foo --fast" is cut at the space
// to "/opt/bin/foo", then after the last slash to "foo". Without a space find gives npos and
// substr keeps the whole text; without a slash npos + 1 wraps to 0, which also keeps it all.
std::string FileName(const std::string& command) {
  const std::string first = command.substr(0, command.find(' '));
  return first.substr(first.rfind('/') + 1);
}

// A signal handler takes no argument of its own, so the server it stops has to be reachable from
// here. Null whenever no server is there to stop.
TWebServer* Running = nullptr;

void StopOnSignal(int) {
  if (Running) Running->Stop();
}

// Serves until a signal stops the server; the exit code.
int Serve(TWebSettings& settings, TWebServerSettings& server, const std::string& openingsPath) {
  TWebServer web(settings, server);
  const int port = web.Bind();
  if (port < 0) {
    std::fprintf(stderr, "kavrin-web: cannot listen on %s port %d: another program listens there, or the address is not this machine's\n",
                 server.Host.c_str(), server.Port);
    return 1;
  }
  const bool local = server.Host == "127.0.0.1" || server.Host == "::1" || server.Host == "localhost";
  const bool v6 = server.Host.find(':') != std::string::npos;
  std::printf("kavrin-web: listening on http://%s:%d/ (%s)\n", (v6 ? "[" + server.Host + "]" : server.Host).c_str(),
              port, local ? "this machine only" : "reachable from other machines");
  for (const TWebSettings::TBrain& brain : settings.Brains)
    std::printf("kavrin-web: brain %s: %s\n", brain.Name.c_str(), brain.Command.c_str());
  std::printf("kavrin-web: analysis brain: %s\n", settings.AnalysisBrain.c_str());
  std::printf("kavrin-web: solver: %s\n", settings.Solver.empty() ? "none" : settings.Solver.c_str());
  std::printf("kavrin-web: review: %s\n", settings.Reviewer.empty() ? "none" : settings.Reviewer.c_str());
  std::printf("kavrin-web: openings: %zu from %s\n", settings.Openings.size(),
              openingsPath.empty() ? "nowhere" : openingsPath.c_str());
  std::fflush(stdout);
  Running = &web;
  std::signal(SIGINT, StopOnSignal);
  std::signal(SIGTERM, StopOnSignal);
  web.Run();
  Running = nullptr;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  TWebSettings settings;
  TWebServerSettings server;
  const std::string folder = ProgramFolder();
  const std::string engine = Beside(folder, "pbrain-kavrin", KAVRIN_ENGINE_PATH);
  std::string brains[2] = {engine, ""}, names[2];
  std::string openingsPath = Beside(folder, "../share/kavrin/openings_20.txt", KAVRIN_OPENINGS_PATH);
  settings.AnalysisBrain = engine;
  settings.Solver = Beside(folder, "kavrin-solve", KAVRIN_SOLVE_PATH);
  settings.Reviewer = Beside(folder, "kavrin-review", KAVRIN_REVIEW_PATH);

  CLI::App app("kavrin-web: a board in the browser, served on this machine, to play or watch brains, analyse and "
               "solve positions.");
  app.option_defaults()->always_capture_default();
  app.add_option("--brain", brains[0],
                 "the brain to play (run by /bin/sh); default: pbrain-kavrin beside this program, else the one built "
                 "with it");
  app.add_option("--brain2", brains[1], "a second brain to choose on the page, e.g. for watching two brains");
  app.add_option("--name", names[0], "the first brain's name until it answers ABOUT (default: its file name)");
  app.add_option("--name2", names[1], "the second brain's name until it answers ABOUT");
  app.add_option("--analysis-brain", settings.AnalysisBrain,
                 "the brain that analyses positions and gives hints (told INFO show_detail 1)");
  app.add_option("--solver", settings.Solver, "kavrin-solve, run for the Solve button; empty: no solver");
  app.add_option("--reviewer", settings.Reviewer, "kavrin-review, run for the Review button; empty: no review");
  app.add_option("--max-review-ms", settings.MaxReviewMs, "the longest a review of a game may run")
      ->check(CLI::Range(1000, 86400000));
  app.add_option("--port", server.Port, "port to listen on (0 picks a free one)")->check(CLI::Range(0, 65535));
  app.add_option("--host", server.Host, "address to listen on (127.0.0.1: this machine only)");
  app.add_option("--allow-host", server.AllowHosts,
                 "another name the server answers to as Host (without the port), e.g. for --host 0.0.0.0");
  app.add_option("--openings", openingsPath,
                 "openings offered on the page; default: ../share/kavrin/openings_20.txt beside this program, else "
                 "the source tree's");
  app.add_option("--max-games", server.MaxGames, "games open at once, each with its brain processes")
      ->check(CLI::Range(1, 1000));
  app.add_option("--poll-timeout-s", server.PollTimeoutSeconds,
                 "a game whose page has not asked for it for this many seconds is closed")
      ->check(CLI::Range(0.5, 86400.0));
  app.add_option("--tolerance-ms", settings.ToleranceMs,
                 "an answer later than the time per move plus this is a time-out")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--hang-ms", settings.HangMs,
                 "no answer to START, ABOUT or a move by the time allowed plus this: the brain hangs")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--max-turn-ms", settings.MaxTurnMs, "the longest time per move and analysis")
      ->check(CLI::Range(1, 86400000));
  app.add_option("--max-solves", server.MaxSolves, "solvers running at once over the server")
      ->check(CLI::Range(1, 64));
  app.add_option("--max-solve-ms", settings.MaxSolveMs, "the longest time a solve may be given")
      ->check(CLI::Range(1, 3600000));
  app.add_flag("--stderr", settings.KeepStderr, "let the brains' and the solver's standard error through");
  CLI11_PARSE(app, argc, argv);

  for (int b = 0; b < 2; ++b)
    if (!brains[b].empty())
      settings.Brains.push_back({brains[b], ValidUtf8(names[b].empty() ? FileName(brains[b]) : names[b])});
  if (settings.Brains.empty()) {
    std::fprintf(stderr, "kavrin-web: no brain to play\n");
    return 2;
  }
  // A brain that cannot be run is said now, not as a crash in the first game.
  for (const std::string& command : {brains[0], brains[1], settings.AnalysisBrain})
    if (const std::string error = command.empty() ? "" : TBrainProcess::CannotRun(command); !error.empty()) {
      std::fprintf(stderr, "kavrin-web: %s\n", error.c_str());
      return 2;
    }
  // Every brain is started once too, so that one that runs but cannot play
  // is said here; the page offers each by its own name (its ABOUT), unless
  // --name gave one.
  for (size_t b = 0; b <= settings.Brains.size(); ++b) {
    const bool analysis = b == settings.Brains.size();
    if (analysis && settings.AnalysisBrain.empty()) break;
    const std::string command = analysis ? settings.AnalysisBrain : settings.Brains[b].Command;
    const std::string name = analysis ? "the analysis brain" : settings.Brains[b].Name;
    std::string about;
    const std::string why = TryBrain(command, settings.HangMs, about);
    if (!why.empty()) {
      std::fprintf(stderr, "kavrin-web: the brain %s (%s) does not start: %s\n", name.c_str(),
                   ValidUtf8(command).c_str(), ValidUtf8(why).c_str());
      return 2;
    }
    if (!analysis && names[b].empty() && !about.empty()) settings.Brains[b].Name = ValidUtf8(about);
  }
  if (settings.Brains.size() == 2 && settings.Brains[0].Name == settings.Brains[1].Name)
    settings.Brains[1].Name += " (2)";
  if (!settings.Solver.empty() && access(settings.Solver.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "kavrin-web: no solver at %s; the page offers no Solve\n", settings.Solver.c_str());
    settings.Solver.clear();
  }
  if (!settings.Solver.empty()) {
    // What this solver offers, from its own help (a few seconds at most).
    std::string help, line;
    TBrainProcess probe;
    if (probe.Start(kavrin::web::ShellWord(settings.Solver) + " --help 2>&1", false)) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (std::chrono::steady_clock::now() < until && probe.ReadLine(100, line) != TBrainProcess::TRead::Closed)
        help += line + "\n";
      probe.Kill();
    }
    settings.SolverThreats = help.find("--threats") != std::string::npos;
    settings.SolverSgf = help.find("--sgf") != std::string::npos;
  }
  if (!settings.Reviewer.empty() && access(settings.Reviewer.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "kavrin-web: no kavrin-review at %s; the page offers no review\n", settings.Reviewer.c_str());
    settings.Reviewer.clear();
  }
  if (!openingsPath.empty()) {
    std::string error;
    if (!ReadOpenings(openingsPath, settings.Openings, error))
      std::fprintf(stderr, "kavrin-web: no openings to offer: %s\n", error.c_str());
  }
  return Serve(settings, server, openingsPath);
}
