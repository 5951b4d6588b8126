// Whole-process sessions: the engine thread, commands sent while it thinks,
// the end of the input and the line ends of the input.

#include <gtest/gtest.h>

#include <set>

#include "protocol_session.h"

namespace {

const std::string About = AboutLine.substr(0, AboutLine.size() - 2);

TEST(ProtocolThreads, AboutWhileThinkingArrivesWhole) {
  TEngineProcess engine;
  StartQuick(engine);
  RunSteps(engine, {{"START 20", {"OK"}}});
  // One write: ABOUT reaches the engine while the turn may still be thought.
  ASSERT_TRUE(engine.SendBytes("TURN 10,10\r\nABOUT\r\n"));
  int moves = 0, abouts = 0;
  for (int i = 0; i < 2; ++i) {
    const std::optional<std::string> line = engine.ReadReplyLine();
    ASSERT_TRUE(line.has_value());
    if (*line == AboutLine)
      ++abouts;
    else if (IsMoveLine(*line))
      ++moves;
    else
      ADD_FAILURE() << "unexpected line \"" << *line << '"';
  }
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(abouts, 1);
  FinishSession(engine);
}

TEST(ProtocolThreads, EndWhileThinkingWritesTheMoveFirst) {
  TEngineProcess engine;
  StartQuick(engine);
  ASSERT_TRUE(engine.SendBytes("START 20\r\nTURN 10,10\r\nEND\r\n"));
  ExpectReply(engine, "OK", "START");
  ExpectReply(engine, AnyMove, "TURN");
  EXPECT_TRUE(engine.WaitOutputClosed());
  EXPECT_EQ(engine.Rest(), "");
  EXPECT_EQ(engine.WaitExit(), 0);
  EXPECT_EQ(engine.ReadStderr(), "");
}

TEST(ProtocolThreads, TwoBeginsMakeTwoTurns) {
  TEngineProcess engine;
  StartQuick(engine);
  ASSERT_TRUE(engine.SendBytes("START 20\r\nBEGIN\r\nBEGIN\r\n"));
  ExpectReply(engine, "OK", "START");
  int x1, y1, x2, y2;
  ReadMove(engine, x1, y1, "first BEGIN");
  ReadMove(engine, x2, y2, "second BEGIN");
  EXPECT_FALSE(x1 == x2 && y1 == y2);
  FinishSession(engine);
}

TEST(ProtocolThreads, TurnWhileThinkingWaitsForTheFirstMove) {
  TEngineProcess engine;
  StartQuick(engine);
  ASSERT_TRUE(engine.SendBytes("START 20\r\nBEGIN\r\nTURN 0,0\r\n"));
  ExpectReply(engine, "OK", "START");
  int x1, y1, x2, y2;
  ReadMove(engine, x1, y1, "BEGIN");
  ReadMove(engine, x2, y2, "TURN");
  EXPECT_FALSE(x1 == x2 && y1 == y2);
  EXPECT_FALSE(x2 == 0 && y2 == 0);
  FinishSession(engine);
}

TEST(ProtocolThreads, LinesOfBothThreadsNeverMix) {
  TEngineProcess engine;
  StartQuick(engine);
  ASSERT_TRUE(engine.Send("INFO timeout_turn 200"));
  RunSteps(engine, {{"START 20", {"OK"}}});
  const int turns = 20;
  std::string burst;
  for (int i = 0; i < turns; ++i) burst += "BEGIN\r\nABOUT\r\nABOUT\r\n";
  ASSERT_TRUE(engine.SendBytes(burst));
  std::set<std::pair<int, int>> cells;
  int abouts = 0;
  for (int i = 0; i < 3 * turns; ++i) {
    const std::optional<std::string> line = engine.ReadRawLine();
    ASSERT_TRUE(line.has_value()) << "after " << i << " lines";
    int x, y;
    if (*line == AboutLine) {
      ++abouts;
    } else if (ParseMoveLine(*line, x, y)) {
      cells.insert({x, y});
    } else if (line->rfind("MESSAGE ", 0) == 0 && line->find('\r') == line->size() - 2) {
      --i;  // the turn driver's information lines are whole lines too
    } else {
      ADD_FAILURE() << "mixed or unexpected line \"" << *line << '"';
    }
  }
  EXPECT_EQ(abouts, 2 * turns);
  EXPECT_EQ(int(cells.size()), turns);  // every move on its own cell
  FinishSession(engine);
}

TEST(ProtocolThreads, EndOfInputWithoutEnd) {
  {
    // Nothing at all: the process ends quietly.
    TEngineProcess engine;
    engine.CloseInput();
    EXPECT_TRUE(engine.WaitOutputClosed());
    EXPECT_EQ(engine.Rest(), "");
    EXPECT_EQ(engine.WaitExit(), 0);
  }
  {
    // A turn in progress is answered first.
    TEngineProcess engine;
    StartQuick(engine);
    ASSERT_TRUE(engine.SendBytes("START 20\r\nBEGIN\r\n"));
    engine.CloseInput();
    ExpectReply(engine, "OK", "START");
    ExpectReply(engine, AnyMove, "BEGIN");
    EXPECT_TRUE(engine.WaitOutputClosed());
    EXPECT_EQ(engine.Rest(), "");
    EXPECT_EQ(engine.WaitExit(), 0);
    EXPECT_EQ(engine.ReadStderr(), "");
  }
  {
    // An unfinished last line is still a command.
    TEngineProcess engine;
    ASSERT_TRUE(engine.SendBytes("ABOUT"));
    engine.CloseInput();
    ExpectReply(engine, About, "ABOUT without line end");
    EXPECT_TRUE(engine.WaitOutputClosed());
    EXPECT_EQ(engine.WaitExit(), 0);
  }
}

TEST(ProtocolThreads, LineEndsOfTheInput) {
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"CR LF", "START 20\r\nPLAY 3,4\r\n\r\nABOUT\r\n"},
      {"LF", "START 20\nPLAY 3,4\n\nABOUT\n"},
      {"CR", "START 20\rPLAY 3,4\r\rABOUT\r"},
      {"mixed", "START 20\rPLAY 3,4\n\r\nABOUT\r"},
  };
  for (const auto& c : cases) {
    TEngineProcess engine;
    ASSERT_TRUE(engine.SendBytes(c.Bytes));
    // The input stays open: after a CR the engine must not wait for more bytes.
    ExpectReply(engine, "OK", c.Name);
    ExpectReply(engine, "3,4", c.Name);
    ExpectReply(engine, "UNKNOWN command", c.Name);
    ExpectReply(engine, About, c.Name);
    FinishSession(engine, c.Name);
  }
}

