// The tools read Kavrin's end-of-turn report: every line the engine's own
// report writes, for scores on both sides of the bounds of a proven result,
// reads back with its depth, nodes and score, and a proven win or loss
// exactly when the score is one.
#include <gtest/gtest.h>

#include "decision/report.h"
#include "lib/proven.h"
#include "report_reading.h"

using namespace kavrin::manager;

namespace {

TEST(ReportReading, EveryReportLineReadsBackWithItsMeaning) {
  const int32_t scores[] = {-1000000000, -ProvenMark - 1, -ProvenMark, -ProvenMark + 1, -2500, -322, 0,
                            204,         3000,            ProvenMark - 1, ProvenMark,  ProvenMark + 1, 1000000000};
  int lines = 0;
  for (int32_t previous : scores)
    for (int32_t score : scores) {
      SCOPED_TRACE(std::to_string(previous) + " then " + std::to_string(score));
      int32_t reported;
      const auto line = ScoreReportLine(previous, score, ReportStats(123456, 7, 1, 42), reported);
      if (!line) continue;
      ++lines;
      const TReportReading reading = ReadReport(*line);
      EXPECT_TRUE(reading.Report) << *line;
      EXPECT_EQ(reading.Depth, 7);
      EXPECT_EQ(reading.Nodes, 123456);
      // Strictly beyond the mark, as the engine means it.
      EXPECT_EQ(reading.ProvenWin, score > ProvenMark) << *line;
      EXPECT_EQ(reading.ProvenLoss, score < -ProvenMark) << *line;
      EXPECT_EQ(ClaimsProvenWin(*line), reading.ProvenWin) << *line;
      if (reading.HasScore) {
        EXPECT_EQ(reading.Score, score) << *line;
      }
      if (!reading.ProvenWin && !reading.ProvenLoss) {
        EXPECT_TRUE(reading.HasScore) << *line;
        EXPECT_NE(reading.Words.find("score"), std::string::npos) << reading.Words;
      }
    }
  EXPECT_GT(lines, 150);
}

TEST(ReportReading, OtherLinesAreSaidPlainly) {
  const struct {
    const char* Text;
    const char* Words;
  } cases[] = {
      {"Thx", "completes five"},
      {"Grat", "cannot stop two fives"},
      {"Here we go-mo-ku...", "greets"},
      {"time break => stupid move", "ran out of time"},
      {"some other brain's words", "some other brain's words"},
      {"12 nodes", "12 nodes"},
  };
  for (const auto& c : cases) {
    const TReportReading reading = ReadReport(c.Text);
    EXPECT_FALSE(reading.Report) << c.Text;
    EXPECT_FALSE(reading.ProvenWin || reading.ProvenLoss) << c.Text;
    EXPECT_NE(reading.Words.find(c.Words), std::string::npos) << reading.Words;
  }
}

}  // namespace
