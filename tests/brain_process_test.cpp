// The brain process wrapper the tools and the whole-process tests share, with
// small shell children: lines with and without their ends, standard error
// kept, dropped or refused, how a child ended, and pipes that one child does
// not inherit from another.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "brain_process.h"
#include "process_groups.h"

using namespace kavrin::manager;

namespace {

using TRead = TBrainProcess::TRead;

TEST(BrainProcess, OutputStderrAndTheEndOfAChild) {
  signal(SIGPIPE, SIG_IGN);
  const struct {
    std::vector<std::string> Words;  // run without a shell, standard error kept
    std::vector<std::string> Lines;  // the complete lines, with their ends
    std::string Rest;                // what came after the last complete line
    std::string Stderr;
    std::string State;  // how it ended
    int ExitCode;
  } cases[] = {
      {{"sh", "-c", "printf 'OK\\r\\nb\\n'; printf 'oops' >&2; exit 3"}, {"OK\r\n", "b\n"}, "", "oops", "exit 3", 3},
      {{"printf", "tail"}, {}, "tail", "", "exit 0", 0},
      {{"sh", "-c", "echo x; kill -9 $$"}, {"x\n"}, "", "", "signal 9", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Words.back());
    TBrainProcess child;
    ASSERT_TRUE(child.Start(c.Words, TBrainProcess::EStderr::Capture));
    std::string line;
    for (const std::string& expected : c.Lines) {
      ASSERT_EQ(child.ReadRawLine(5000, line), TRead::Line);
      EXPECT_EQ(line, expected);
    }
    EXPECT_EQ(child.ReadRawLine(5000, line), TRead::Closed);
    EXPECT_TRUE(child.WaitOutputClosed(5000));
    EXPECT_EQ(child.Rest(), c.Rest);
    EXPECT_EQ(child.WaitForExit(5000), c.State);
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.ExitCode(), c.ExitCode);
    EXPECT_EQ(child.CapturedStderr(5000), c.Stderr);
  }
}

TEST(BrainProcess, CommandsRunThroughTheShellAndLinesLoseTheirEnds) {
  TBrainProcess child;
  // Standard error is dropped unless kept: the first line read is the output's.
  ASSERT_TRUE(child.Start("sh -c 'echo noise >&2; printf \"12,3\\r\\n\"'", false));
  std::string line;
  ASSERT_EQ(child.ReadLine(5000, line), TRead::Line);
  EXPECT_EQ(line, "12,3");
  EXPECT_EQ(child.WaitForExit(5000), "exit 0");
  // A command the shell cannot find ends with 127; a program that does not
  // exist cannot be started without a shell.
  ASSERT_TRUE(child.Start("/no/such/brain", false));
  EXPECT_EQ(child.WaitForExit(5000), "exit 127");
  EXPECT_FALSE(child.Start(std::vector<std::string>{"/no/such/brain"}, TBrainProcess::EStderr::Discard));
  EXPECT_FALSE(child.Running());
  EXPECT_EQ(TBrainProcess::SplitWords("  wine  /p/pbrain-kavrin.exe "),
            (std::vector<std::string>{"wine", "/p/pbrain-kavrin.exe"}));
}

TEST(BrainProcess, ASilentChildTimesOutAndOneThatStaysIsKilled) {
  TBrainProcess child;
  ASSERT_TRUE(child.Start(std::vector<std::string>{"cat"}, TBrainProcess::EStderr::Capture));
  std::string line;
  EXPECT_EQ(child.ReadLine(50, line), TRead::Timeout);
  ASSERT_TRUE(child.SendBytes("half"));
  EXPECT_EQ(child.ReadLine(50, line), TRead::Timeout);
  ASSERT_TRUE(child.Send(" a line"));
  ASSERT_EQ(child.ReadRawLine(5000, line), TRead::Line);
  EXPECT_EQ(line, "half a line\r\n");
  EXPECT_EQ(child.WaitForExit(50), "");
  EXPECT_TRUE(child.Running());
  // cat echoes END and goes on reading.
  EXPECT_EQ(child.Stop(100), "killed: no exit after END");
  EXPECT_FALSE(child.Running());
}

