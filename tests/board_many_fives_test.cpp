// A side with many five cells: a five cell scores 100,000,000 in each of its
// lines, so the evaluation's sum over the board passes the range of 32 bits.
// The sums wrap (defined arithmetic, the values a plain 32-bit addition
// gives): the incremental state still equals the recount, every make and
// unmake gives back what it found, and the whole engine answers such a
// position set up by BOARD with a legal move. Under UndefinedBehaviorSanitizer
// the overflowing sums aborted the process at the BOARD.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "lib/wrapping.h"
#include "protocol_session.h"
#include "tests/board_fixture.h"

namespace {

// Stones of one side on every even row from 0 to 10, at every x with
// x mod 5 != 4: runs of four, with five cells at x = 4, 9, 14 and 19.
std::vector<std::pair<int, int>> RowsOfFours() {
  std::vector<std::pair<int, int>> cells;
  for (int y = 0; y <= 10; y += 2)
    for (int x = 0; x < BoardSize; ++x)
      if (x % 5 != 4) cells.push_back({x, y});
  return cells;
}

// The evaluation recounted in 64 bits: its sum over the empty cells.
int64_t WideEval() {
  int64_t eval = 0;
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y)
      if (Board->Cells[x][y].Side == 0) eval += int64_t(Board->Cells[x][y].Score[0]) - Board->Cells[x][y].Score[1];
  return eval;
}

TEST(ManyFives, TheEvaluationWrapsAndStaysEqualToTheRecount) {
  EnsureEngineStartup();
  for (int side : {SideOwn, SideOpponent}) {
    SCOPED_TRACE(side == SideOwn ? "the engine's fours" : "the opponent's fours");
    Board->NewGame();
    for (auto [x, y] : RowsOfFours()) {
      Board->Make(side, x, y);
      ASSERT_TRUE(Board->VerifyIncremental()) << Board->VerifyFailure();
    }
    EXPECT_EQ(Board->ThreatCells[side - 1][TL_FIVE].size(), 24u);
    const int64_t wide = WideEval();
    // Beyond 32 bits, and wrapped as a 32-bit sum would be.
    EXPECT_GT(wide < 0 ? -wide : wide, int64_t(INT32_MAX));
    EXPECT_EQ(Board->Eval, int32_t(uint32_t(uint64_t(wide))));
    // Moves on top, full and taken back, give back the same sum.
    const int32_t before = Board->Eval;
    for (auto [x, y] : std::vector<std::pair<int, int>>{{4, 0}, {9, 2}, {4, 11}, {19, 10}}) {
      Board->Make(3 - side, x, y);
      ASSERT_TRUE(Board->VerifyIncremental()) << Board->VerifyFailure();
      EXPECT_EQ(Board->Eval, int32_t(uint32_t(uint64_t(WideEval()))));
      Board->Unmake(3 - side, x, y);
      EXPECT_EQ(Board->Eval, before);
    }
    Board->NewGame();
  }
  EXPECT_EQ(WrapAdd(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(WrapNeg(INT32_MIN), INT32_MIN);
  EXPECT_EQ(WrapMul(4, 800000000), int32_t(3200000000u));
}

TEST(ManyFivesProcess, ABoardOfRowsOfFoursIsAnsweredWithALegalMove) {
  TEngineProcess engine;
  StartQuick(engine);
  ASSERT_TRUE(engine.Send("START 20"));
  ExpectReply(engine, "OK", "START");
  std::string board = "BOARD";
  for (auto [x, y] : RowsOfFours()) board += "\r\n" + std::to_string(x) + "," + std::to_string(y) + ",2";
  ASSERT_TRUE(engine.Send(board + "\r\nDONE"));
  int x, y;
  ReadMove(engine, x, y, "BOARD of rows of fours");
  // Any empty cell: the opponent has 24 five cells.
  EXPECT_FALSE(y <= 10 && y % 2 == 0 && x % 5 != 4) << x << "," << y;
  FinishSession(engine, "rows of fours");
}

}  // namespace
