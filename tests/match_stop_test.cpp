// kavrin-match against brains that misbehave in ways a game manager must
// survive, and a user who stops it: text and lines without bound, a brain
// that never answers START or closes its output, a child a brain leaves
// behind, a brain that cannot be run, and Ctrl-C in the middle of a match.
// Each runs the built kavrin-match as a whole process.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "brain_process.h"
#include "process_groups.h"
#include "tests/engine_setup.h"
#include "tests/tool_process.h"

using namespace kavrin::manager;
using kavrin::test::ChildrenOf;
using kavrin::test::GroupMembers;
using kavrin::test::GroupsEmptyWithin;

namespace {

// A process is gone when it does not exist or has ended (a zombie).
bool Alive(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(file, stat)) return false;
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// kavrin-match run with the arguments (no shell between), its output read
// line by line as it comes, its memory watched.
struct TMatch {
  explicit TMatch(const std::vector<std::string>& args) {
    std::vector<std::string> words{Tool("kavrin-match")};
    words.insert(words.end(), args.begin(), args.end());
    Started = Process.Start(words, TBrainProcess::EStderr::Capture);
    Since = std::chrono::steady_clock::now();
  }
  // Reads output until a line holds the text (true) or the output ends or
  // ms pass (false).
  bool ReadUntil(const std::string& text, int ms) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      const double left = ms - std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::string line;
      NoteRss();
      const TBrainProcess::TRead got = Process.ReadRawLine(left < 50 ? left : 50, line);
      if (got == TBrainProcess::TRead::Line) {
        Output += line;
        if (line.find(text) != std::string::npos) return true;
      } else if (got == TBrainProcess::TRead::Closed || left <= 0) {
        return false;
      }
    }
  }
  // Reads to the end (bounded) and waits for the exit; the exit code.
  int Finish(int ms = 60000) {
    ReadUntil("\x01never\x01", ms);
    Process.WaitForExit(ms);
    Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
    Stderr = Process.CapturedStderr(1000);
    return Process.ExitCode();
  }
  void NoteRss() {
    std::ifstream status("/proc/" + std::to_string(Process.ProcessId()) + "/status");
    for (std::string key; status >> key;)
      if (key == "VmRSS:") {
        long kb = 0;
        status >> kb;
        if (kb > PeakRssKb) PeakRssKb = kb;
        return;
      }
  }
  std::string Summary() const {
    const size_t at = Output.find("SUMMARY ");
    return at == std::string::npos ? "" : Output.substr(at);
  }

  TBrainProcess Process;
  bool Started = false;
  std::string Output, Stderr;
  long PeakRssKb = 0;
  double Seconds = 0;
  std::chrono::steady_clock::time_point Since;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class MatchStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(Tool("kavrin-match").c_str(), X_OK) != 0 || access(Fake.c_str(), X_OK) != 0)
      GTEST_FAIL() << "build the tools first";
    signal(SIGPIPE, SIG_IGN);
  }
  const std::string Fake = Tool("kavrin-fake-brain");
};