// Two children at once: the second must not hold a copy of the first's
// input, or the first would never see its input end.
TEST(BrainProcess, OneChildDoesNotInheritTheOthersPipes) {
  TBrainProcess first, second;
  ASSERT_TRUE(first.Start(std::vector<std::string>{"cat"}, TBrainProcess::EStderr::Capture));
  ASSERT_TRUE(second.Start(std::vector<std::string>{"cat"}, TBrainProcess::EStderr::Capture));
  first.CloseInput();
  EXPECT_TRUE(first.WaitOutputClosed(5000));
  EXPECT_EQ(first.WaitForExit(5000), "exit 0");
  EXPECT_TRUE(second.Running());
  second.CloseInput();
  EXPECT_EQ(second.WaitForExit(5000), "exit 0");
}

// A line is read up to the bound: past it the bytes are dropped and the
// read says so, whether or not the line ever ends; what is held stays
// within the bound. Lines arrive as valid UTF-8, the raw read keeps bytes.
TEST(BrainProcess, LinesAreBoundedAndMadeValidText) {
  TBrainProcess child;
  child.SetMaxLineBytes(1000);
  ASSERT_TRUE(child.Start(std::vector<std::string>{"sh", "-c", "printf 'caf\\351\\n'; head -c 5000 /dev/zero | tr '\\0' x; "
                                                   "printf '\\nok\\n\\351\\n'; exec cat /dev/zero"},
                          TBrainProcess::EStderr::Discard));
  std::string line;
  ASSERT_EQ(child.ReadLine(5000, line), TRead::Line);
  EXPECT_EQ(line, "caf\xc3\xa9");
  // The long line is said once; its rest is dropped, the next line is read.
  EXPECT_EQ(child.ReadLine(5000, line), TRead::TooLong);
  ASSERT_EQ(child.ReadLine(5000, line), TRead::Line);
  EXPECT_EQ(line, "ok");
  ASSERT_EQ(child.ReadRawLine(5000, line), TRead::Line);
  EXPECT_EQ(line, "\351\n");
  // Bytes without end (cat /dev/zero): said once, then dropped as they come.
  EXPECT_EQ(child.ReadLine(5000, line), TRead::TooLong);
  EXPECT_EQ(child.ReadLine(300, line), TRead::Timeout);
  EXPECT_LE(child.Rest().size(), 1000u + 4096u);
  child.Kill();
}

// A brain leads its own process group: what it started ends with it, at
// Kill at once, at Stop after END and a grace time even when the brain
// itself went at END.
TEST(BrainProcess, WhatABrainStartedEndsWithIt) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "Stop" : "Kill");
    TBrainProcess child;
    // A shell that starts a child that keeps the output open, and goes at END.
    ASSERT_TRUE(child.Start(std::vector<std::string>{"sh", "-c", "sleep 600 & echo ready; read line; exit 0"},
                            TBrainProcess::EStderr::Discard));
    std::string line;
    ASSERT_EQ(child.ReadLine(5000, line), TRead::Line);
    const std::set<pid_t> group{child.ProcessId()};
    EXPECT_EQ(getpgid(child.ProcessId()), child.ProcessId());
    EXPECT_EQ(kavrin::test::GroupMembers(group).size(), 2u);
    if (stop) EXPECT_EQ(child.Stop(5000), "exit 0");
    else child.Kill();
    EXPECT_EQ(kavrin::test::GroupsEmptyWithin(group, 3000), 0u);
  }
}

TEST(BrainProcess, AProgramThatCannotBeRunIsNamed) {
  const struct {
    const char* Command;
    const char* Error;
  } cases[] = {
      {"sh -c 'exit 0'", ""},
      {"FOO=1 sh", ""},
      {"/bin/sh", ""},
      {"'/path with/quotes'", ""},  // the shell's to read
      {"/no/such/brain --x", "brain not found: /no/such/brain"},
      {"no-such-program-here", "brain not found: no-such-program-here"},
      {"/etc/passwd", "brain not found: /etc/passwd"},
      {"/tmp", "brain not found: /tmp"},
      {"  ", "no brain command given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    EXPECT_EQ(TBrainProcess::CannotRun(c.Command), c.Error);
  }
}

}  // namespace
