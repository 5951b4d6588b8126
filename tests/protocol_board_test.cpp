// Whole-process sessions: BOARD blocks.

#include <gtest/gtest.h>

#include <set>

#include "protocol_session.h"

namespace {

// Each spelling gets its own engine process, so no stones carry over. A spelling that did not end
// the block would draw the ERROR line for a bad stone line in front of the move, and the exact
// reply match would fail.
TEST(ProtocolBoard, DoneInAnyCaseEndsTheBlock) {
  for (const char* done : {"done", "DONE", "Done", "dOnE"}) {
    ExpectSession({{"START 20", {"OK"}},
                   {std::string("BOARD\r\n10,10,1\r\n11,11,2\r\n") + done, {AnyMove}},
                   // Both stones are on the board.
                   {"PLAY 10,10", {"ERROR cell 10,10 is occupied"}},
                   {"PLAY 11,11", {"ERROR cell 11,11 is occupied"}}},
                  done);
  }
}

TEST(ProtocolBoard, OtherLastLinesGiveTheErrorAndStillAMove) {
  // The blanks around DONE count, so both padded forms are refused. 10,10,0 and 10,10,4 have a
  // third number outside 1 to 3, and 12,12 has none. The empty string still sends a line, since CR
  // LF is appended to every step.
  for (const char* last : {"DONE ", " done", "don", "done!", "10,10,0", "10,10,4", "12,12", "x,y,1", ""}) {
    ExpectSession({{"START 20", {"OK"}},
                   {std::string("BOARD\r\n10,10,1\r\n") + last, {"ERROR x,y,who or DONE expected after BOARD", AnyMove}}},
                  std::string("last line \"") + last + '"');
  }
}

TEST(ProtocolBoard, ImplicitStartAndBlanksInStoneLines) {
  // With no START before it, BOARD first runs the implicit start, hence OK ahead of the move. A
  // blank after a comma is accepted.
  ExpectSession({{"BOARD\r\n3, 4, 2\r\n4,5,1\r\ndone", {"OK", AnyMove}},
                 {"PLAY 3,4", {"ERROR cell 3,4 is occupied"}},
                 {"PLAY 4,5", {"ERROR cell 4,5 is occupied"}}});
}

TEST(ProtocolBoard, WinningStoneLineIsAnsweredAndPlacesNothing) {
  // A third number of 3 gets its own error but does not end the block: 0,0,2 after it still
  // becomes a stone. The echo for 10,10 needs that cell to be free of the engine's move too.
  ExpectSession({{"START 20", {"OK"}},
                 {"BOARD\r\n10,10,3\r\n0,0,2\r\ndone", {"ERROR -UNSUPPORTED- winning move [10,10]", AnyMove}},
                 {"PLAY 0,0", {"ERROR cell 0,0 is occupied"}},
                 {"PLAY 10,10", {"10,10"}}});
}

TEST(ProtocolBoard, MalformedLineEndsTheBlockEarly) {
  TEngineProcess engine;
  StartQuick(engine);
  // The blank before the comma in "10 ,11,2" makes the line malformed. Only the error is expected
  // in this step, because the order of the later replies is not fixed.
  RunSteps(engine, {{"START 20", {"OK"}},
                    {"BOARD\r\n10,10,1\r\n10 ,11,2\r\n0,0,2\r\ndone", {"ERROR x,y,who or DONE expected after BOARD"}}});
  // The rest of the block comes to the dispatcher, which answers at once while
  // the engine may still be thinking: the move and the two UNKNOWN lines may
  // come in any order, but each whole.
  std::multiset<std::string> replies;
  for (int i = 0; i < 3; ++i) {
    const std::optional<std::string> line = engine.ReadReplyLine();
    ASSERT_TRUE(line.has_value());
    replies.insert(IsMoveLine(*line) ? AnyMove : *line);
  }
  // A multiset keeps duplicates, so both UNKNOWN lines must come, one for "0,0,2" and one for
  // "done".
  EXPECT_EQ(replies, (std::multiset<std::string>{AnyMove, "UNKNOWN command\r\n", "UNKNOWN command\r\n"}));
  // 0,0 never became a stone; 10,10 did.
  RunSteps(engine, {{"PLAY 0,0", {"0,0"}}, {"PLAY 10,10", {"ERROR cell 10,10 is occupied"}}});
  FinishSession(engine);
}

TEST(ProtocolBoard, AddsToThePositionWithoutClearingIt) {
  ExpectSession({{"START 20", {"OK"}},
                 {"PLAY 5,5", {"5,5"}},
                 {"BOARD\r\n6,6,2\r\ndone", {AnyMove}},
                 {"PLAY 5,5", {"ERROR cell 5,5 is occupied"}},
                 {"PLAY 6,6", {"ERROR cell 6,6 is occupied"}}});
}

TEST(ProtocolBoard, OccupiedCellLineIsRefusedAndTheBlockGoesOn) {
  // Unlike a malformed line, a well-formed one on a taken cell costs only its own stone, so 6,6
  // after it is still placed.
  ExpectSession({{"START 20", {"OK"}},
                 {"BOARD\r\n5,5,2\r\n5,5,1\r\n6,6,1\r\ndone", {"ERROR cell 5,5 is occupied", AnyMove}},
                 {"PLAY 6,6", {"ERROR cell 6,6 is occupied"}},
                 {"PLAY 5,6", {"5,6"}}});
}

TEST(ProtocolBoard, EndOfInputInsideABlockEndsTheProcess) {
  TEngineProcess engine;
  StartQuick(engine);
  // The expected list is empty because an open block answers nothing until its last line.
  RunSteps(engine, {{"START 20", {"OK"}}, {"BOARD\r\n1,1,1", {}}});
  engine.CloseInput();
  EXPECT_TRUE(engine.WaitOutputClosed());
  EXPECT_EQ(engine.Rest(), "");
  EXPECT_EQ(engine.WaitExit(), 0);
  EXPECT_EQ(engine.ReadStderr(), "");
}

}  // namespace
