/*
 * Turns the command line into a TMatchOptions with CLI11. DefaultMatchOptions has to fill the
 * options first, because DeclareOptions binds each option to a field that keeps its value when the
 * option is not given, and the help text shows some of those values. ReadMatchCommandLine runs the
 * parse and turns a request for help or a bad command line into text and an exit code, leaving the
 * printing to its caller.
 */
#include "match_options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <climits>

namespace kavrin::match {

namespace {

// A whole number written in decimal digits, at least min. CLI11 alone would
// also take "0x10" and read "010" as octal; kavrin-match has always read
// decimal. The text is rewritten without leading zeros for CLI11's reading.
CLI::Validator WholeNumber(int min) {
  // CLI11 passes the text by reference and takes a returned string that is not empty as the error
  // message. The validator can therefore both refuse a text and rewrite it.
  return CLI::Validator(
      [min](std::string& text) -> std::string {
        long long value = 0;
        const char* end = text.data() + text.size();
        const auto [at, error] = std::from_chars(text.data(), end, value);
        // from_chars alone would accept a minus sign, which the digit test refuses. The bound is
        // INT_MAX because the values end up in int fields: 2147483647 passes and 2147483648 is
        // refused.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || error != std::errc() ||
            at != end || value > INT_MAX)
          return "a whole number expected, got '" + text + "'";
        // Comes after the format check, so that this message appears for real numbers: "0" for an
        // option with min 1 gets it, "abc" gets the one above.
        if (value < min) return "at least " + std::to_string(min) + " expected, got " + text;
        // "007" becomes "7" and "000" becomes "0".
        text = std::to_string(value);
        return "";
      },
      "", "whole number");
}

// Declares an option for a whole number of at least min. It returns the option so that the caller
// can chain further calls, such as capture_default_str.
CLI::Option* AddCount(CLI::App& app, const std::string& name, int& value, int min, const std::string& help,
                      const std::string& typeName = "N") {
  // transform and not check, because the validator's rewritten text has to replace the original
  // before CLI11 converts it.
  return app.add_option(name, value, help)->type_name(typeName)->transform(WholeNumber(min));
}

// The options keep references to the fields of o, so o must outlive the parse.
void DeclareOptions(CLI::App& app, TMatchOptions& o) {
  TMatchSettings& s = o.Settings;
  // As before CLI11, an option given twice takes its last value, so that a
  // script's caller can override what the script passes.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // CLI11 copies the option defaults into an option when it is added, so the policy above has to
  // be set before this first one.
  app.add_option("--brain1", s.Commands[0], "brain A's command, run by /bin/sh (default: the engine built here)")
      ->type_name("CMD");
  app.add_option("--brain2", s.Commands[1], "brain B's command (default: the engine built here)")->type_name("CMD");
  app.add_option("--name1", s.Names[0], "brain A's name in the output")->type_name("NAME")->capture_default_str();
  app.add_option("--name2", s.Names[1], "brain B's name in the output")->type_name("NAME")->capture_default_str();
  AddCount(app, "--games", o.Games, 1, "games to play; with --sprt the most games")->capture_default_str();
  AddCount(app, "--turn-ms", s.TurnMs, 1, "time per move, sent as INFO timeout_turn", "MS")->capture_default_str();
  // The help text itself names the default here, since a bare 0 would not tell that it means no
  // limit.
  AddCount(app, "--match-ms", s.MatchMs, 0,
           "time per game, sent as INFO timeout_match and counted down in\n"
           "INFO time_left (default 0: no limit per game)",
           "MS");
  AddCount(app, "--tolerance-ms", s.ToleranceMs, 0, "an answer later than turn-ms + this is a time-out", "MS")
      ->capture_default_str();
  AddCount(app, "--hang-ms", s.HangMs, 0,
           "no answer by turn-ms + this, or to START within this: the brain\nhangs and is killed", "MS")
      ->capture_default_str();
  app.add_option("--openings", o.OpeningsPath,
                 "openings, one a line: stones as offsets from 10,10, black first\n"
                 "(default: every game starts on the empty board)")
      ->type_name("FILE");
  AddCount(app, "--first-opening", o.FirstOpening, 0, "start with opening K (0-based)", "K")->capture_default_str();
  app.add_flag("--same-colours", o.SameColours,
               "brain A is always black (default: the colours swap every game,\n"
               "each opening is played twice)");
  AddCount(app, "--max-stones", s.MaxStones, 0, "stop a game with N stones on the board (default 0: no limit)");
  app.add_flag("--fresh", s.FreshProcess, "a new brain process for every game (default: one pair per worker)");
  AddCount(app, "--jobs", o.Jobs, 1, "games played at once")->capture_default_str();
  app.add_flag("--board", s.DrawBoard, "draw the board after every move");
  app.add_flag("--messages", s.EchoMessages, "echo the brains' MESSAGE lines");
  app.add_flag("--stderr", s.KeepStderr, "let the brains' standard error through");
  app.add_flag("--quiet", o.Quiet, "no line per game, only the summary");
  // CLI11 runs the check before this function, so the text parsed here has already been accepted
  // and the result in UseSprt is true. Without the option UseSprt keeps its earlier value.
  app.add_option_function<std::string>(
         "--sprt", [&o](const std::string& text) { o.UseSprt = ParseSprt(text, o.Sprt); },
         "stop once a sequential probability ratio test (alpha = beta =\n"
         "0.05) accepts ELO0 or ELO1 as A's advantage; games in progress\n"
         "end normally")
      ->type_name("ELO0,ELO1")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            // Parsed into a scratch object: the check decides whether the text is good and leaves
            // the options untouched.
            TSprt sprt;
            return ParseSprt(text, sprt) ? "" : "ELO0,ELO1 with ELO0 < ELO1 expected, got '" + text + "'";
          },
          "", "Elo pair"));
  app.add_option("--record", o.RecordPath, "write each game's stones to FILE, one game a line, in the\n"
                 "openings format, after # lines with the settings and the game's\n"
                 "outcome for --merge")
      ->type_name("FILE");
  app.add_option("--sgf", o.SgfPath, "write the games to FILE as an SGF collection, each move's answer\n"
                 "time in its comment")
      ->type_name("FILE");
  // The pointer is kept because --merge below has to name this option as one it cannot be combined
  // with. As an example of the split, with N = 4 game 6 belongs to shard 6 mod 4 + 1 = 3.
  CLI::Option* shard =
      app.add_option_function<std::string>(
             "--shard", [&o](const std::string& text) { ParseShard(text, o.Shard); },
             "play the K-th of N parts of the games (1 <= K <= N): game g\n"
             "(from 0) of the whole run is shard g mod N + 1's, with the opening\n"
             "and colours it has there; the sequential test is left to --merge")
          ->type_name("K/N")
          ->check(CLI::Validator(
              [](const std::string& text) -> std::string {
                // A scratch object again; the function above stores the shard once the check has
                // passed.
                TShard read;
                return ParseShard(text, read) ? "" : "K/N with 1 <= K <= N expected, got '" + text + "'";
              },
              "", "shard"));
  // Takes one or more file names, -1 meaning no upper limit. TakeAll replaces the TakeLast default
  // set at the top, under which only the last record would be kept. Giving --shard as well is a
  // command line error.
  app.add_option("--merge", o.MergeRecords,
                 "play nothing: merge the records (--record) of all shards of a\n"
                 "match and print the summary of the whole match, writing --sgf and\n"
                 "--record for it; records of other settings or brains are refused")
      ->type_name("RECORD")
      ->expected(1, -1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->excludes(shard);
  app.footer(
      "The exit code is 0 when no brain made an illegal move, crashed, hung, overran its time\n"
      "or failed to end cleanly, 1 otherwise, 2 for a bad command line, a brain that cannot be\n"
      "run or a file that cannot be read or written, and 128 + the signal after Ctrl-C or\n"
      "SIGTERM, which cut the games in progress and write the finished ones; a second Ctrl-C\n"
      "ends at once.");
}

}  // namespace

TMatchOptions DefaultMatchOptions(const std::string& engine) {
  TMatchOptions options;
  // Both brains start out with the same command, so a run without --brain1 and --brain2 plays the
  // engine against itself.
  options.Settings.Commands = {engine, engine};
  options.Settings.Names = {"A", "B"};
  return options;
}

// Changes options in place as the arguments are read. When Play comes back false, the caller
// should print Text and leave with ExitCode instead of using the options.
TMatchCommandLine ReadMatchCommandLine(int argc, const char* const* argv, TMatchOptions& options) {
  CLI::App app("kavrin-match: plays games between two brains over the brain protocol, as a game\n"
               "manager does, checks every answer and prints a summary.",
               "kavrin-match");
  DeclareOptions(app, options);
  TMatchCommandLine result;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp derives from ParseError, so its handler has to stand first; otherwise --help
    // would be reported as an error. ExitCode is not touched here, while a real parse error sets
    // it to 2.
    result.Play = false;
    result.Text = app.help();
  } catch (const CLI::ParseError& error) {
    result.Play = false;
    result.ExitCode = 2;
    result.Text = "kavrin-match: " + std::string(error.what()) + "\nRun with --help for the options.\n";
  }
  return result;
}

}  // namespace kavrin::match
