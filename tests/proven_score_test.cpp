// The one meaning of a proven score: strictly beyond the mark, on either side.
// The values on both sides of the mark, read by the helpers, by the turn
// driver's deepening (stop on a proven win, count the root moves not proven
// lost), and by the end-of-turn report the tools read back.
#include <gtest/gtest.h>

#include <climits>

#include "HighPerformance/clock.h"
#include "decision/deepening.h"
#include "decision/report.h"
#include "lib/proven.h"
#include "report_reading.h"
#include "tests/search_fixture.h"
#ifdef KAVRIN_WEB_TESTS
#include "web_analysis.h"

using kavrin::web::ScoreText;
#endif

using kavrin::manager::ClaimsProvenWin;
using kavrin::manager::ReadReport;
using kavrin::manager::TReportReading;

namespace {

static_assert(ProvenMark == 500000000);

struct TMarkCase {
  int64_t Score;
  bool Win, Loss;
};

const TMarkCase MarkCases[] = {
    {INT64_MIN, false, true},
    {-2000000000, false, true},
    {-ProvenMark - 1, false, true},
    {-ProvenMark, false, false},  // a node cut to the width table: lost, not proven
    {-ProvenMark + 1, false, false},
    {0, false, false},
    {ProvenMark - 1, false, false},
    {ProvenMark, false, false},  // the root through such a node: won, not proven
    {ProvenMark + 1, true, false},
    {2000000000, true, false},
    {INT64_MAX, true, false},
};

TEST(ProvenScore, OnlyAMagnitudeAboveTheMarkIsProven) {
  for (const TMarkCase& c : MarkCases) {
    SCOPED_TRACE(c.Score);
    EXPECT_EQ(IsProvenWin(c.Score), c.Win);
    EXPECT_EQ(IsProvenLoss(c.Score), c.Loss);
    EXPECT_EQ(IsProven(c.Score), c.Win || c.Loss);
  }
}

// What the report writes for a score and what a tool reads back agree with
// the helpers at every value near the mark, from a middle previous score.
TEST(ProvenScore, TheReportAndItsReadersAgreeAtTheMark) {
  for (const TMarkCase& c : MarkCases) {
    if (c.Score < INT32_MIN || c.Score > INT32_MAX) continue;
    SCOPED_TRACE(c.Score);
    int32_t reported;
    const auto line = ScoreReportLine(0, int32_t(c.Score), ReportStats(10, 3, 0, 1), reported);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->rfind(":-) ", 0) == 0, c.Win) << *line;
    EXPECT_EQ(line->rfind(":-( ", 0) == 0, c.Loss) << *line;
    const TReportReading reading = ReadReport(*line);
    EXPECT_EQ(reading.ProvenWin, c.Win) << *line;
    EXPECT_EQ(reading.ProvenLoss, c.Loss) << *line;
    EXPECT_EQ(ClaimsProvenWin(*line), c.Win) << *line;
  }
}

#ifdef KAVRIN_WEB_TESTS
// The browser board's words for a score: "wins by force" only for a proof.
TEST(ProvenScore, TheWebBoardSaysWinsByForceOnlyBeyondTheMark) {
  for (const TMarkCase& c : MarkCases) {
    SCOPED_TRACE(c.Score);
    const std::string words = ScoreText(c.Score, 1);
    EXPECT_EQ(words == "Black wins by force", c.Win) << words;
    EXPECT_EQ(words == "White wins by force", c.Loss) << words;
  }
}
#endif

class DeepeningAtTheMark : public ::testing::Test {
 protected:
  void SetUp() override {
    NewSearchBoard();
    StartUntimedTurn(0);
    SearchDepth = 3;
  }
  void TearDown() override { SearchDepth = 1; }
};

TEST_F(DeepeningAtTheMark, OnlyAProvenWinStopsDeepening) {
  for (const TMarkCase& c : MarkCases) {
    if (c.Score < INT32_MIN || c.Score > INT32_MAX) continue;
    EXPECT_EQ(StopDeepening(int32_t(c.Score), 0.0), c.Win) << c.Score;
  }
  EXPECT_TRUE(StopDeepening(0, DeepenLimit));
  SearchDepth = MaxSearchDepth + 1;
  EXPECT_TRUE(StopDeepening(0, 0.0));
  SearchDepth = MaxSearchDepth;
  EXPECT_FALSE(StopDeepening(0, 0.0));
}

// Root moves scored from the opponent's side: a move at exactly the mark is
// lost but not proven lost, so it still counts as playable.
TEST_F(DeepeningAtTheMark, ARootMoveAtTheMarkIsNotProvenLost) {
  PlacePicture({"X.O", ".X.", "O.."}, 8, 8);
  struct TCase {
    const char* What;
    int32_t First, Second;
    bool Continue, Widened;
  };
  const TCase cases[] = {
      // One move not proven lost: played without deeper search, no widening.
      {"one at the mark, one proven lost", ProvenMark, ProvenMark + 1, false, false},
      // Both playable: deepen.
      {"both at the mark", ProvenMark, ProvenMark, true, false},
      // Every move proven lost: widen once and deepen.
      {"both proven lost", ProvenMark + 1, ProvenMark + 1, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TAB_BUF& pool = Board->NodePool;
    pool.ResetTree();
    int32_t a = 0, b = 0;
    ASSERT_TRUE(pool.AddChild(0, 0, 2, 2, false, a));
    ASSERT_TRUE(pool.AddChild(0, a, 3, 3, false, b));
    pool.Nodes[a].NodeScore = c.First;
    pool.Nodes[b].NodeScore = c.Second;
    bool widened = false;
    EXPECT_EQ(ContinueDeepening(*Board, widened), c.Continue);
    EXPECT_EQ(widened, c.Widened);
  }
}

}  // namespace
