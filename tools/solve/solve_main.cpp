// kavrin-solve: is there a forced win for the side to move, by continuous
// fours or by continuous threes and fours? Runs the engine's own threat-space
// searches on a position and prints the verdict and the winning line.
//
//   kavrin-solve [--ms N] [--json] [--both] [--threats] [--format F] [--to-move C] [FILE|-]

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>

#include "solver.h"

using kavrin::solve::RunSolve;
using kavrin::solve::SolverStartup;
using kavrin::solve::TInputFormat;
using kavrin::solve::TSolveSettings;

int main(int argc, char** argv) {
  TSolveSettings settings;
  CLI::App app{
      "Looks for a forced win of the side to move by fours, then by threes and fours, with the "
      "engine's own searches, and prints the verdict and the winning line."};
  app.add_option("--ms", settings.Ms, "Budget of the three-and-four search in milliseconds")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_flag("--json", settings.Json, "One JSON object on one line, for programs");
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
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  settings.Format = formats.at(format);

  std::string input;
  if (settings.File == "-") {
    input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream file(settings.File, std::ios::binary);
    if (!file) {
      std::cerr << "kavrin-solve: cannot read " << settings.File << "\n";
      return 2;
    }
    input.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  SolverStartup();
  std::string out, err;
  const int code = RunSolve(settings, input, out, err);
  std::cout << out << std::flush;
  std::cerr << err;
  return code;
}
