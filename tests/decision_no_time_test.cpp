// A turn with no time: timeout_turn 0 (the manager's "as fast as possible"),
// a time_left at or below zero, and a turn of 1 ms. The first iteration is
// cut by the clock, with no time at all right after its first root move,
// before that move is scored; such a cut is no loss. The engine plays the
// root's candidate of the highest weight, reports the root's static score, and
// never says it has lost (no ":-(" report, no detail line with the search
// window's bound).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decision/deepening.h"
#include "decision_fixture.h"
#include "lib/proven.h"
#include "protocol_session.h"

namespace {

// The position a tournament manager showed it with: our stone and two of
// the opponent's.
const std::vector<TPlaced> Opening = {{SideOwn, 10, 10}, {SideOpponent, 11, 11}, {SideOpponent, 12, 10}};

// A cell within two of some stone: a move of the fight, not a corner.
bool NearTheStones(int x, int y) {
  for (int cx = std::max(0, x - 2); cx <= std::min(BoardSize - 1, x + 2); ++cx)
    for (int cy = std::max(0, y - 2); cy <= std::min(BoardSize - 1, y + 2); ++cy)
      if (Board->Cells[cx][cy].Side != 0) return true;
  return false;
}

bool SaysLost(const std::string& line) {
  return line.find(":-(") != std::string::npos || line.find(":-[") != std::string::npos ||
         line.find("-2000000000") != std::string::npos;
}

struct TNoTimeCase {
  const char* Name;
  int32_t TurnMs, LeftMs;
  bool Cut;  // the clock cuts the first iteration whatever the machine's speed
};

const TNoTimeCase NoTimeCases[] = {
    {"timeout_turn 0", 0, 1000000000, true},
    {"time_left 0", 5000, 0, true},
    {"time_left negative", 5000, -3000, true},
    {"timeout_turn 0 and time_left negative", 0, -1, true},
    {"timeout_turn 1 ms", 1, 1000000000, false},
};

using NoTimeTurnTest = DecisionTest;

TEST_F(NoTimeTurnTest, ACutFirstIterationPlaysTheHighestWeightCellAndReportsNoLoss) {
  int cut = 0;
  for (const TNoTimeCase& c : NoTimeCases) {
    SCOPED_TRACE(c.Name);
    Board->NewGame();
    HashTable->Reset();
    Place(Opening);
    timeout_turn = c.TurnMs;
    time_left = c.LeftMs;
    // Several turns in a row, the opponent answering next to its stones.
    for (int turn = 0; turn < 4; ++turn) {
      SCOPED_TRACE("turn " + std::to_string(turn));
      int x = -1, y = -1;
      bool ok;
      const std::vector<std::string> lines = ChooseCapturing(x, y, ok);
      ASSERT_TRUE(ok);
      ASSERT_TRUE(OnBoard(x, y));
      ASSERT_EQ(Board->Cells[x][y].Side, 0);
      EXPECT_TRUE(NearTheStones(x, y)) << x << "," << y;
      for (const std::string& line : lines) EXPECT_FALSE(SaysLost(line)) << line;
      EXPECT_FALSE(IsProvenLoss(Board->ReportedScore)) << Board->ReportedScore;
      if (c.Cut) {
        EXPECT_EQ(SearchDepth, 1);
        // A search cut after its first root move (the expansion's work is
        // done, not timed): the root's candidate of the highest weight, or
        // the search's own answer where the expansion decided the root.
        const TAB_Node* nodes = Board->NodePool.Nodes;
        if (TimedOut && nodes[0].FirstChild != 0) {
          ++cut;
          int best = -1;
          std::pair<int, int> heaviest;
          for (int32_t k = nodes[0].FirstChild; k != 0; k = nodes[k].NextSibling) {
            const TStone& cell = Board->Cells[NodeX(nodes[k])][NodeY(nodes[k])];
            const int weight = 4 * cell.Score[0] + 3 * cell.Score[1];
            if (weight > best) {
              best = weight;
              heaviest = {cell.X, cell.Y};
            }
          }
          EXPECT_EQ(std::make_pair(x, y), heaviest);
        }
      }
      Board->PlaceStone(SideOwn, x, y);
      // The opponent: the empty cell next to its last stone with the
      // highest index, a plain move that makes no five.
      int ox = -1, oy = -1;
      for (int i = 0; i < CellCount; ++i) {
        const int cx = i / BoardSize, cy = i % BoardSize;
        if (Board->Cells[cx][cy].Side == 0 && NearTheStones(cx, cy)) {
          ox = cx;
          oy = cy;
        }
      }
      ASSERT_GE(ox, 0);
      Board->PlaceStone(SideOpponent, ox, oy);
      if (!Board->ThreatCells[SideOpponent - 1][4].empty() || !Board->ThreatCells[SideOwn - 1][4].empty()) break;
    }
  }
  time_left = 1000000000;
  EXPECT_GE(cut, 8) << "the clock cut too few searches";
}

// The whole engine under a manager that asks for no time, with the thinking
// lines on: normal moves, no loss reported, no window bound in any line.
TEST(NoTimeProcess, TimeoutZeroAndOneMillisecondPlayNormalMovesWithoutALossReport) {
  for (const char* setting : {"INFO timeout_turn 0", "INFO timeout_turn 1", "INFO time_left -100"}) {
    SCOPED_TRACE(setting);
    TEngineProcess engine;
    ASSERT_TRUE(engine.Running());
    ASSERT_TRUE(engine.Send(setting));
    ASSERT_TRUE(engine.Send("INFO show_detail 1"));
    ASSERT_TRUE(engine.Send("START 20"));
    ExpectReply(engine, "OK", "START");
    std::vector<std::pair<int, int>> stones = {{10, 10}, {11, 11}, {12, 10}};
    ASSERT_TRUE(engine.Send("BOARD\r\n10,10,1\r\n11,11,2\r\n12,10,2\r\nDONE"));
    const std::vector<std::pair<int, int>> replies = {{9, 12}, {13, 9}, {8, 8}};
    for (size_t turn = 0; turn <= replies.size(); ++turn) {
      int x = -1, y = -1;
      for (;;) {
        const std::optional<std::string> line = engine.ReadRawLine();
        ASSERT_TRUE(line.has_value()) << "turn " << turn;
        if (line->rfind("MESSAGE ", 0) == 0) {
          EXPECT_FALSE(SaysLost(*line)) << *line;
          continue;
        }
        ASSERT_TRUE(ParseMoveLine(*line, x, y)) << *line;
        break;
      }
      // Not a corner draw: within two cells of a stone already there.
      const bool near = std::any_of(stones.begin(), stones.end(), [&](const std::pair<int, int>& s) {
        return std::abs(s.first - x) <= 2 && std::abs(s.second - y) <= 2;
      });
      EXPECT_TRUE(near) << "turn " << turn << ": " << x << "," << y;
      stones.push_back({x, y});
      if (turn == replies.size()) break;
      auto [rx, ry] = replies[turn];
      if (std::find(stones.begin(), stones.end(), replies[turn]) != stones.end()) ry = (ry + 3) % BoardSize;
      stones.push_back({rx, ry});
      ASSERT_TRUE(engine.Send("TURN " + std::to_string(rx) + "," + std::to_string(ry)));
    }
    FinishSession(engine, setting);
  }
}

}  // namespace
