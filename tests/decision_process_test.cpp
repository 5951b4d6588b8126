// The turn driver through the whole engine process: the first moves with the
// greeting, a report with the time class, and a full board that gets an
// error line while the engine stays responsive.
#include <gtest/gtest.h>

#include <regex>

#include "protocol_session.h"

namespace {

std::string Raw(TEngineProcess& engine, const std::string& context) {
  const std::optional<std::string> line = engine.ReadRawLine();
  EXPECT_TRUE(line.has_value()) << context << ": no line";
  return line.value_or("");
}

TEST(DecisionProcess, BeginOnAnEmptyBoardGreetsAndPlaysTheCentreWithoutReport) {
  TEngineProcess engine;
  StartQuick(engine);
  ASSERT_TRUE(engine.Send("START 20"));
  EXPECT_EQ(Raw(engine, "START"), "OK\r\n");
  ASSERT_TRUE(engine.Send("BEGIN"));
  EXPECT_EQ(Raw(engine, "BEGIN"), "MESSAGE Here we go-mo-ku...\r\n");
  EXPECT_EQ(Raw(engine, "BEGIN"), "9,9\r\n");
  // The opponent's first stone: a diagonal neighbour of ours, and the
  // greeting again, since no turn has reported yet.
  ASSERT_TRUE(engine.Send("TURN 3,3"));
  EXPECT_EQ(Raw(engine, "TURN"), "MESSAGE Here we go-mo-ku...\r\n");
  int x, y;
  ASSERT_TRUE(ParseMoveLine(Raw(engine, "TURN"), x, y));
  EXPECT_TRUE((x == 8 || x == 10) && (y == 8 || y == 10)) << x << "," << y;
  FinishSession(engine, "opening");
}

TEST(DecisionProcess, FirstOpponentStoneGetsADiagonalNeighbour) {
  TEngineProcess engine;
  StartQuick(engine);
  ASSERT_TRUE(engine.Send("START 20"));
  EXPECT_EQ(Raw(engine, "START"), "OK\r\n");
  ASSERT_TRUE(engine.Send("TURN 10,10"));
  EXPECT_EQ(Raw(engine, "TURN"), "MESSAGE Here we go-mo-ku...\r\n");
  int x, y;
  ASSERT_TRUE(ParseMoveLine(Raw(engine, "TURN"), x, y));
  EXPECT_TRUE((x == 9 || x == 11) && (y == 9 || y == 11)) << x << "," << y;
  FinishSession(engine, "diagonal");
}

TEST(DecisionProcess, AProvenWinReportsWithTheTimeClassOfTheTurnLimit) {
  TEngineProcess engine;
  ASSERT_TRUE(engine.Send("INFO timeout_turn 10000"));
  ASSERT_TRUE(engine.Send("START 20"));
  EXPECT_EQ(Raw(engine, "START"), "OK\r\n");
  // Our open three against scattered stones.
  ASSERT_TRUE(engine.Send("BOARD\r\n5,5,1\r\n12,14,2\r\n6,5,1\r\n15,9,2\r\n7,5,1\r\n2,16,2\r\nDONE"));
  EXPECT_EQ(Raw(engine, "BOARD"), "MESSAGE Here we go-mo-ku...\r\n");
  const std::string report = Raw(engine, "BOARD");
  EXPECT_TRUE(std::regex_match(report, std::regex("MESSAGE :-\\) AB nodes: \\d+ dpth: 1; tm: 1 best: \\d+\r\n")))
      << report;
  EXPECT_TRUE(IsMoveLine(Raw(engine, "BOARD")));
  FinishSession(engine, "time class");
}

TEST(DecisionProcess, AFullBoardIsAnsweredWithAnErrorAndTheEngineGoesOn) {
  TEngineProcess engine;
  StartQuick(engine);
  ASSERT_TRUE(engine.Send("START 20"));
  EXPECT_EQ(Raw(engine, "START"), "OK\r\n");
  std::string board = "BOARD";
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 20; ++y) board += "\r\n" + std::to_string(x) + "," + std::to_string(y) + "," + (((x / 2) + y) % 2 ? "1" : "2");
  ASSERT_TRUE(engine.Send(board + "\r\nDONE"));
  const std::optional<std::string> reply = engine.ReadReplyLine();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->rfind("ERROR", 0), 0u) << *reply;
  // A new game on the same process plays normally.
  ASSERT_TRUE(engine.Send("RESTART"));
  ExpectReply(engine, "OK", "RESTART");
  ASSERT_TRUE(engine.Send("BEGIN"));
  ExpectReply(engine, "9,9", "BEGIN after the full board");
  FinishSession(engine, "full board");
}

}  // namespace
