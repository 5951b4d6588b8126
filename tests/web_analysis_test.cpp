// The analysis layer's reading of a brain's progress lines: while an
// iteration runs, its depth, nodes and time count on beside the last
// completed iteration, whose evaluation stays the one shown.

#include <gtest/gtest.h>

#ifdef KAVRIN_WEB_TESTS
#include <nlohmann/json.hpp>

#include "web_analysis.h"

using namespace kavrin::web;

namespace {

// Lines read one after another into one analysis that is running; a line
// that is no thinking line changes nothing, and a progress line of a depth
// already completed is read without a change.
TEST(WebAnalysisProgress, CountsTheIterationRunningBesideTheLastCompleted) {
  const struct {
    const char* Text;
    bool Read;
    const char* Layer;  // the fields that matter after the line
  } cases[] = {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ReadThinkingLine(c.Text, analysis), c.Read);
    const TJson layer = analysis;
    const TJson expected = TJson::parse(c.Layer);
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(layer.at(key), value) << key;
  }
  // The iteration in progress belongs to a brain still thinking: once it
  // has answered (or was stopped) the layer gives none.
  analysis.Running = false;
  EXPECT_TRUE(TJson(analysis).at("progress").is_null());
  EXPECT_EQ(TJson(analysis).at("depth"), 3);
}

}  // namespace
#endif
