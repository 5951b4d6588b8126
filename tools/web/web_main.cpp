// kavrin-web: a board in the browser. Serves one page on this machine on
// which a person plays a brain, or watches two brains play, and sees the
// engine's thinking as it arrives.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "web_server.h"

namespace {

const char* const Usage =
    "usage: kavrin-web [options]\n"
    "  --brain CMD       the brain to play (run by /bin/sh); default: the engine built here\n"
    "  --brain2 CMD      a second brain to choose on the page, e.g. for watching two brains\n"
    "  --name NAME, --name2 NAME   their names on the page (default: the command's file name)\n"
    "  --port N          port to listen on (default 8080; 0 picks a free one)\n"
    "  --host ADDRESS    address to listen on (default 127.0.0.1, this machine only)\n"
    "  --openings FILE   openings offered on the page (default: tools/openings_20.txt)\n"
    "  --max-games N     games open at once, each with its brain processes (default 4)\n"
    "  --idle-s S        a game without a request for S seconds is closed (default 600)\n"
    "  --tolerance-ms MS an answer later than the time per move plus MS is a time-out (default 500)\n"
    "  --hang-ms MS      no answer by the time per move plus MS: the brain hangs (default 10000)\n"
    "  --stderr          let the brains' standard error through\n";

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

}  // namespace

int main(int argc, char** argv) {
  // A write to a pipe or socket whose other end has gone then fails with an error instead of
  // killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  TWebSettings settings;
  TWebServerSettings server;
  // An empty second command means no second brain; an empty name is replaced by FileName below.
  std::string brains[2] = {KAVRIN_ENGINE_PATH, ""}, names[2];
  std::string openingsPath = KAVRIN_OPENINGS_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    // Takes the next argument as the value and steps i past it. Trailing text ("80x") and negative
    // numbers are refused; for an integer target the fraction is cut off, so 2.7 is stored as 2.
    auto number = [&](auto& value) {
      if (!hasValue) return false;
      char* end;
      const double v = std::strtod(argv[++i], &end);
      if (*end != '\0' || v < 0) return false;
      value = static_cast<std::remove_reference_t<decltype(value)>>(v);
      return true;
    };
    auto text = [&](std::string& value) {
      if (!hasValue) return false;
      value = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--brain") ok = text(brains[0]);
    else if (arg == "--brain2") ok = text(brains[1]);
    else if (arg == "--name") ok = text(names[0]);
    else if (arg == "--name2") ok = text(names[1]);
    else if (arg == "--port") ok = number(server.Port) && server.Port < 65536;
    else if (arg == "--host") ok = text(server.Host);
    else if (arg == "--openings") ok = text(openingsPath);
    else if (arg == "--max-games") ok = number(server.MaxGames) && server.MaxGames >= 1;
    else if (arg == "--idle-s") ok = number(server.IdleSeconds);
    else if (arg == "--tolerance-ms") ok = number(settings.ToleranceMs);
    else if (arg == "--hang-ms") ok = number(settings.HangMs);
    else if (arg == "--stderr") settings.KeepStderr = true;
    else if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    } else ok = false;
    if (!ok) {
      // arg still holds the option itself, even when i has moved on to its value, so the message
      // names the option.
      std::fprintf(stderr, "kavrin-web: bad argument '%s'\n%s", arg.c_str(), Usage);
      return 2;
    }
  }
  for (int b = 0; b < 2; ++b)
    if (!brains[b].empty()) settings.Brains.push_back({brains[b], names[b].empty() ? FileName(brains[b]) : names[b]});
  // Two builds of one engine in different directories get the same default name; the second then
  // shows as "engine (2)".
  if (settings.Brains.size() == 2 && settings.Brains[0].Name == settings.Brains[1].Name)
    settings.Brains[1].Name += " (2)";
  if (!openingsPath.empty()) {
    std::string error;
    // Openings are optional: a file that cannot be read costs a warning, and the server starts all
    // the same.
    if (!ReadOpenings(openingsPath, settings.Openings, error))
      std::fprintf(stderr, "kavrin-web: no openings to offer: %s\n", error.c_str());
  }

  // The server keeps references to both settings, and its constructor already starts a thread that
  // reads them. They must be complete here and outlive web, which their earlier declaration
  // ensures.
  TWebServer web(settings, server);
  const int port = web.Bind();
  if (port < 0) {
    std::fprintf(stderr, "kavrin-web: cannot listen on %s port %d\n", server.Host.c_str(), server.Port);
    return 1;
  }
  std::printf("kavrin-web: listening on http://%s:%d/ (%s)\n", server.Host.c_str(), port,
              server.Host == "127.0.0.1" || server.Host == "localhost" ? "this machine only"
                                                                       : "reachable from other machines");
  for (const TWebSettings::TBrain& brain : settings.Brains)
    std::printf("kavrin-web: brain %s: %s\n", brain.Name.c_str(), brain.Command.c_str());
  // Run blocks from here on, and output to a pipe or file is buffered, so the address would
  // otherwise stay unseen.
  std::fflush(stdout);
  // Set before the handlers are installed, so that the first signal they catch already finds the
  // server.
  Running = &web;
  std::signal(SIGINT, StopOnSignal);
  std::signal(SIGTERM, StopOnSignal);
  web.Run();
  // Cleared before web is destroyed on return: a late signal then does nothing.
  Running = nullptr;
  return 0;
}
