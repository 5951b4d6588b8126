// The analysis layer's reading of a brain's thinking lines: the root moves,
// the completed iterations, and the progress lines, by which the depth,
// nodes and time of an iteration running count on beside the last completed
// one, whose evaluation stays the one shown.

#include <gtest/gtest.h>

#ifdef KAVRIN_WEB_TESTS
#include <nlohmann/json.hpp>

#include "web_analysis.h"

using namespace kavrin::web;

namespace {

// A thinking line, whether it is read, and the analysis after it as JSON
// (the fields that matter).
struct TLineCase {
  const char* Text;
  bool Read;
  const char* Layer;
};

// Reads the lines one after another into one analysis, checking each.
template <size_t N>
void ReadInTurn(const TLineCase (&cases)[N], TAnalysis& analysis) {
  for (const TLineCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ReadThinkingLine(c.Text, analysis), c.Read);
    const TJson layer = analysis;
    const TJson expected = TJson::parse(c.Layer);
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(layer.at(key), value) << key;
  }
}

// The thinking lines as the analysis layer reads them, one after another
// into one analysis; a line that is not one of them changes nothing.
TEST(WebAnalysisLines, AreReadIntoTheLayer) {
  const TLineCase cases[] = {
      {"REALTIME POS 9,9", true, R"J({"searching":{"x":9,"y":9},"best":null,"lost":[]})J"},
      {"REALTIME DONE 9,8", true, R"J({"searching":{"x":9,"y":9}})J"},  // another move: still searching 9,9
      {"REALTIME DONE 9,9", true, R"J({"searching":null})J"},
      {"REALTIME BEST 10,9", true, R"J({"best":{"x":10,"y":9}})J"},
      {"REALTIME LOST 0,0", true, R"J({"lost":[{"x":0,"y":0}]})J"},
      {"REALTIME LOST 0,0", true, R"J({"lost":[{"x":0,"y":0}]})J"},  // once per cell
      {"REALTIME BEST 20,1", false, R"J({"best":{"x":10,"y":9}})J"},
      {"REALTIME GUESS 1,1", false, R"J({"best":{"x":10,"y":9}})J"},
      {"REALTIME POS 1,1 2,2", false, R"J({"searching":null})J"},
      {"depth 7 ev -2500 n 21100 tm 412 pv 9,9 10,10 8,8", true,
       R"J({"depth":7,"score":-2500,"nodes":21100,"ms":412,"pv":[{"x":9,"y":9},{"x":10,"y":10},{"x":8,"y":8}],"proven":null,"scoreText":"clearly better for Black (-2500 for White)"})J"},
      {"depth 8 ev 1 n 5 tm 6", false, R"J({"depth":7})J"},                  // no line
      {"depth 8 ev x n 5 tm 6 pv 1,1", false, R"J({"depth":7})J"},
      {"depth 8 ev 1 n 5 tm 6 lose pv 1,1", false, R"J({"depth":7})J"},
      {"depth 8 ev 1 n 5 tm 6 pv 1,1 30,1", false, R"J({"depth":7})J"},
      {"depth 1 ev 999998980 n 0 tm 0 win threes pv 9,7 9,4 6,7", true,
       R"J({"depth":1,"proven":"win","pv":[{"x":9,"y":7},{"x":9,"y":4},{"x":6,"y":7}],"scoreText":"White wins by force with threes and fours"})J"},
      {"depth 9 ev -999999000 n 10 tm 3 pv 2,2", true, R"J({"proven":"loss","scoreText":"Black wins by force"})J"},
      {"172 AB nodes: 10 dpth: 3; tm: 0 best: 0", false, R"J({"depth":9})J"},  // the end-of-turn report is a message
  };
  TAnalysis analysis;
  analysis.Side = 2;
  ReadInTurn(cases, analysis);
  const TSolution solution = SolutionFromEngine(analysis);
  EXPECT_EQ(solution.Source, "engine");
  EXPECT_EQ(solution.Length, 1);
  EXPECT_EQ(TJson(solution)["line"],
            TJson::parse(R"J([{"x":2,"y":2,"side":"attacker","defences":[],"counterFours":[]}])J"));
}

