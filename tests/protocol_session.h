#pragma once
// Scripted sessions with the engine: send lines, compare the exact replies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_process.h"

// An expected reply that is any move line.
inline const std::string AnyMove = "<move>";

struct TStep {
  std::string Send;                  // lines joined by CR LF; CR LF is appended
  std::vector<std::string> Expect;   // reply lines without their CR LF, or AnyMove
};

// Starts the engine with a short move time, so that searched turns stay quick.
// INFO writes nothing and starts no game, so the session begins as if fresh.
inline void StartQuick(TEngineProcess& engine) {
  ASSERT_TRUE(engine.Running());
  ASSERT_TRUE(engine.Send("INFO timeout_turn 1000"));
}

// Reads one reply (MESSAGE lines skipped) and compares it with expected.
inline void ExpectReply(TEngineProcess& engine, const std::string& expected, const std::string& context) {
  const std::optional<std::string> line = engine.ReadReplyLine();
  ASSERT_TRUE(line.has_value()) << context << ": no reply, expected " << expected;
  if (expected == AnyMove)
    EXPECT_TRUE(IsMoveLine(*line)) << context << ": got \"" << *line << "\", expected a move";
  else
    EXPECT_EQ(*line, expected + "\r\n") << context;
}

// Reads one move reply and gives its cell.
inline void ReadMove(TEngineProcess& engine, int& x, int& y, const std::string& context) {
  x = y = -1;
  const std::optional<std::string> line = engine.ReadReplyLine();
  ASSERT_TRUE(line.has_value()) << context << ": no move";
  ASSERT_TRUE(ParseMoveLine(*line, x, y)) << context << ": got \"" << *line << '"';
}

inline void RunSteps(TEngineProcess& engine, const std::vector<TStep>& steps) {
  for (const TStep& step : steps) {
    ASSERT_TRUE(engine.Send(step.Send)) << step.Send;
    for (const std::string& expected : step.Expect) {
      ExpectReply(engine, expected, step.Send);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Nothing else is pending (ABOUT is answered next), END writes nothing and
// ends the process with exit code 0, and nothing went to standard error.
inline void FinishSession(TEngineProcess& engine, const std::string& context = "") {
  ASSERT_TRUE(engine.Send("ABOUT"));
  ExpectReply(engine, AboutLine.substr(0, AboutLine.size() - 2), context + " (ABOUT at the end)");
  ASSERT_TRUE(engine.Send("END"));
  EXPECT_TRUE(engine.WaitOutputClosed()) << context;
  EXPECT_EQ(engine.Rest(), "") << context;
  EXPECT_EQ(engine.WaitExit(), 0) << context;
  EXPECT_EQ(engine.ReadStderr(), "") << context;
}

inline void ExpectSession(const std::vector<TStep>& steps, const std::string& context = "") {
  TEngineProcess engine;
  StartQuick(engine);
  RunSteps(engine, steps);
  if (::testing::Test::HasFatalFailure()) return;
  FinishSession(engine, context);
}
