#pragma once
#include <string>

namespace kavrin::manager {

// Reading Kavrin's MESSAGE lines. The end-of-turn report is a score line
// with the statistics "AB nodes: N dpth: D; tm: C best: I", led by a smiley
// when the score crosses the bounds of a proven result (beyond
// +-500,000,000): ":-)" a proven win found, ":-]" a win after a proven loss,
// ":-(" a proven loss, ":-[" a loss after a proven win, ":-\" a proven win
// that is no longer proven; the statistics alone repeat a proven win.
// "Thx" goes with the engine's own five, "Grat" with the opponent's two.
struct TReportReading {
  bool Report = false;     // an end-of-turn report with statistics
  bool HasScore = false;   // the line carries a numeric score
  long long Score = 0;
  long long Nodes = -1;
  int Depth = -1;
  bool ProvenWin = false;  // the engine says it wins by force
  bool ProvenLoss = false; // the engine says it loses by force
  std::string Words;       // what the line says, for a player
};

// Reads one MESSAGE text (the line without "MESSAGE "). Lines of other
// brains, or Kavrin's other lines, give a reading with Report false and the
// text itself (or a plain explanation) as Words.
TReportReading ReadReport(const std::string& text);

// Whether the text claims a proven win: a smiley for a won position, the
// statistics alone (a win reported again), or a score above 500,000,000.
bool ClaimsProvenWin(const std::string& text);

}  // namespace kavrin::manager