// Faults of START and of a brain's lines: each named for what it is, within
// the hang time, and with nothing of an overlong line copied to the output.
// Before, a mute START waited 30 s whatever --hang-ms said, a brain that
// closed its output was a "crash ... (still running)", and a line of 2 MB
// (or bytes without end) was read whole.
TEST_F(MatchStopTest, FaultsOfStartAndOfLinesAreNamedAndBounded) {
  const struct {
    std::string Brain2;
    const char* Counter;
    const char* Reason;
  } cases[] = {
      {Fake + " mute", "hang=2 ", "hang by B: no answer to START within 500 ms"},
      {Fake + " closeout", "protocol=2 ", "protocol by B: closed its output before answering START and went on running"},
      {Fake + " longline 2", "protocol=2 ", "protocol by B: wrote a line longer than 65536 bytes"},
      {Fake + " flood 1", "protocol=2 ", "protocol by B: wrote a line longer than 65536 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Brain2);
    TMatch match({"--brain1", Fake, "--brain2", c.Brain2, "--games", "2", "--turn-ms", "300", "--hang-ms", "500"});
    ASSERT_TRUE(match.Started);
    EXPECT_EQ(match.Finish(), 1) << match.Output << match.Stderr;
    EXPECT_NE(match.Summary().find(c.Counter), std::string::npos) << match.Output;
    EXPECT_NE(match.Summary().find("wins_a=2 wins_b=0 "), std::string::npos) << match.Output;
    EXPECT_NE(match.Output.find(c.Reason), std::string::npos) << match.Output;
    EXPECT_LT(match.Output.size(), 4000u);
    // Two hang times and the restart of a brain, with room for a loaded
    // machine: the 30 s wait for START took a minute here.
    EXPECT_LT(match.Seconds, 10.0) << match.Output;
  }
}

// A brain that writes MESSAGE lines without end: a turn hands on 10,000
// and a note, the rest is dropped, and kavrin-match's memory stays small
// while the brain writes as fast as it can for the whole turn.
TEST_F(MatchStopTest, EndlessOutputIsDroppedPastItsBound) {
#if defined(KAVRIN_ASAN)
  // Under AddressSanitizer the freed memory it holds back (256 MB by
  // default) would count as the runner's: the child keeps 4 MB of it.
  const char* given = std::getenv("ASAN_OPTIONS");
  const std::string saved = given ? given : "";
  setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "quarantine_size_mb=4").c_str(), 1);
#endif
  TMatch match({"--brain1", Fake, "--brain2", Fake + " endless 1", "--games", "1", "--same-colours", "--turn-ms",
                "300", "--hang-ms", "2000", "--messages"});
#if defined(KAVRIN_ASAN)
  if (given) setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else unsetenv("ASAN_OPTIONS");
#endif
  ASSERT_TRUE(match.Started);
  EXPECT_EQ(match.Finish(), 1) << match.Stderr;
  std::istringstream lines(match.Output);
  int echoed = 0, notes = 0;
  for (std::string line; std::getline(lines, line);) {
    echoed += line == "[B] MESSAGE endless output";
    notes += line == "[B] MESSAGE [more than 10000 MESSAGE lines in one turn: the rest of this turn's are dropped]";
  }
  EXPECT_EQ(echoed, 10000);
  EXPECT_EQ(notes, 1);
  EXPECT_NE(match.Summary().find("hang=1 "), std::string::npos) << match.Summary();
  // The bound: far above what the program needs (4 MB here, 27 MB under
  // the sanitizers); a runner that kept what it reads would grow by
  // hundreds of megabytes in this time.
  EXPECT_LT(match.PeakRssKb, 100 * 1024);
  std::printf("[ peak resident memory of kavrin-match: %ld kB ]\n", match.PeakRssKb);
}

// What a brain starts ends with it at the end of the match (after END and
// a grace time), not only the brain itself.
TEST_F(MatchStopTest, TheEndOfAMatchEndsWhatABrainStarted) {
  TMatch match({"--brain1", Fake, "--brain2", Fake + " --grandchild", "--games", "2", "--messages"});
  ASSERT_TRUE(match.Started);
  EXPECT_EQ(match.Finish(), 0) << match.Output << match.Stderr;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(match.Output, m, std::regex("\\[B\\] MESSAGE fake move \\(child ([0-9]+)\\)")))
      << match.Output;
  const pid_t child = pid_t(std::stol(m[1]));
  for (int i = 0; i < 100 && Alive(child); ++i) usleep(20000);
  EXPECT_FALSE(Alive(child));
  if (Alive(child)) kill(child, SIGKILL);
}

