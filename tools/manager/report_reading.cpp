/*
 * Turns one engine message into facts and a sentence for a player. ReadReport tries the forms in
 * turn: a smiley lead, the bare statistics, a score with statistics, then fixed phrases, and at
 * last the text itself. ReadStats decides whether a line counts as a report, and ScoreWords puts a
 * score into words. ClaimsProvenWin answers its one question from the start of the text, without
 * building a reading.
 */
#include "report_reading.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/proven.h"

namespace kavrin::manager {

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The statistics part: "AB nodes: N dpth: D; tm: C best: I".
bool ReadStats(const char* p, TReportReading& reading) {
  long long nodes;
  int depth, timeClass, best;
  // All four numbers must be read, though the last two are dropped, so a line cut short is no
  // report and leaves the reading untouched.
  if (std::sscanf(p, "AB nodes: %lld dpth: %d; tm: %d best: %d", &nodes, &depth, &timeClass, &best) != 4)
    return false;
  reading.Report = true;
  reading.Nodes = nodes;
  reading.Depth = depth;
  return true;
}

std::string Grouped(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left are a multiple of three: in 1234567 before
    // the 2 and the 5, giving 1,234,567.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return (n < 0 ? "-" : "") + out;
}

// A middle score in a player's words; the scale is the search's static
// evaluation, positive when the engine likes its position.
std::string ScoreWords(long long score) {
  // The bounds themselves get the milder words: 200 is about even and 2000 somewhat better, so
  // 1500 reads "somewhat better for the engine (score +1,500)".
  const char* feeling = score > 2000    ? "clearly better for the engine"
                        : score > 200   ? "somewhat better for the engine"
                        : score >= -200 ? "about even"
                        : score >= -2000 ? "somewhat better for its opponent"
                                         : "clearly better for its opponent";
  return std::string(feeling) + " (score " + (score > 0 ? "+" : "") + Grouped(score) + ")";
}

}  // namespace

TReportReading ReadReport(const std::string& text) {
  TReportReading reading;
  struct TSmiley {
    const char* Lead;
    bool Win, Loss, Score;
    const char* Words;
  };
  static const TSmiley Smileys[] = {
      {":-) ", true, false, false, "has found a forced win"},
      {":-] ", true, false, false, "has found a forced win after all, where it saw a loss before"},
      {":-( ", false, true, false, "sees a forced loss: its opponent can win by force"},
      {":-[ ", false, true, false, "now sees a forced loss, where it saw a win before"},
      {":-\\ ", false, false, true, "no longer sees its forced win; the position is"},
  };
  for (const TSmiley& s : Smileys) {
    if (!StartsWith(text, s.Lead)) continue;
    const char* p = text.c_str() + std::strlen(s.Lead);
    if (s.Score) {
      char* end;
      reading.Score = std::strtoll(p, &end, 10);
      reading.HasScore = end != p;
      p = end;
      while (*p == ' ') ++p;
    }
    // A smiley without statistics is no report; it drops to the end and comes back as plain words.
    if (!ReadStats(p, reading)) break;
    reading.ProvenWin = s.Win;
    reading.ProvenLoss = s.Loss;
    reading.Words = std::string("The engine ") + s.Words;
    if (s.Score && reading.HasScore) reading.Words += " " + ScoreWords(reading.Score);
    reading.Words += ".";
    return reading;
  }
  if (ReadStats(text.c_str(), reading)) {
    reading.ProvenWin = true;
    reading.Words = "The engine still wins by force.";
    return reading;
  }
  if (!text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
    char* end;
    const long long score = std::strtoll(text.c_str(), &end, 10);
    // The number must be followed by a blank and the statistics, so other text that begins with a
    // digit is not taken for a score.
    if (end != text.c_str() && *end == ' ' && ReadStats(end + 1, reading)) {
      reading.HasScore = true;
      reading.Score = score;
      reading.ProvenWin = IsProvenWin(score);
      reading.ProvenLoss = IsProvenLoss(score);
      reading.Words = reading.ProvenWin    ? "The engine has found a forced win."
                      : reading.ProvenLoss ? "The engine sees a forced loss."
                                           : "The position is " + ScoreWords(score) + ".";
      return reading;
    }
  }
  // A smiley line that failed may already have left a score behind, which must not go out with
  // plain words.
  reading = TReportReading();
  if (text == "Thx") reading.Words = "The engine completes five.";
  else if (text == "Grat") reading.Words = "The engine cannot stop two fives: congratulations.";
  else if (StartsWith(text, "Here we go")) reading.Words = "The engine greets the new game.";
  else if (StartsWith(text, "time break")) reading.Words = "The engine ran out of time and played a quick move.";
  else reading.Words = text;
  return reading;
}

bool ClaimsProvenWin(const std::string& text) {
  // Looser than ReadReport: the lead alone is enough here, with no statistics read.
  if (StartsWith(text, ":-)") || StartsWith(text, ":-]") || StartsWith(text, "AB nodes:")) return true;
  const char* p = text.c_str();
  if (*p == '-' || *p < '0' || *p > '9') return false;
  char* end;
  const long long score = std::strtoll(p, &end, 10);
  return end != p && *end == ' ' && IsProvenWin(score);
}

}  // namespace kavrin::manager