TEST(ProtocolThreads, NulBytesAndOverlongLines) {
  TEngineProcess engine;
  StartQuick(engine);
  RunSteps(engine, {{"START 20", {"OK"}}});
  ASSERT_TRUE(engine.SendBytes(std::string("AB\0OUT\r\n", 8)));
  ExpectReply(engine, "UNKNOWN command", "NUL in a word");
  ASSERT_TRUE(engine.SendBytes(std::string("PLAY 1\0,1\r\n", 11)));
  ExpectReply(engine, "ERROR bad coordinates", "NUL in coordinates");
  ASSERT_TRUE(engine.SendBytes(std::string("\0\r\n", 3)));
  ExpectReply(engine, "UNKNOWN command", "NUL alone");
  // Much longer than any line the engine keeps: one reply, then it goes on.
  ASSERT_TRUE(engine.SendBytes(std::string(200000, 'x') + "\r\n"));
  ExpectReply(engine, "UNKNOWN command", "overlong line");
  ASSERT_TRUE(engine.SendBytes("INFO folder " + std::string(100000, 'f') + "\r\n"));
  ASSERT_TRUE(engine.SendBytes("PLAY 7," + std::string(100000, '7') + "\r\n"));
  ExpectReply(engine, "ERROR bad coordinates", "overlong coordinates");
  RunSteps(engine, {{"PLAY 7,7", {"7,7"}}});
  FinishSession(engine);
}

TEST(ProtocolThreads, FailedWritesDoNotStopTheEngine) {
  // The manager stops reading: every write fails, START retries its OK, and
  // the engine still ends normally on END.
  TEngineProcess engine;
  engine.CloseOutput();
  ASSERT_TRUE(engine.SendBytes("START 20\r\nBEGIN\r\nABOUT\r\nEND\r\n"));
  EXPECT_EQ(engine.WaitExit(), 0);
  EXPECT_EQ(engine.ReadStderr(), "");
}

}  // namespace
