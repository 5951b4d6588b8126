// Announced wins must be real. Positions from self-play in which the search
// reported a proven win that was not one: each row holds the position (X, the
// side to move, announced the win), the depth the announcement came at, and
// the defender's line that refutes it, checked by the independent referee.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "board/board.h"
#include "hash_table/hash_table.h"
#include "tests/board_fixture.h"
#include "tests/search_fixture.h"
#include "lib/proven.h"
#include "tests/vct_checker.h"

namespace {

constexpr int32_t Inf = 2000000000;

struct TFalseWin {
  const char* Name;
  std::vector<std::string> Picture;
  int OriginX, OriginY;
  int Depth;  // the iteration that announced the win
  // The announced move, then the defender's four, the attacker's forced block
  // and the defender's next move: side X first, sides alternating.
  std::vector<std::pair<int, int>> Refutation;
  int RefereeMoves;  // no three-and-four win of the attacker within these
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const TFalseWin& c, std::ostream* os) { *os << c.Name; }

const std::vector<TFalseWin>& Cases() {
  static const std::vector<TFalseWin> cases = {
      // X's 8,10 leaves O's defence with no cell of X's four line, and every
      // defence tried lost to a four-only win. O's four 10,14, away from that
      // line, gains the tempo for 8,9. Found at 5 s per move.
      {"FourAwayFromTheLineGainsTheTempo",
       {
           ".O.O...",
           "..XO...",
           ".X.XXO.",
           ".XOXXOX",
           "..OXOOO",
           "XOXXOX.",
           ".X.O...",
           "O......",
       },
       8, 7, 2, {{8, 10}, {10, 14}, {9, 15}, {8, 9}}, 6},
      // A win announced six plies deep after X's 11,12; O's four 11,9 and
      // then 9,12 hold. Found at 5 s per move with a match clock.
      {"FourAgainstADeepThreatWin",
       {
           ".....O",
           "....O.",
           "X..X..",
           "....O.",
           "OXOOOX",
           "...X.X",
           "....X.",
       },
       7, 7, 6, {{11, 12}, {11, 9}, {11, 7}, {9, 12}}, 4},
  };
  return cases;
}

class AnnouncedWin : public ::testing::TestWithParam<TFalseWin> {
 protected:
  void SetUp() override {
    NewSearchBoard();
    PlacePicture(GetParam().Picture, GetParam().OriginX, GetParam().OriginY);
    Board->RootStoneCount = Board->StoneCount;
  }
  void TearDown() override { Board->NewGame(); }
};

// Deepening as the turn driver does it, on one tree, without a time limit:
// no iteration may report a proven win.
TEST_P(AnnouncedWin, IsNotReportedByTheDeepeningSearch) {
  StartUntimedTurn();
  for (int depth = 1; depth <= GetParam().Depth; ++depth) {
    uint8_t bestX = 255, bestY = 255;
    const int32_t v = Board->SearchNode(0, depth, -Inf, Inf, 0, bestX, bestY, 0, 0, 0, 1, SideOwn, SideOpponent);
    EXPECT_FALSE(IsProvenWin(v)) << "depth " << depth << ", move " << int(bestX) << "," << int(bestY);
  }
}

// The fixture itself: after the refuting line the attacker has no win by
// threes and fours within the referee's bound.
TEST_P(AnnouncedWin, RefutationHoldsForTheReferee) {
  int side = SideOwn;
  for (const auto& [x, y] : GetParam().Refutation) {
    ASSERT_EQ(Board->Cells[x][y].Side, 0) << x << "," << y;
    Board->PlaceStone(side, x, y);
    side = 3 - side;
  }
  // The defender's four was answered: nobody has a five cell now.
  EXPECT_TRUE(Board->ThreatCells[0][4].empty());
  EXPECT_TRUE(Board->ThreatCells[1][4].empty());
  TVctChecker referee(*Board);
  EXPECT_EQ(referee.Check(SideOwn, GetParam().RefereeMoves, 5000000), TVctChecker::NoWin);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnnouncedWin, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TFalseWin>& info) { return info.param.Name; });

}  // namespace
