// The end-of-turn score line: every row of the table against the previous
// reported score, with the boundaries of the proven bands.
#include <gtest/gtest.h>

#include "decision/report.h"

namespace {

struct TReportCase {
  int32_t Previous, Score;
  const char* Line;  // nullptr: no line
  int32_t Reported;
};

TEST(ScoreReportLine, FollowsTheTableOfPreviousAndCurrentScores) {
  const std::string stats = "AB nodes: 12 dpth: 3; tm: 0 best: 4";
  const TReportCase cases[] = {
      // After a reported win. The mark itself is no proven result: a node
      // cut to the width table scores exactly the mark.
      {600000000, 500000001, "AB nodes: 12 dpth: 3; tm: 0 best: 4", 500000001},
      {600000000, 500000000, ":-\\ 500000000 AB nodes: 12 dpth: 3; tm: 0 best: 4", 500000000},
      {600000000, 999999999, "AB nodes: 12 dpth: 3; tm: 0 best: 4", 999999999},
      {600000000, 499999999, ":-\\ 499999999 AB nodes: 12 dpth: 3; tm: 0 best: 4", 499999999},
      {600000000, -499999999, ":-\\ -499999999 AB nodes: 12 dpth: 3; tm: 0 best: 4", -499999999},
      {600000000, -500000000, ":-\\ -500000000 AB nodes: 12 dpth: 3; tm: 0 best: 4", -500000000},
      {600000000, -500000001, ":-[ AB nodes: 12 dpth: 3; tm: 0 best: 4", -500000001},
      // After a reported loss: middle scores are shown with a trailing blank
      // and not remembered.
      {-600000000, -500000001, nullptr, -500000001},
      {-600000000, -500000000, "-500000000 AB nodes: 12 dpth: 3; tm: 0 best: 4 ", -600000000},
      {-600000000, -1000000000, nullptr, -1000000000},
      {-600000000, -499999999, "-499999999 AB nodes: 12 dpth: 3; tm: 0 best: 4 ", -600000000},
      {-600000000, 0, "0 AB nodes: 12 dpth: 3; tm: 0 best: 4 ", -600000000},
      {-600000000, 499999999, "499999999 AB nodes: 12 dpth: 3; tm: 0 best: 4 ", -600000000},
      {-600000000, 500000000, "500000000 AB nodes: 12 dpth: 3; tm: 0 best: 4 ", -600000000},
      {-600000000, 500000001, ":-] AB nodes: 12 dpth: 3; tm: 0 best: 4", 500000001},
      // From the middle band, both ends included.
      {0, -500000001, ":-( AB nodes: 12 dpth: 3; tm: 0 best: 4", -500000001},
      {-500000000, -500000000, "-500000000 AB nodes: 12 dpth: 3; tm: 0 best: 4", -500000000},
      {500000000, 500000000, "500000000 AB nodes: 12 dpth: 3; tm: 0 best: 4", 500000000},
      {0, -1234, "-1234 AB nodes: 12 dpth: 3; tm: 0 best: 4", -1234},
      {0, 500000001, ":-) AB nodes: 12 dpth: 3; tm: 0 best: 4", 500000001},
      // The boundary values of the previous score: the mark is in the middle band.
      {500000000, -500000000, "-500000000 AB nodes: 12 dpth: 3; tm: 0 best: 4", -500000000},
      {-500000000, 500000000, "500000000 AB nodes: 12 dpth: 3; tm: 0 best: 4", 500000000},
      {500000001, 0, ":-\\ 0 AB nodes: 12 dpth: 3; tm: 0 best: 4", 0},
      {-500000001, 0, "0 AB nodes: 12 dpth: 3; tm: 0 best: 4 ", -500000001},
  };
  for (const TReportCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "previous " << c.Previous << " score " << c.Score);
    int32_t reported = 12345;
    const auto line = ScoreReportLine(c.Previous, c.Score, stats, reported);
    if (c.Line) {
      ASSERT_TRUE(line.has_value());
      EXPECT_EQ(*line, c.Line);
    } else {
      EXPECT_FALSE(line.has_value());
    }
    EXPECT_EQ(reported, c.Reported);
  }
}

TEST(ReportStats, FormatsNodesDepthTimeClassAndBestChild) {
  EXPECT_EQ(ReportStats(0, 1, 2, 0), "AB nodes: 0 dpth: 1; tm: 2 best: 0");
  EXPECT_EQ(ReportStats(1999999, 21, 1, 37), "AB nodes: 1999999 dpth: 21; tm: 1 best: 37");
}

}  // namespace
