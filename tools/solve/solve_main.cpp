// kavrin-solve: is there a forced win for the side to move, by continuous
// fours or by continuous threes and fours? Runs the engine's own threat-space
// searches on a position and prints the verdict and the winning line.
//
//   kavrin-solve [--ms N] [--json] [--both] [--threats] [--sgf FILE] [--format F] [--to-move C] [FILE|-]

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>

#include "solver.h"

using kavrin::solve::PrintableText;
using kavrin::solve::RunSolve;
using kavrin::solve::SolverStartup;
using kavrin::solve::TInputFormat;
using kavrin::solve::TSolveSettings;

namespace {

// A position is a few kilobytes; a megabyte is far more than any game.
constexpr size_t MaxInputBytes = 1 << 20;

// The text of a file, or of standard input for "-", read up to the bound:
// a directory, an unreadable file and a longer input are refused with a
// reason.
bool ReadBoundedInput(const std::string& path, std::string& input, std::string& why) {
  const std::string name = PrintableText(path);
  int fd = STDIN_FILENO;
  if (path != "-") {
    fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
      why = "cannot read " + name + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    why = name + " is a directory, not a position";
    if (fd != STDIN_FILENO) close(fd);
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = "cannot read " + (path == "-" ? std::string("the standard input") : name) + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    input.append(buffer, size_t(n));
    if (input.size() > MaxInputBytes) {
      why = "the input is longer than " + std::to_string(MaxInputBytes) + " bytes; a position is far shorter";
      ok = false;
      break;
    }
  }
  if (fd != STDIN_FILENO) close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  TSolveSettings settings;
  CLI::App app{
      "Looks for a forced win of the side to move by fours, then by threes and fours, with the "
      "engine's own searches, and prints the verdict and the winning line."};
  app.add_option("--ms", settings.Ms, "Budget of the whole solve of one side in milliseconds, 1 to 86400000")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            // A budget is a finite number of milliseconds: nan, inf and
            // numbers beyond a day are refused, not clamped.
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != 0 || !std::isfinite(v) || v < 1 || v > 86400000)
              return "the budget must be a number of milliseconds from 1 to 86400000";
            return "";
          },
          "MS"))
      ->capture_default_str();
  app.add_flag("--json", settings.Json, "One JSON object on one line, for programs");
  app.add_option("--sgf", settings.Sgf,
                 "Write the proof as an SGF game tree to this file: one variation for every defence the proof "
                 "covered, each attacker move commented with its threat");
  app.add_flag("--threats", settings.Threats,
               "Print, as one JSON line, the cells where each side makes a five, an open four or a four");
  app.add_flag("--both", settings.Both, "Also report what the other side threatens, as if it were to move");
  const std::map<std::string, TInputFormat> formats{{"auto", TInputFormat::Auto},
                                                    {"openings", TInputFormat::Openings},
                                                    {"sgf", TInputFormat::Sgf},
                                                    {"board", TInputFormat::Board}};
  std::string format = "auto";
  app.add_option("--format", format,
                 "Input format: openings (one line of dx,dy offsets from 10,10, black first), sgf, board "
                 "(x,y,who lines, who 1 the side to move), or auto")
      ->check(CLI::IsMember({"auto", "openings", "sgf", "board"}))
      ->capture_default_str();
  app.add_option("--to-move", settings.ToMove,
                 "The colour to solve for (openings and sgf); default: the colour whose turn it is")
      ->check(CLI::IsMember({"black", "white"}));
  app.add_option("file", settings.File, "The position; - or none for standard input")->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    // The message may quote an argument: printable text only.
    std::cerr << "kavrin-solve: " << PrintableText(e.what(), 300) << "\n";
    return 2;
  }
  settings.Format = formats.at(format);

  std::string input, why;
  if (!ReadBoundedInput(settings.File, input, why)) {
    std::cerr << "kavrin-solve: " << why << "\n";
    return 2;
  }
  SolverStartup();
  std::string out, err;
  const int code = RunSolve(settings, input, out, err);
  std::cout << out << std::flush;
  std::cerr << err;
  return code;
}
