// Whole-process sessions: every command, its replies and its error lines.

#include <gtest/gtest.h>

#include "protocol_session.h"

namespace {

const std::string About = AboutLine.substr(0, AboutLine.size() - 2);

TEST(ProtocolCommands, AboutIsTheExactLineAndStartsNoGame) {
  // No "OK" before the ABOUT line, and the implicit start still comes later.
  ExpectSession({{"ABOUT", {About}}, {"BEGIN", {"OK", "9,9"}}});
}

// The first command of a session decides whether the implicit 20 x 20 start
// runs, which writes its own "OK" before the command's reply.
TEST(ProtocolCommands, FirstCommandAndTheImplicitStart) {
  const std::vector<TStep> cases[] = {
      {{"BEGIN", {"OK", AnyMove}}},
      {{"TURN 10,10", {"OK", AnyMove}}},
      {{"TURN10,10", {"OK", AnyMove}}},
      {{"PLAY 9,9", {"OK", "9,9"}}},
      {{"RESTART", {"OK", "OK"}}},
      {{"TAKEBACK 3,4", {"OK", "ERROR -UNSUPPORTED- takeback [3,4]", "ERROR bad coordinates"}}},
      {{"START 20", {"OK"}}},
      {{"START20", {"OK"}}},
      {{"start 20", {"OK"}}},
      {{"START 0", {"OK", "OK"}}},
      {{"RECTSTART 20,20", {"OK"}}},
      {{"RECTSTART 20, 20", {"OK"}}},
      {{"RECTSTART 0,0", {"OK", "OK"}}},
      {{"BOARD\r\ndone", {"OK", AnyMove}}},
      {{"INFO timeout_turn 1000", {}}},
      {{"ABOUT", {About}}},
      {{"xyz", {"UNKNOWN command"}}},
      {{"", {"UNKNOWN command"}}},
      {{" ABOUT", {"UNKNOWN command"}}},
      {{"RECTSTART 20", {"ERROR bad RECTSTART parameters"}}},
  };
  for (const std::vector<TStep>& steps : cases) ExpectSession(steps, steps[0].Send);
}

TEST(ProtocolCommands, StartSizes) {
  ExpectSession({{"START 15", {"ERROR size of the board"}},
                 {"TURN 16,0", {"ERROR bad coordinates"}},
                 {"TURN 15,0", {"ERROR bad coordinates"}},
                 {"RECTSTART 10,20", {"ERROR size of the board"}},
                 {"START 20", {"OK"}},
                 {"TURN 16,0", {AnyMove}}});
}

TEST(ProtocolCommands, StartWithAWordLeavesTheSizeAndStartsNoGame) {
  // Still no size: the TURN after it runs the implicit start.
  ExpectSession({{"STARTfoo", {"ERROR size of the board"}},
                 {"START abc", {"ERROR size of the board"}},
                 {"START 99999999999", {"ERROR size of the board"}},
                 {"START", {"ERROR size of the board"}},
                 {"TURN 1,1", {"OK", AnyMove}}});
  // A game in progress is kept, with its stones and its size.
  ExpectSession({{"START 20", {"OK"}},
                 {"PLAY 19,19", {"19,19"}},
                 {"START 2x", {"ERROR size of the board"}},
                 {"PLAY 19,19", {"ERROR cell 19,19 is occupied"}},
                 {"PLAY 19,18", {"19,18"}}});
}

TEST(ProtocolCommands, RectStartParameters) {
  ExpectSession({{"RECTSTART 20 ,20", {"ERROR bad RECTSTART parameters"}},
                 {"RECTSTART -1,20", {"ERROR bad RECTSTART parameters"}},
                 {"RECTSTART 20,x", {"ERROR bad RECTSTART parameters"}},
                 {"RECTSTART 20,20", {"OK"}},
                 {"RECTSTART 20,19", {"ERROR size of the board"}},
                 {"RECTSTART $14,0x14", {"OK"}}});
  // A rejected RECTSTART still stores what it read: 20 wide, 0 high, so no
  // implicit start follows and no cell is on the board.
  ExpectSession({{"RECTSTART 20", {"ERROR bad RECTSTART parameters"}},
                 {"TURN 1,1", {"ERROR bad coordinates"}},
                 {"RESTART", {"OK"}},
                 {"TURN 1,1", {"ERROR bad coordinates"}}});
}

TEST(ProtocolCommands, SizesBeyondTheBoardNeverReachIt) {
  // The engine's board is 20 x 20 whatever size was stored.
  ExpectSession({{"RECTSTART 30,30", {"ERROR size of the board"}},
                 {"TURN 25,25", {"ERROR bad coordinates"}},
                 {"PLAY 20,3", {"ERROR bad coordinates"}},
                 {"TAKEBACK 29,29", {"ERROR bad coordinates"}},
                 {"BOARD\r\n25,25,1", {"ERROR x,y,who or DONE expected after BOARD", AnyMove}}});
}

TEST(ProtocolCommands, TurnCoordinates) {
  ExpectSession({{"START 20", {"OK"}},
                 {"TURN 10 ,10", {"ERROR bad coordinates"}},
                 {"TURN 20,0", {"ERROR bad coordinates"}},
                 {"TURN 0,20", {"ERROR bad coordinates"}},
                 {"TURN -1,0", {"ERROR bad coordinates"}},
                 {"TURN 10", {"ERROR bad coordinates"}},
                 {"TURN", {"ERROR bad coordinates"}},
                 {"TURN 1,2,3", {"ERROR bad coordinates"}},
                 {"TURN 10, 10", {AnyMove}},
                 {"turn 0,0", {AnyMove}}});
}

TEST(ProtocolCommands, PlayEchoesTheOwnStone) {
  ExpectSession({{"START 20", {"OK"}},
                 {"PLAY 9,9", {"9,9"}},
                 {"PLAY 0, 19", {"0,19"}},
                 {"PLAY $a,0xB", {"10,11"}},
                 {"PLAY 20,0", {"ERROR bad coordinates"}},
                 {"PLAY 9,9", {"ERROR cell 9,9 is occupied"}}});
}

TEST(ProtocolCommands, TakebackIsUnsupported) {
  ExpectSession({{"START 20", {"OK"}},
                 {"TAKEBACK 3,4", {"ERROR -UNSUPPORTED- takeback [3,4]", "ERROR bad coordinates"}},
                 {"TAKEBACK 30,0", {"ERROR bad coordinates"}},
                 {"TAKEBACK 3", {"ERROR bad coordinates"}},
                 // Nothing was taken off: the engine's stone is still there.
                 {"PLAY 5,5", {"5,5"}},
                 {"TAKEBACK 5,5", {"ERROR -UNSUPPORTED- takeback [5,5]", "ERROR bad coordinates"}},
                 {"PLAY 5,5", {"ERROR cell 5,5 is occupied"}}});
}

TEST(ProtocolCommands, StartAndRestartEmptyTheBoard) {
  ExpectSession({{"START 20", {"OK"}},
                 {"PLAY 5,5", {"5,5"}},
                 {"START 20", {"OK"}},
                 {"PLAY 5,5", {"5,5"}},
                 // RESTART answers OK even after a refused START, and empties the board.
                 {"START 15", {"ERROR size of the board"}},
                 {"RESTART", {"OK"}},
                 {"PLAY 5,5", {"5,5"}},
                 {"RESTART", {"OK"}},
                 {"BEGIN", {"9,9"}}});
}

TEST(ProtocolCommands, InfoWritesNothing) {
  // Every INFO line, valid or not, is silent: the ABOUT line is the next reply.
  ExpectSession({{"INFO timeout_turn 5000\r\nINFO timeout_turn abc\r\nINFO time_left 60000\r\n"
                  "INFO max_memory 83886080\r\nINFO timeout_match x\r\nINFO game_type 1\r\nINFO rule 1\r\n"
                  "INFO rule\r\nINFO folder C:\\tmp\r\nINFO evaluate 3,4\r\nINFO\r\ninfotimeout_turn 20",
                  {}},
                 {"ABOUT", {About}},
                 {"BEGIN", {"OK", "9,9"}}});
}

TEST(ProtocolCommands, UnknownLines) {
  ExpectSession({{"START 20", {"OK"}},
                 {"HELLO", {"UNKNOWN command"}},
                 {"", {"UNKNOWN command"}},
                 {" TURN 1,1", {"UNKNOWN command"}},
                 {"TUR 1,1", {"UNKNOWN command"}},
                 {"done", {"UNKNOWN command"}},
                 {"10,10,1", {"UNKNOWN command"}},
                 {"ABOUTX", {About}}});
}

TEST(ProtocolCommands, OccupiedCellsAreRefused) {
  TEngineProcess engine;
  StartQuick(engine);
  RunSteps(engine, {{"START 20", {"OK"}}, {"PLAY 5,5", {"5,5"}}, {"TURN 5,5", {"ERROR cell 5,5 is occupied"}}});
  // The refused TURN started no turn: PLAY would wait for it, so its echo
  // being the next line shows that no move line is on its way.
  RunSteps(engine, {{"PLAY 0,0", {"0,0"}}});
  int x, y;
  ASSERT_TRUE(engine.Send("BEGIN"));
  ReadMove(engine, x, y, "BEGIN");
  const std::string cell = std::to_string(x) + "," + std::to_string(y);
  RunSteps(engine, {{"TURN " + cell, {"ERROR cell " + cell + " is occupied"}},
                    {"PLAY " + cell, {"ERROR cell " + cell + " is occupied"}},
                    {"PLAY 0,1", {"0,1"}}});
  FinishSession(engine);
}

TEST(ProtocolCommands, EndWordsEndTheProcess) {
  for (const char* end : {"END", "end", "ENDX", "End of game"}) {
    TEngineProcess engine;
    StartQuick(engine);
    RunSteps(engine, {{"START 20", {"OK"}}});
    ASSERT_TRUE(engine.Send(end));
    EXPECT_TRUE(engine.WaitOutputClosed()) << end;
    EXPECT_EQ(engine.Rest(), "") << end;
    EXPECT_EQ(engine.WaitExit(), 0) << end;
  }
}

TEST(ProtocolCommands, FullBoardGivesAnErrorAndStaysResponsive) {
  // 399 stones leave one empty cell, which the engine must take.
  std::string block = "BOARD";
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 20; ++y)
      if (!(x == 13 && y == 6)) block += "\r\n" + std::to_string(x) + "," + std::to_string(y) + "," + ((x + y / 2) % 2 ? "1" : "2");
  block += "\r\ndone";
  TEngineProcess engine;
  StartQuick(engine);
  RunSteps(engine, {{"START 20", {"OK"}}, {block, {"13,6"}}});
  ASSERT_TRUE(engine.Send("BEGIN"));
  const std::optional<std::string> line = engine.ReadReplyLine();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->rfind("ERROR", 0), 0u) << *line;
  EXPECT_EQ(line->substr(line->size() - 2), "\r\n");
  RunSteps(engine, {{"TURN 0,0", {"ERROR cell 0,0 is occupied"}}, {"START 20", {"OK"}}, {"BEGIN", {"9,9"}}});
  FinishSession(engine);
}

}  // namespace
