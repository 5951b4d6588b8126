#include "decision/report.h"

#include <cstdio>

#include "HighPerformance/clock.h"
#include "HighPerformance/console.h"
#include "board/board.h"
#include "decision/deepening.h"
#include "lib/proven.h"

std::string ReportStats(int nodeCount, int depth, int timeClass, int bestChild) {
  char text[96];
  std::snprintf(text, sizeof text, "AB nodes: %d dpth: %d; tm: %d best: %d", nodeCount, depth, timeClass,
                bestChild);
  return text;
}

std::optional<std::string> ScoreReportLine(int32_t previous, int32_t score, const std::string& stats,
                                           int32_t& reported) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", score);
  reported = score;
  if (IsProvenWin(previous)) {
    if (IsProvenWin(score)) return stats;
    if (!IsProvenLoss(score)) return std::string(":-\\ ") + number + " " + stats;
    return ":-[ " + stats;
  }
  if (IsProvenLoss(previous)) {
    if (IsProvenLoss(score)) return std::nullopt;
    if (!IsProvenWin(score)) {
      // Out of a lost position a middle score is shown but not remembered:
      // the next turn still compares against the loss.
      reported = previous;
      return std::string(number) + " " + stats + " ";
    }
    return ":-] " + stats;
  }
  if (IsProvenLoss(score)) return ":-( " + stats;
  if (IsProvenWin(score)) return ":-) " + stats;
  return std::string(number) + " " + stats;
}

void TBoard::ReportTurn(int32_t lastScore) {
  // 1.-3. Fives on the board decide the line before any score does.
  const size_t opponentFives = ThreatCells[1][4].size();
  if (opponentFives > 1) {
    send_message("Grat");
  } else if (opponentFives == 0 && !ThreatCells[0][4].empty()) {
    send_message("Thx");
  } else if (opponentFives == 0) {
    // 4. The score line, against the score of the previous report.
    const std::string stats =
        ReportStats(NodePool.NodeCount, SearchDepth, TimeClass, NodePool.Nodes[0].FirstChild);
    int32_t reported = ReportedScore;
    if (auto line = ScoreReportLine(ReportedScore, lastScore, stats, reported)) send_message(*line);
    ReportedScore = reported;
  }
  FirstTurn = 0;
}