// Lines read one after another into one analysis that is running; a line
// that is no thinking line changes nothing, and a progress line of a depth
// already completed is read without a change.
TEST(WebAnalysisProgress, CountsTheIterationRunningBesideTheLastCompleted) {
  const TLineCase cases[] = {
      {"searching depth 1 n 10 tm 250", true, R"J({"depth":null,"progress":{"depth":1,"nodes":10,"ms":250}})J"},
      {"searching depth 1 n 30 tm 500", true, R"J({"progress":{"depth":1,"nodes":30,"ms":500}})J"},
      {"depth 1 ev 40 n 35 tm 510 pv 9,9", true, R"J({"depth":1,"score":40,"nodes":35,"ms":510,"progress":null})J"},
      {"searching depth 1 n 36 tm 760", true, R"J({"depth":1,"progress":null})J"},  // that depth is done
      {"searching depth 2 n 900 tm 1010", true,
       R"J({"depth":1,"score":40,"nodes":35,"ms":510,"progress":{"depth":2,"nodes":900,"ms":1010}})J"},
      // Not progress lines: the layer stays as it was.
      {"searching depth 2 n 950", false, R"J({"progress":{"depth":2,"nodes":900,"ms":1010}})J"},
      {"searching depth 2 n 950 tm", false, R"J({"progress":{"depth":2,"nodes":900,"ms":1010}})J"},
      {"searching depth x n 950 tm 1200", false, R"J({"progress":{"depth":2,"nodes":900,"ms":1010}})J"},
      {"searching depth 2 n -950 tm 1200", false, R"J({"progress":{"depth":2,"nodes":900,"ms":1010}})J"},
      {"searching depth 2 n 950 tm 1200.5", false, R"J({"progress":{"depth":2,"nodes":900,"ms":1010}})J"},
      {"searching depth 2 n 950 tm 1200 pv 9,9", false, R"J({"progress":{"depth":2,"nodes":900,"ms":1010}})J"},
      {"searching depth 2 ev 5 n 950 tm 1200", false, R"J({"progress":{"depth":2,"nodes":900,"ms":1010}})J"},
      {"searching depth 99999999999 n 950 tm 1200", false, R"J({"progress":{"depth":2,"nodes":900,"ms":1010}})J"},
      {"searching depth 2 nodes 950 tm 1200", false, R"J({"progress":{"depth":2,"nodes":900,"ms":1010}})J"},
      {"searching depth 2 n 950 ms 1200", false, R"J({"progress":{"depth":2,"nodes":900,"ms":1010}})J"},
      {"searching nodes 950 tm 1200", false, R"J({"progress":{"depth":2,"nodes":900,"ms":1010}})J"},
      {"searching", false, R"J({"progress":{"depth":2,"nodes":900,"ms":1010}})J"},
      {"depth 2 n 950 tm 1200 searching", false, R"J({"depth":1,"progress":{"depth":2,"nodes":900,"ms":1010}})J"},
      {"-114 AB nodes: 950 dpth: 2; tm: 0 best: 1", false, R"J({"depth":1,"nodes":35})J"},  // the end-of-turn report
      // A deeper iteration completes: its figures replace the progress.
      {"searching depth 3 n 1500 tm 1260", true, R"J({"progress":{"depth":3,"nodes":1500,"ms":1260}})J"},
      {"depth 3 ev -10 n 2000 tm 1300 pv 9,9 10,10", true,
       R"J({"depth":3,"score":-10,"nodes":2000,"ms":1300,"progress":null,"pv":[{"x":9,"y":9},{"x":10,"y":10}]})J"},
      {"searching depth 4 n 2400 tm 1510", true, R"J({"depth":3,"score":-10,"progress":{"depth":4,"nodes":2400,"ms":1510}})J"},
  };
  TAnalysis analysis;
  analysis.Running = true;
  ReadInTurn(cases, analysis);
  // The iteration in progress belongs to a brain still thinking: once it
  // has answered (or was stopped) the layer gives none.
  analysis.Running = false;
  EXPECT_TRUE(TJson(analysis).at("progress").is_null());
  EXPECT_EQ(TJson(analysis).at("depth"), 3);
}

}  // namespace
#endif
