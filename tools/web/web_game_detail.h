#pragma once
// The small helpers the game's files share (web_game.cpp, web_game_tree.cpp,
// web_editor.cpp, web_side_jobs.cpp), and the manager's names they use.
#include <atomic>
#include <chrono>
#include <string>

#include "brain_process.h"
#include "brain_turn.h"
#include "game_rules.h"
#include "report_reading.h"
#include "sgf.h"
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

namespace detail {

using Clock = std::chrono::steady_clock;

inline const char* ColourName(int colour) { return colour == 1 ? "Black" : "White"; }
inline const char* ColourWord(int colour) { return colour == 1 ? "black" : "white"; }

// A fault in words a player reads.
inline std::string FaultWords(const std::string& fault) {
  if (fault == "illegal") return "made an illegal move";
  if (fault == "timeout") return "ran out of time";
  if (fault == "crash") return "crashed";
  if (fault == "hang") return "stopped answering";
  if (fault == "protocol") return "broke the protocol";
  return fault;
}

inline bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// One line that is not MESSAGE or DEBUG within ms, polling the stop flag.
inline TBrainProcess::TRead ReadAnswer(TBrainProcess& process, double ms, const std::atomic<bool>* stop,
                                       std::string& line) {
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
inline std::string ShellWord(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace detail

using namespace detail;

}  // namespace kavrin::web