// Ctrl-C (or SIGTERM) after two finished games, during the third: the two
// are in the summary, the record and the SGF, the third is said to be cut,
// and no process of the brains' groups is left (B's child included).
// Before, every result was lost and the brains outlived the runner.
TEST_F(MatchStopTest, CtrlCKeepsTheFinishedGamesAndEndsTheBrains) {
  for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}}) {
    SCOPED_TRACE(name);
    const std::string dir = ::testing::TempDir();
    const std::string record = dir + "/stopped.txt", sgf = dir + "/stopped.sgf";
    std::remove(record.c_str());
    std::remove(sgf.c_str());
    // B says nothing from its first move of the third game on, and would be
    // given a minute.
    TMatch match({"--brain1", Fake, "--brain2", Fake + " silent 1 --from-game 3 --grandchild", "--games", "10",
                  "--turn-ms", "1000", "--hang-ms", "60000", "--record", record, "--sgf", sgf});
    ASSERT_TRUE(match.Started);
    ASSERT_TRUE(match.ReadUntil("game 1:", 20000)) << match.Output;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the third game has begun
    const std::set<pid_t> groups = ChildrenOf(match.Process.ProcessId());
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(GroupMembers(groups).size(), 3u);  // A, B and B's child
    kill(match.Process.ProcessId(), signal);
    EXPECT_EQ(match.Finish(20000), 128 + signal) << match.Output << match.Stderr;
    EXPECT_LT(match.Seconds, 15.0);
    EXPECT_NE(match.Stderr.find(std::string("stopped by ") + name + ": 2 games finished and written, 1 cut"),
              std::string::npos)
        << match.Stderr;
    EXPECT_NE(match.Summary().find("SUMMARY games=2 "), std::string::npos) << match.Output;
    EXPECT_EQ(match.Output.find("game 2:"), std::string::npos) << match.Output;
    const std::string recorded = ReadFile(record);
    // The record's game lines (its comment lines begin with '#').
    int gameLines = 0;
    std::istringstream lines(recorded);
    for (std::string line; std::getline(lines, line);) gameLines += !line.empty() && line[0] != '#';
    EXPECT_EQ(gameLines, 2) << recorded;
    const std::string games = ReadFile(sgf);
    EXPECT_EQ(std::regex_search(games, std::regex("GN\\[game 2\\]")), false) << games;
    size_t trees = 0;
    for (size_t at = 0; (at = games.find("(;", at)) != std::string::npos; ++at) ++trees;
    EXPECT_EQ(trees, 2u) << games;
    EXPECT_EQ(GroupsEmptyWithin(groups, 5000), 0u);
  }
}

// A second Ctrl-C ends at once: here the first came while kavrin-match
// waited for a brain that ignores END and SIGTERM to go (5 s, then the
// grace time); the second kills every brain group and exits without a
// summary.
TEST_F(MatchStopTest, ASecondCtrlCEndsAtOnce) {
  TMatch match({"--brain1", Fake, "--brain2", Fake + " stubborn", "--games", "1"});
  ASSERT_TRUE(match.Started);
  ASSERT_TRUE(match.ReadUntil("game 0:", 20000)) << match.Output;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // waiting for B to go
  const std::set<pid_t> groups = ChildrenOf(match.Process.ProcessId());
  ASSERT_EQ(groups.size(), 1u) << "A has gone, B stays";
  kill(match.Process.ProcessId(), SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto second = std::chrono::steady_clock::now();
  kill(match.Process.ProcessId(), SIGINT);
  EXPECT_EQ(match.Finish(20000), 128 + SIGINT) << match.Output << match.Stderr;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - second).count(), 3.0);
  EXPECT_EQ(match.Summary(), "") << match.Output;
  EXPECT_EQ(GroupsEmptyWithin(groups, 3000), 0u);
}

// A brain whose program is not there, or cannot be run, is said at once,
// before any game: not as a crash (exit 127) in every game.
TEST_F(MatchStopTest, ABrainThatCannotBeRunIsSaidAtOnce) {
  const struct {
    std::string Brain;
    const char* Error;
  } cases[] = {
      {"/no/such/brain", "kavrin-match: brain not found: /no/such/brain"},
      {"no-such-brain-anywhere --flag", "kavrin-match: brain not found: no-such-brain-anywhere"},
      {"/etc/passwd", "kavrin-match: brain not found: /etc/passwd"},  // not executable
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Brain);
    TMatch match({"--brain1", Fake, "--brain2", c.Brain, "--games", "2"});
    ASSERT_TRUE(match.Started);
    EXPECT_EQ(match.Finish(), 2);
    EXPECT_NE(match.Stderr.find(c.Error), std::string::npos) << match.Stderr;
    EXPECT_EQ(match.Output, "");
  }
}

}  // namespace
