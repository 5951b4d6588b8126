// The web board's HTTP API, through a real kavrin-web process on a free
// port of this machine with stand-in brains: good and bad requests, whole
// games, faults, watch mode, the bound on games and the closing of idle ones.
#include <gtest/gtest.h>

#ifdef KAVRIN_WEB_TESTS
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "brain_process.h"
#include "process_groups.h"
#include "sgf.h"
#include "web_analysis.h"
#include "tests/tool_process.h"

using namespace kavrin::manager;
using namespace kavrin::web;

namespace {

// kavrin-web started with the options; its first line gives the port.
class TWebProcess {
 public:
  explicit TWebProcess(const std::string& options) {
    Process.Start(Tool("kavrin-web") + " --port 0 " + options, true);
    Process.ReadLine(20000, FirstLine);
    std::smatch m;
    if (!std::regex_search(FirstLine, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"))) return;
    Port = std::stoi(m[1]);
    Client = std::make_unique<httplib::Client>("127.0.0.1", Port);
    // The page's token, which every request that changes something carries.
    if (auto res = Client->Get("/api/config"); res && res->status == 200)
      Token = nlohmann::json::parse(res->body).value("token", "");
  }
  ~TWebProcess() { Process.Kill(); }

  struct TAnswer {
    int Status = 0;
    std::string Body;
  };
  TAnswer Post(const std::string& path, const std::string& body) {
    auto res = Client->Post(path.c_str(), {{"X-Kavrin-Token", Token}}, body, "application/json");
    return res ? TAnswer{res->status, res->body} : TAnswer{};
  }
  TAnswer Get(const std::string& path) {
    auto res = Client->Get(path.c_str());
    return res ? TAnswer{res->status, res->body} : TAnswer{};
  }
  // A new game; its id.
  std::string Create(const std::string& body) {
    const TAnswer a = Post("/api/games", body);
    std::smatch m;
    return a.Status == 201 && std::regex_search(a.Body, m, std::regex("\"id\":\"([0-9a-f]+)\"")) ? m[1].str() : "";
  }
  // A game at 200 ms per move in which the person has played 10,10, the
  // brain has answered, and the person has played 10,11; its id.
  std::string UpToTheBrainsSecondMove() {
    const std::string id = Create("{\"turnMs\":200}");
    Post("/api/games/" + id + "/move", "{\"x\":10,\"y\":10}");
    WaitFor(id, "person");
    Post("/api/games/" + id + "/move", "{\"x\":10,\"y\":11}");
    return id;
  }
  // Polls the game until its phase is one of those given (bounded).
  std::string WaitFor(const std::string& id, const std::string& phases) {
    std::string body;
    for (int i = 0; i < 600; ++i) {
      body = Get("/api/games/" + id).Body;
      std::smatch m;
      if (std::regex_search(body, m, std::regex("\"phase\":\"([a-z]+)\"")) &&
          phases.find(m[1].str()) != std::string::npos)
        return body;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return body;
  }

  // The state of a game as JSON.
  nlohmann::json State(const std::string& id) {
    const TAnswer a = Get("/api/games/" + id);
    return a.Status == 200 ? nlohmann::json::parse(a.Body) : nlohmann::json();
  }
  // Polls the game until the test holds (bounded); the last state.
  nlohmann::json Until(const std::string& id, const std::function<bool(const nlohmann::json&)>& holds) {
    nlohmann::json state;
    for (int i = 0; i < 400; ++i) {
      state = State(id);
      if (!state.is_null() && holds(state)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return state;
  }

  TBrainProcess Process;
  std::string FirstLine;
  int Port = 0;
  std::string Token;
  std::unique_ptr<httplib::Client> Client;
};

// The processes a process has started, over all its threads.
int Children(pid_t pid) {
  int count = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream file(task.path() / "children");
    for (pid_t child; file >> child;) ++count;
  }
  return count;
}

std::string Field(const std::string& body, const std::string& name) {
  std::smatch m;
  const std::string value = "(\"[^\"]*\"|-?[0-9]+|\\[(?:\\[[^\\]]*\\],?)*\\])";
  if (std::regex_search(body, m, std::regex("\"" + name + "\":" + value))) return m[1];
  return "";
}

// "x,y x,y ..." of the state's moves.
std::string Moves(const std::string& body) {
  std::string out;
  const std::regex move("\\{\"x\":([0-9]+),\"y\":([0-9]+)");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), move); it != std::sregex_iterator(); ++it)
    out += (out.empty() ? "" : " ") + (*it)[1].str() + "," + (*it)[2].str();
  return out;
}

// "x,y x,y ..." of a parsed state's moves.
std::string Moves(const nlohmann::json& state) {
  std::string out;
  for (const auto& m : state["moves"])
    out += (out.empty() ? "" : " ") + std::to_string(m["x"].get<int>()) + "," + std::to_string(m["y"].get<int>());
  return out;
}

// Waits (bounded) until the process has that many children.
int ChildrenBecome(pid_t pid, int count) {
  for (int i = 0; i < 80 && Children(pid) != count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return Children(pid);
}

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(Tool("kavrin-web").c_str(), X_OK) != 0) GTEST_FAIL() << "build the tools first";
    // A server that refuses a body closes the connection while it is still
    // being sent: an error to the sender, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
  }
  const std::string Fake = Tool("kavrin-fake-brain");
};

TEST_F(WebServerTest, SaysWhereItListensAndServesThePage) {
  TWebProcess web("--brain '" + Fake + " ordered'");
  ASSERT_TRUE(web.Client) << web.FirstLine;
  EXPECT_NE(web.FirstLine.find("this machine only"), std::string::npos) << web.FirstLine;
  const auto page = web.Get("/");
  EXPECT_EQ(page.Status, 200);
  EXPECT_NE(page.Body.find("<svg id=\"board\""), std::string::npos);
  EXPECT_NE(page.Body.find("app.js"), std::string::npos);
  // Nothing on the page comes from another host (an SVG's namespace name
  // is no request).
  EXPECT_FALSE(std::regex_search(page.Body, std::regex("(src|href|action)=[\"']?(https?:)?//|url\\((https?:)?//")))
      << page.Body;
  EXPECT_EQ(web.Get("/app.js").Status, 200);
  EXPECT_EQ(web.Get("/nothing").Status, 404);
}

TEST_F(WebServerTest, BadRequestsAreRefusedAndLeaveTheGameAsItWas) {
  TWebProcess web("--brain '" + Fake + " ordered'");
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string id = web.Create("{\"turnMs\":300}");
  ASSERT_FALSE(id.empty());
  const std::string game = "/api/games/" + id;
  ASSERT_EQ(web.Post(game + "/move", "{\"x\":10,\"y\":10}").Status, 200);
  const std::string before = web.WaitFor(id, "person");
  ASSERT_EQ(Moves(before), "10,10 0,0");
  const struct {
    const char* Path;
    const char* Body;
    int Status;
  } cases[] = {
      {"/move", "{\"x\":10,\"y\":10}", 409},          // taken by the person
      {"/move", "{\"x\":0,\"y\":0}", 409},            // taken by the brain
      {"/move", "{\"x\":20,\"y\":3}", 400},           // off the board
      {"/move", "{\"x\":-1,\"y\":3}", 400},
      {"/move", "{\"x\":3}", 400},                    // no y
      {"/move", "{\"x\":\"3\",\"y\":4}", 400},        // not a number
      {"/move", "{\"x\":3.5,\"y\":4}", 400},
      {"/move", "{\"x\":3,\"y\":4", 400},             // malformed
      {"/move", "[3,4]", 400},
      {"/move", "{\"x\":{\"a\":1},\"y\":4}", 400},
      {"/handover", "{}", 409},                       // not placing stones
      {"/handover", "{\"first\":\"nobody\"}", 400},
      {"/new", "{\"mode\":\"chess\"}", 400},
      {"/new", "{\"brain\":7}", 400},                 // no such brain
      {"/new", "{\"turnMs\":0}", 400},
      {"/new", "{\"opening\":100000}", 400},
      {"/sgf", "{\"sgf\":\"(;GM[1]SZ[19];B[aa])\"}", 400},
      {"/sgf", "{\"sgf\":\"(;FF[4]GM[4]SZ[20];B[jj];B[kk])\"}", 400},
      {"/sgf", "{\"sgf\":\"(;FF[4]GM[4]SZ[20];B[jj];W[jj])\"}", 400},
      {"/sgf", "{\"sgf\":\"(;FF[4]GM[4]SZ[20];B[zz])\"}", 400},
      {"/sgf", "{\"sgf\":\"not sgf\"}", 400},
      // Unknown fields are ignored: the brains come from the command line only.
      {"/new", "{\"command\":\"rm -rf /\"}", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Path) + " " + c.Body);
    const auto answer = web.Post(game + c.Path, c.Body);
    EXPECT_EQ(answer.Status, c.Status) << answer.Body;
    if (c.Status == 200) continue;
    EXPECT_NE(answer.Body.find("{\"error\":\""), std::string::npos) << answer.Body;
    const std::string after = web.Get(game).Body;
    EXPECT_EQ(Moves(after), "10,10 0,0");
    EXPECT_EQ(Field(after, "version"), Field(before, "version"));
  }
  // The new game with an unknown field has started: an empty board.
  EXPECT_EQ(Moves(web.Get(game).Body), "");
  EXPECT_EQ(web.Post("/api/games/0123456789abcdef/move", "{\"x\":1,\"y\":1}").Status, 404);
  EXPECT_EQ(web.Get("/api/games/0123456789abcdef").Status, 404);
  EXPECT_EQ(web.Post("/api/games", "{\"mode\":1}").Status, 400);
  // Moves out of turn: while two brains play, and after the game is over.
  const std::string watch = web.Create("{\"mode\":\"watch\",\"turnMs\":300,\"setup\":true}");
  ASSERT_FALSE(watch.empty());
  ASSERT_EQ(web.Post("/api/games/" + watch + "/handover", "{}").Status, 200);
  EXPECT_EQ(web.Post("/api/games/" + watch + "/move", "{\"x\":5,\"y\":5}").Status, 409);
  EXPECT_EQ(web.Post("/api/games/" + watch + "/takeback", "{}").Status, 409);
  web.WaitFor(watch, "over");
  EXPECT_EQ(web.Post("/api/games/" + watch + "/move", "{\"x\":19,\"y\":19}").Status, 409);
}

TEST_F(WebServerTest, AWholeGameTakenBackSavedAndLoaded) {
  TWebProcess web("--brain '" + Fake + " ordered'");
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string id = web.Create("{\"turnMs\":300}");
  const std::string game = "/api/games/" + id;
  // The person (black) builds a column at x 10; the brain plays 0,0, 0,1, ...
  for (int y = 10; y < 14; ++y) {
    ASSERT_EQ(web.Post(game + "/move", "{\"x\":10,\"y\":" + std::to_string(y) + "}").Status, 200);
    web.WaitFor(id, "person");
  }
  ASSERT_EQ(web.Post(game + "/move", "{\"x\":10,\"y\":14}").Status, 200);
  std::string state = web.Get(game).Body;
  EXPECT_EQ(Field(state, "phase"), "\"over\"");
  EXPECT_EQ(Field(state, "winner"), "1");
  EXPECT_EQ(Field(state, "five"), "[[10,10],[10,11],[10,12],[10,13],[10,14]]");
  EXPECT_EQ(Moves(state), "10,10 0,0 10,11 0,1 10,12 0,2 10,13 0,3 10,14");
  EXPECT_NE(state.find("\"text\":\"fake move\""), std::string::npos) << state;

  // The SGF has the same moves, with the brain's answer times.
  const auto sgf = web.Get(game + "/sgf");
  ASSERT_EQ(sgf.Status, 200);
  TSgfGame saved;
  std::string error;
  ASSERT_TRUE(ReadSgf(sgf.Body, saved, error)) << error << "\n" << sgf.Body;
  EXPECT_EQ(saved.Result, "B+");
  EXPECT_EQ(saved.White, "kavrin-fake-brain");
  ASSERT_EQ(saved.Moves.size(), 9u);
  EXPECT_EQ(saved.Moves[8].X, 10);
  EXPECT_EQ(saved.Moves[8].Y, 14);
  EXPECT_GE(saved.Moves[1].Ms, 0);

  // Taking back the winning move: the brain is told the game anew (a fresh
  // START and a BOARD block) and answers from there, making its own five.
  ASSERT_EQ(web.Post(game + "/takeback", "{}").Status, 200);
  state = web.Get(game).Body;
  EXPECT_EQ(Field(state, "phase"), "\"person\"");
  EXPECT_EQ(Moves(state), "10,10 0,0 10,11 0,1 10,12 0,2 10,13 0,3");
  ASSERT_EQ(web.Post(game + "/move", "{\"x\":15,\"y\":15}").Status, 200);
  state = web.WaitFor(id, "over");
  EXPECT_EQ(Field(state, "winner"), "2");
  EXPECT_EQ(Field(state, "five"), "[[0,0],[0,1],[0,2],[0,3],[0,4]]");
  // Take back the person's move and the brain's answer together.
  ASSERT_EQ(web.Post(game + "/takeback", "{}").Status, 200);
  EXPECT_EQ(Moves(web.Get(game).Body), "10,10 0,0 10,11 0,1 10,12 0,2 10,13 0,3");

  // The saved game loads back in as placed stones, and play goes on.
  const std::string upload = "{\"sgf\":\"" + std::regex_replace(sgf.Body, std::regex("\n"), "\\n") + "\"}";
  ASSERT_EQ(web.Post(game + "/sgf", upload).Status, 200);
  state = web.Get(game).Body;
  EXPECT_EQ(Moves(state), "10,10 0,0 10,11 0,1 10,12 0,2 10,13 0,3 10,14");
  EXPECT_EQ(Field(state, "winner"), "1");
  ASSERT_EQ(web.Post(game + "/takeback", "{}").Status, 200);
  ASSERT_EQ(web.Post(game + "/handover", "{}").Status, 200);  // black to move: the person
  ASSERT_EQ(web.Post(game + "/move", "{\"x\":19,\"y\":19}").Status, 200);
  state = web.WaitFor(id, "over");
  EXPECT_EQ(Field(state, "five"), "[[0,0],[0,1],[0,2],[0,3],[0,4]]");
}

TEST_F(WebServerTest, EngineFirstFromAnOpening) {
  TWebProcess web("--brain '" + Fake + " ordered'");
  ASSERT_TRUE(web.Client) << web.FirstLine;
  // The first opening: black 12,7 and 11,7, white 12,10; white is to move.
  const std::string id = web.Create("{\"turnMs\":300,\"first\":\"engine\",\"opening\":0}");
  const std::string state = web.WaitFor(id, "person");
  EXPECT_EQ(Moves(state), "12,7 12,10 11,7 0,0");
  EXPECT_EQ(Field(state, "engineColour"), "2");
  // Stones placed by hand for both sides, then the brain moves next.
  const std::string placed = web.Create("{\"turnMs\":300,\"setup\":true}");
  for (const char* stone : {"{\"x\":9,\"y\":9}", "{\"x\":10,\"y\":9}"})
    ASSERT_EQ(web.Post("/api/games/" + placed + "/move", stone).Status, 200);
  ASSERT_EQ(web.Post("/api/games/" + placed + "/handover", "{\"first\":\"engine\"}").Status, 200);
  const std::string after = web.WaitFor(placed, "person");
  EXPECT_EQ(Moves(after), "9,9 10,9 0,0");
  EXPECT_EQ(Field(after, "black"), "\"kavrin-fake-brain\"");
}

TEST_F(WebServerTest, FaultsAreReportedAndTheBrainStartsAfresh) {
  const struct {
    const char* Mode;
    const char* Words;
  } cases[] = {
      {"illegal", "made an illegal move"},
      {"occupied", "made an illegal move"},
      {"slow", "ran out of time"},
      {"crash", "crashed"},
      {"silent", "stopped answering"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    TWebProcess web("--brain '" + Fake + " " + c.Mode + " 2' --tolerance-ms 100 --hang-ms 500");
    ASSERT_TRUE(web.Client) << web.FirstLine;
    const std::string id = web.UpToTheBrainsSecondMove();
    const std::string game = "/api/games/" + id;
    std::string state = web.WaitFor(id, "over");
    EXPECT_NE(Field(state, "fault").find(c.Words), std::string::npos) << state;
    EXPECT_EQ(Field(state, "winner"), "1");
    const std::string moves = Moves(state);
    EXPECT_EQ(std::count(moves.begin(), moves.end(), ' '), 2) << state;  // the brain's second move failed
    // The game so far is kept; a takeback restarts the brain, which plays
    // its first move again without fault.
    ASSERT_EQ(web.Post(game + "/takeback", "{}").Status, 200);
    state = web.WaitFor(id, "person");
    EXPECT_EQ(Field(state, "fault"), "\"\"");
    ASSERT_EQ(web.Post(game + "/move", "{\"x\":10,\"y\":11}").Status, 200);
    state = web.WaitFor(id, "person over");
    EXPECT_EQ(Field(state, "phase"), "\"person\"") << state;
  }
}

TEST_F(WebServerTest, ATakebackOrANewGameWhileTheBrainThinksGivesUpItsTurn) {
  // The brain says nothing at its second move, and would be given a minute.
  TWebProcess web("--brain '" + Fake + " silent 2' --hang-ms 60000");
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string id = web.UpToTheBrainsSecondMove();
  const std::string game = "/api/games/" + id;
  EXPECT_EQ(Field(web.Get(game).Body, "phase"), "\"brain\"");
  EXPECT_EQ(web.Post(game + "/move", "{\"x\":10,\"y\":12}").Status, 409);  // not the person's turn
  ASSERT_EQ(web.Post(game + "/takeback", "{}").Status, 200);
  // The silent brain was ended; a fresh one answers the same move at once.
  ASSERT_EQ(web.Post(game + "/move", "{\"x\":10,\"y\":11}").Status, 200);
  std::string state = web.WaitFor(id, "person over");
  EXPECT_EQ(Field(state, "phase"), "\"person\"") << state;
  const std::string moves = Moves(state);
  EXPECT_EQ(std::count(moves.begin(), moves.end(), ' '), 3) << state;
  // The same for a new game in which the brain begins.
  ASSERT_EQ(web.Post(game + "/move", "{\"x\":10,\"y\":12}").Status, 200);
  ASSERT_EQ(web.Post(game + "/new", "{\"turnMs\":200,\"first\":\"engine\"}").Status, 200);
  state = web.WaitFor(id, "person over");
  EXPECT_EQ(Field(state, "phase"), "\"person\"") << state;
  EXPECT_EQ(Field(state, "engineColour"), "1");
}

TEST_F(WebServerTest, TwoBrainsPlayEachOtherToTheEnd) {
  TWebProcess web("--brain " + Fake + " --brain2 '" + Fake + " ordered'");
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string id = web.Create("{\"mode\":\"watch\",\"black\":1,\"white\":0,\"turnMs\":200,\"opening\":3}");
  const std::string state = web.WaitFor(id, "over");
  EXPECT_EQ(Field(state, "black"), "\"kavrin-fake-brain (2)\"");
  EXPECT_NE(Field(state, "winner"), "0") << state;
  EXPECT_GE(Field(state, "five").size(), std::string("[[0,0],[0,1],[0,2],[0,3],[0,4]]").size()) << state;
  EXPECT_EQ(Field(state, "fault"), "\"\"");
  // Every stone on its own cell, the opening first.
  const std::string moves = Moves(state);
  EXPECT_EQ(moves.rfind("11,9 8,12 13,7 8,10 11,10 11,12", 0), 0u) << moves;
}

TEST_F(WebServerTest, AFaultWhileTwoBrainsPlayEndsTheGameForTheOther) {
  TWebProcess web("--brain " + Fake + " --brain2 '" + Fake + " illegal 3'");
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string id = web.Create("{\"mode\":\"watch\",\"black\":0,\"white\":1,\"turnMs\":200}");
  const std::string state = web.WaitFor(id, "over");
  EXPECT_EQ(Field(state, "winner"), "1");
  EXPECT_NE(Field(state, "fault").find("made an illegal move: answered '20,3'"), std::string::npos) << state;
  EXPECT_NE(Field(state, "result").find("White made an illegal move"), std::string::npos) << state;
  const std::string moves = Moves(state);
  EXPECT_EQ(std::count(moves.begin(), moves.end(), ' '), 4) << state;  // white's third move was refused
}

TEST_F(WebServerTest, GamesAreBoundedAndIdleOnesClosed) {
  TWebProcess web("--brain '" + Fake + " ordered' --max-games 2 --poll-timeout-s 1");
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string first = web.Create("{}");
  ASSERT_FALSE(first.empty());
  // The brain of the second game has played its first move.
  const std::string second = web.Create("{\"first\":\"engine\"}");
  ASSERT_FALSE(second.empty());
  web.WaitFor(second, "person");
  EXPECT_EQ(Children(web.Process.ProcessId()), 1);
  const auto refused = web.Post("/api/games", "{}");
  EXPECT_EQ(refused.Status, 503);
  EXPECT_NE(refused.Body.find("2 games are open"), std::string::npos) << refused.Body;
  // Closing one makes room; an idle one is closed by itself.
  ASSERT_EQ(web.Post("/api/games/" + first + "/close", "{}").Status, 200);
  EXPECT_EQ(web.Get("/api/games/" + first).Status, 404);
  const std::string third = web.Create("{}");
  ASSERT_FALSE(third.empty());
  std::string line;
  // The start-up lines (the brains, the solver, the review, the openings) first.
  do ASSERT_EQ(web.Process.ReadLine(20000, line), TBrainProcess::TRead::Line);
  while (line.rfind("kavrin-web: openings", 0) != 0);
  ASSERT_EQ(web.Process.ReadLine(20000, line), TBrainProcess::TRead::Line);
  EXPECT_NE(line.find("its page stopped asking"), std::string::npos) << line;
  ASSERT_EQ(web.Process.ReadLine(20000, line), TBrainProcess::TRead::Line);
  EXPECT_NE(line.find("its page stopped asking"), std::string::npos) << line;
  EXPECT_EQ(web.Get("/api/games/" + third).Status, 404);
  EXPECT_EQ(web.Get("/api/games/" + second).Status, 404);
  EXPECT_EQ(Children(web.Process.ProcessId()), 0);  // its brain was ended with the game
  EXPECT_FALSE(web.Create("{}").empty());
}

// A stand-in brain as a shell script: it answers ABOUT with its own name
// and START, and at each turn writes the thinking lines an analysing brain
// writes, then plays column $1, row by row. With "wait" it keeps thinking
// until it is ended; with "mute" it never answers START; with "win" its
// iteration line announces a forced win.
const char* const ScriptedBrain = R"SH(#!/bin/sh
col=$1; n=0; cr=$(printf '\r')
while IFS= read -r line; do
  line=${line%"$cr"}
  case "$line" in
    ABOUT) echo "name=\"Scripted\", version=\"$col\"" ;;
    START*) [ "$2" = mute ] && exec sleep 3600; n=0; echo OK ;;
    BEGIN|DONE|TURN*)
      echo "MESSAGE REALTIME POS $col,$n"
      echo "MESSAGE REALTIME DONE $col,$n"
      echo "MESSAGE REALTIME BEST $col,$n"
      echo "MESSAGE REALTIME LOST 19,19"
      flag=""; [ "$2" = win ] && flag="win fours "
      echo "MESSAGE depth 4 ev 172 n 2100 tm 41 ${flag}pv $col,$n 18,18 $col,$((n+1))"
      echo "MESSAGE thinking done"
      if [ "$2" = wait ]; then echo "MESSAGE REALTIME POS 17,17"; exec sleep 3600; fi
      echo "$col,$n"; n=$((n+1)) ;;
    END) exit 0 ;;
  esac
done
)SH";

// A stand-in solver: answers a win of as many moves as the board file
// (the last argument) has stones, after the arguments it was given; with
// "slow" first it never answers.
const char* const ScriptedSolver = R"SH(#!/bin/sh
[ "$1" = slow ] && exec sleep 3600
for last; do :; done
stones=$(grep -c '^[0-9]*,[0-9]*,[12]$' "$last")
echo "{\"toMove\":\"black\",\"verdict\":\"fours\",\"length\":$stones,\"text\":\"win by fours in $stones\",\"line\":[{\"x\":9,\"y\":9,\"side\":\"attacker\",\"defences\":[[9,10]]},{\"x\":9,\"y\":10,\"side\":\"defender\"}],\"ms\":3,\"args\":\"$*\"}"
)SH";

// The scripts in a directory of their own, removed with the fixture.
class WebScriptsTest : public WebServerTest {
 protected:
  void SetUp() override {
    WebServerTest::SetUp();
    Dir = std::filesystem::temp_directory_path() / ("kavrin-web-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    for (const auto& [name, text] : {std::pair{"brain.sh", ScriptedBrain}, std::pair{"solver.sh", ScriptedSolver}}) {
      std::ofstream(Dir / name) << text;
      std::filesystem::permissions(Dir / name, std::filesystem::perms::owner_all);
    }
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  std::string Brain(const std::string& args) const { return "'sh " + (Dir / "brain.sh").string() + " " + args + "'"; }
  std::string Solver() const { return (Dir / "solver.sh").string(); }
  std::filesystem::path Dir;
};

// A request written by hand on a socket: the answer (its start) and how
// long it took.
std::pair<std::string, double> RawRequest(int port, const std::string& request) {
  const auto start = std::chrono::steady_clock::now();
  std::string answer;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      write(fd, request.data(), request.size()) == ssize_t(request.size())) {
    timeval timeout{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
      answer.append(buffer, size_t(got));
      if (answer.find("\r\n\r\n") != std::string::npos && answer.back() == '}') break;
    }
  }
  close(fd);
  return {answer, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

TEST_F(WebServerTest, OnlyTheServersOwnPageMayUseIt) {
  TWebProcess web("--brain '" + Fake + " ordered'");
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string self = "127.0.0.1:" + std::to_string(web.Port);
  // Each would start a game whose brain moves at once, were it let through.
  const std::string body = "{\"first\":\"engine\",\"turnMs\":200}";
  const struct {
    const char* Method;
    const char* Path;
    httplib::Headers Headers;
    int Status;
    const char* Error;
    const char* Allow;
  } cases[] = {
      {"POST", "/api/games", {{"Origin", "http://evil.example"}}, 403, "did not come from kavrin-web's own page", ""},
      {"POST", "/api/games", {}, 403, "own page", ""},  // neither Origin nor token
      {"POST", "/api/games", {{"X-Kavrin-Token", "0123"}}, 403, "own page", ""},
      {"POST", "/api/games", {{"Host", "evil.example:" + std::to_string(web.Port)}, {"X-Kavrin-Token", web.Token}},
       403, "answers only to Host", ""},  // DNS rebinding
      {"GET", "/", {{"Host", "evil.example"}}, 403, "answers only to Host", ""},
      // Two Host headers: which one a proxy on the way read is unknown.
      {"GET", "/", {{"Host", self}, {"Host", "evil.example"}}, 400, "names one Host, not 2", ""},
      {"GET", "/api/config", {{"Host", "192.168.1.5:" + std::to_string(web.Port)}}, 403, "answers only to Host", ""},
      {"GET", "/api/games", {}, 405, "use POST", "POST"},
      {"POST", "/api/config", {{"X-Kavrin-Token", web.Token}}, 405, "use GET", "GET"},
      {"DELETE", "/api/games/0123456789abcdef", {}, 405, "not allowed", "GET"},
      {"POST", "/api/nothing", {{"X-Kavrin-Token", web.Token}}, 404, "no such page or request: /api/nothing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Method) + " " + c.Path);
    httplib::Request request;
    request.method = c.Method;
    request.path = c.Path;
    request.headers = c.Headers;
    if (request.method == "POST") {
      request.body = body;
      request.set_header("Content-Type", "text/plain");  // what a form or a beacon of another site may send
    }
    const auto res = web.Client->send(request);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.Status) << res->body;
    EXPECT_NE(res->body.find(c.Error), std::string::npos) << res->body;
    EXPECT_EQ(res->get_header_value("Allow"), c.Allow);
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
  }
  // Nothing was started, and the slots are all free.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Children(web.Process.ProcessId()), 0);
  // The page's own Origin is enough, as is the token.
  auto own = web.Client->Post("/api/games", {{"Origin", "http://" + self}}, body, "text/plain");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 201) << own->body;
  const std::string id = nlohmann::json::parse(own->body).value("id", "");
  web.WaitFor(id, "person");
  EXPECT_EQ(Children(web.Process.ProcessId()), 1);
  // The beacon of a closing tab: text/plain, the token in the query; the
  // brain ends at once.
  auto beacon = web.Client->Post(("/api/games/" + id + "/close?token=" + web.Token).c_str(), "bye", "text/plain");
  ASSERT_TRUE(beacon);
  EXPECT_EQ(beacon->status, 200) << beacon->body;
  EXPECT_EQ(Children(web.Process.ProcessId()), 0);
  EXPECT_EQ(web.Get("/api/games/" + id).Status, 404);
  EXPECT_EQ(web.Get("/favicon.ico").Status, 200);
}

TEST_F(WebServerTest, BodiesWithoutALengthOrTooLargeAreRefusedAtOnce) {
  TWebProcess web("--brain '" + Fake + " ordered'");
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string head = "POST /api/games HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web.Port) +
                           "\r\nX-Kavrin-Token: " + web.Token + "\r\n";
  const struct {
    std::string Request;
    const char* Status;
    const char* Error;
  } cases[] = {
      {head + "\r\n{}", "HTTP/1.1 411", "a request body needs a Content-Length"},
      {head + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", "HTTP/1.1 411",
       "a request body needs a Content-Length"},
      // The body is not even waited for.
      {head + "Content-Length: 2000000\r\n\r\n{}", "HTTP/1.1 413",
       "request body too large: 2000000 bytes, at most 1048576"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Request);
    const auto [answer, seconds] = RawRequest(web.Port, c.Request);
    EXPECT_EQ(answer.rfind(c.Status, 0), 0u) << answer;
    EXPECT_NE(answer.find(std::string("{\"error\":\"") + c.Error), std::string::npos) << answer;
    EXPECT_LT(seconds, 2.0);  // not the read time-out of a body that never comes
  }
  EXPECT_EQ(Children(web.Process.ProcessId()), 0);
}

TEST_F(WebServerTest, AFullServerSaysWhenToTryAgainAndALongPollKeepsAGame) {
  TWebProcess web("--brain '" + Fake + " ordered' --max-games 1 --poll-timeout-s 1");
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string id = web.Create("{}");
  ASSERT_FALSE(id.empty());
  auto full = web.Client->Post("/api/games", {{"X-Kavrin-Token", web.Token}}, "{}", "application/json");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 503);
  EXPECT_EQ(full->get_header_value("Retry-After"), "2");
  EXPECT_EQ(nlohmann::json::parse(full->body).value("retryMs", 0), 2000) << full->body;
  // A hidden tab's poll waits at the server for a change: the game is kept
  // past the poll time-out while it waits, and answered when it ends.
  const long version = web.State(id).value("version", 0L);
  const auto start = std::chrono::steady_clock::now();
  const auto waited = web.Get("/api/games/" + id + "?since=" + std::to_string(version) + "&wait=2500");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(waited.Status, 200);
  EXPECT_EQ(waited.Body, "{\"version\":" + std::to_string(version) + "}");
  EXPECT_GT(seconds, 2.0);
  EXPECT_EQ(web.Get("/api/games/" + id).Status, 200);
  // A change answers a waiting poll at once.
  std::thread mover([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    httplib::Client other("127.0.0.1", web.Port);
    other.Post(("/api/games/" + id + "/move").c_str(), {{"X-Kavrin-Token", web.Token}}, "{\"x\":3,\"y\":3}",
               "application/json");
  });
  web.Client->set_read_timeout(30, 0);
  const auto poll = std::chrono::steady_clock::now();
  const auto changed = web.Get("/api/games/" + id + "?since=" + std::to_string(version) + "&wait=20000");
  mover.join();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - poll).count(), 5.0);
  ASSERT_EQ(changed.Status, 200);
  EXPECT_EQ(Moves(nlohmann::json::parse(changed.Body)).rfind("3,3", 0), 0u) << changed.Body;
}

TEST_F(WebServerTest, SetUpStonesLoadAsTheOpeningAndMovesAfterAFiveAreReported) {
  TWebProcess web("--brain '" + Fake + " ordered'");
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string id = web.Create("{\"setup\":true}");
  const std::string game = "/api/games/" + id;
  // Two black and two white set-up stones, then black's and white's moves.
  ASSERT_EQ(web.Post(game + "/sgf", R"J({"sgf":"(;GM[4]SZ[20]AB[jj][kk]AW[jk][kj];B[ll];W[mm])"})J").Status, 200);
  nlohmann::json state = web.State(id);
  EXPECT_EQ(Moves(state), "9,9 9,10 10,10 10,9 11,11 12,12");
  EXPECT_EQ(state["setupCount"], 4);
  EXPECT_EQ(state["moves"][1]["colour"], "white");
  EXPECT_EQ(state["loadNote"], "");
  // Play goes on from there; the SGF written back keeps the set-up stones
  // as the opening.
  ASSERT_EQ(web.Post(game + "/handover", "{}").Status, 200);
  TSgfGame saved;
  std::string error;
  ASSERT_TRUE(ReadSgf(web.Get(game + "/sgf").Body, saved, error)) << error;
  ASSERT_EQ(saved.Moves.size(), 6u);
  EXPECT_TRUE(saved.Moves[3].Opening);
  EXPECT_FALSE(saved.Moves[4].Opening);
  // A game that goes on after black's five: the rest is left out, and said.
  ASSERT_EQ(web.Post(game + "/sgf",
                     R"J({"sgf":"(;GM[4];B[aa];W[ba];B[ab];W[bb];B[ac];W[bc];B[ad];W[bd];B[ae];W[be];B[sf])"})J")
                .Status,
            200);
  state = web.State(id);
  EXPECT_EQ(state["moves"].size(), 9u);
  EXPECT_EQ(state["winner"], 1);
  EXPECT_EQ(state["loadNote"], "The game ends with a five at move 9; the 2 moves after it were not loaded.");
  EXPECT_NE(state["note"].get<std::string>().find("not loaded"), std::string::npos);
}

// An edited position that no game in turn reaches (four black stones and
// four white, white to move, each side with a four) played from against
// the engine: it gets the whole board with its own stones as its, so it
// makes its own five and does not take black's; the game saved as SGF
// set-up (AB, AW, PL) loads back as the same game, which plays on again.
TEST_F(WebServerTest, AnEditedPositionOfAnyStonesIsPlayedFromAndSavedAsASetUp) {
  TWebProcess web("--brain " KAVRIN_ENGINE_PATH);
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string id = web.Create("{\"setup\":true,\"turnMs\":500}");
  const std::string game = "/api/games/" + id;
  ASSERT_EQ(web.Post(game + "/edit", "{\"action\":\"enter\"}").Status, 200);
  const std::vector<std::pair<int, int>> black{{3, 3}, {3, 4}, {3, 5}, {3, 6}},
      white{{15, 3}, {15, 4}, {15, 5}, {15, 6}};
  for (const auto& [stones, colour] : {std::pair{black, "black"}, std::pair{white, "white"}})
    for (const auto& [x, y] : stones)
      ASSERT_EQ(web.Post(game + "/edit", TJson{{"x", x}, {"y", y}, {"stone", colour}}.dump()).Status, 200);
  ASSERT_EQ(web.Post(game + "/edit", "{\"action\":\"enter\",\"toMove\":\"white\"}").Status, 200);
  const auto done = web.Post(game + "/edit", "{\"action\":\"done\"}");
  ASSERT_EQ(done.Status, 200) << done.Body;
  nlohmann::json state = web.State(id);
  EXPECT_FALSE(state["edited"].get<bool>());
  EXPECT_EQ(state["toMove"], 2);
  EXPECT_EQ(state["setupCount"], 8);
  const std::string setup = Moves(state);
  // The engine takes white, the side to move.
  ASSERT_EQ(web.Post(game + "/handover", "{\"first\":\"engine\"}").Status, 200);
  state = web.Until(id, [](const nlohmann::json& s) { return s["phase"] != "brain"; });
  ASSERT_EQ(state["phase"], "over") << state.dump();
  ASSERT_EQ(state["moves"].size(), 9u);
  const nlohmann::json& move = state["moves"][8];
  EXPECT_EQ(move["colour"], "white");
  EXPECT_EQ(move["by"], "brain");
  EXPECT_EQ(Moves(state).rfind(setup, 0), 0u);
  const int x = move["x"], y = move["y"];
  EXPECT_EQ(setup.find(std::to_string(x) + "," + std::to_string(y)), std::string::npos) << "on a taken cell";
  EXPECT_TRUE(x == 15 && (y == 2 || y == 7)) << "not white's five: " << x << "," << y;
  EXPECT_EQ(state["winner"], 2);
  // Saved: the set-up as AB/AW with white to move, then white's move.
  const auto sgf = web.Get(game + "/sgf");
  ASSERT_EQ(sgf.Status, 200);
  EXPECT_NE(sgf.Body.find("AB[dd][de][df][dg]AW[pd][pe][pf][pg]PL[W]"), std::string::npos) << sgf.Body;
  EXPECT_NE(sgf.Body.find(";W[" + std::string(1, char('a' + x)) + char('a' + y) + "]"), std::string::npos) << sgf.Body;
  // Loaded into a new game: the same position and moves, and a game to play
  // on from the set-up, the engine moving for white again.
  const std::string other = web.Create("{\"setup\":true,\"turnMs\":500}");
  const std::string again = "/api/games/" + other;
  ASSERT_EQ(web.Post(again + "/sgf", TJson{{"sgf", sgf.Body}}.dump()).Status, 200);
  nlohmann::json loaded = web.State(other);
  EXPECT_FALSE(loaded["edited"].get<bool>());
  auto stones = [](const nlohmann::json& s) {
    std::string out;
    for (const auto& m : s["moves"])
      out += std::to_string(m["x"].get<int>()) + "," + std::to_string(m["y"].get<int>()) + " " +
             m["colour"].get<std::string>() + " ";
    return out;
  };
  EXPECT_EQ(stones(loaded), stones(state));
  EXPECT_EQ(loaded["setupCount"], 8);
  EXPECT_EQ(loaded["winner"], 2);
  ASSERT_EQ(web.Post(again + "/rewind", "{\"ply\":8,\"engine\":true}").Status, 200);
  loaded = web.Until(other, [](const nlohmann::json& s) { return s["phase"] == "over"; });
  ASSERT_EQ(loaded["moves"].size(), 9u) << loaded.dump();
  EXPECT_EQ(loaded["moves"][8]["x"], 15);
  EXPECT_EQ(loaded["winner"], 2);
}

TEST_F(WebScriptsTest, AnalysisFillsTheStateAndStopsWhenAsked) {
  TWebProcess web("--brain '" + Fake + " ordered' --analysis-brain " + Brain("9 wait"));
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string id = web.Create("{\"setup\":true}");
  const std::string game = "/api/games/" + id;
  ASSERT_EQ(web.Post(game + "/move", "{\"x\":3,\"y\":3}").Status, 200);
  ASSERT_EQ(web.Post(game + "/analyse", "{\"ply\":1,\"ms\":0}").Status, 200);
  nlohmann::json state = web.Until(id, [](const nlohmann::json& s) { return !s["analysis"]["searching"].is_null(); });
  const nlohmann::json& a = state["analysis"];
  EXPECT_EQ(a["kind"], "analyse");
  EXPECT_EQ(a["running"], true);
  EXPECT_EQ(a["ply"], 1);
  EXPECT_EQ(a["side"], "white");
  EXPECT_EQ(a["depth"], 4);
  EXPECT_EQ(a["score"], 172);
  EXPECT_EQ(a["nodes"], 2100);
  EXPECT_EQ(a["ms"], 41);
  EXPECT_EQ(a["best"], nlohmann::json({{"x", 9}, {"y", 0}}));
  EXPECT_EQ(a["searching"], nlohmann::json({{"x", 17}, {"y", 17}}));
  EXPECT_EQ(a["lost"], nlohmann::json::parse(R"([{"x":19,"y":19}])"));
  EXPECT_EQ(a["pv"], nlohmann::json::parse(R"([{"x":9,"y":0},{"x":18,"y":18},{"x":9,"y":1}])"));
  EXPECT_NE(a["scoreText"].get<std::string>().find("for White"), std::string::npos) << a;
  EXPECT_EQ(state["moves"].size(), 1u);  // the game itself is left as it was
  EXPECT_EQ(Children(web.Process.ProcessId()), 1);
  // Stopping ends the process at once; the figures stay.
  ASSERT_EQ(web.Post(game + "/analyse/stop", "{}").Status, 200);
  EXPECT_EQ(Children(web.Process.ProcessId()), 0);
  state = web.State(id);
  EXPECT_EQ(state["analysis"]["running"], false);
  EXPECT_EQ(state["analysis"]["depth"], 4);
  EXPECT_EQ(web.Post(game + "/analyse", "{\"ply\":5}").Status, 400);
  EXPECT_EQ(web.Post(game + "/hint", "{}").Status, 409);  // placing stones: nobody's turn to hint
}

TEST_F(WebScriptsTest, ABrainsOwnThinkingAndNamesAndColoursInPlayAndWatch) {
  TWebProcess web("--brain " + Brain("5 win") + " --brain2 " + Brain("7") + " --analysis-brain " + Brain("9"));
  ASSERT_TRUE(web.Client) << web.FirstLine;
  // The brain moves first: its thinking fills the layer, its announced win
  // the solution; only its other lines are messages, with their colour.
  const std::string id = web.Create("{\"first\":\"engine\",\"turnMs\":500}");
  web.WaitFor(id, "person");
  nlohmann::json state = web.State(id);
  EXPECT_EQ(state["brains"]["black"], "Scripted 5");
  EXPECT_EQ(state["brains"]["white"], "You");
  EXPECT_EQ(state["analysis"]["kind"], "play");
  EXPECT_EQ(state["analysis"]["running"], false);
  EXPECT_EQ(state["analysis"]["best"], nlohmann::json({{"x", 5}, {"y", 0}}));
  EXPECT_EQ(state["analysis"]["proven"], "win");
  EXPECT_EQ(state["solution"]["source"], "engine");
  EXPECT_EQ(state["solution"]["verdict"], "fours");
  EXPECT_EQ(state["solution"]["line"].size(), 3u);
  EXPECT_EQ(state["solution"]["line"][1]["side"], "defender");
  ASSERT_EQ(state["messages"].size(), 1u) << state["messages"];
  EXPECT_EQ(state["messages"][0]["text"], "thinking done");
  EXPECT_EQ(state["messages"][0]["colour"], "black");
  EXPECT_EQ(state["messages"][0]["brain"], "Scripted 5");
  // A hint for the person: the analysis brain, for white, with its best.
  ASSERT_EQ(web.Post("/api/games/" + id + "/hint", "{}").Status, 200);
  state = web.Until(id, [](const nlohmann::json& s) { return s["analysis"]["running"] == false; });
  EXPECT_EQ(state["analysis"]["kind"], "hint");
  EXPECT_EQ(state["analysis"]["side"], "white");
  EXPECT_EQ(state["analysis"]["best"], nlohmann::json({{"x", 9}, {"y", 0}}));
  // Two brains by their ABOUT names, each message with its colour.
  ASSERT_EQ(web.Post("/api/games/" + id + "/new", "{\"mode\":\"watch\",\"black\":0,\"white\":1,\"turnMs\":500}").Status,
            200);
  web.WaitFor(id, "over");
  state = web.State(id);
  EXPECT_EQ(state["brains"]["black"], "Scripted 5");
  EXPECT_EQ(state["brains"]["white"], "Scripted 7");
  EXPECT_EQ(state["winner"], 1);
  std::set<std::string> writers;
  for (const auto& m : state["messages"]) writers.insert(m["colour"].get<std::string>() + " " + m["brain"].get<std::string>());
  EXPECT_EQ(writers, (std::set<std::string>{"black Scripted 5", "white Scripted 7"}));
  EXPECT_EQ(Children(web.Process.ProcessId()), 2);
  // From watching to playing: the second brain ends at once.
  ASSERT_EQ(web.Post("/api/games/" + id + "/new", "{\"turnMs\":500}").Status, 200);
  for (int i = 0; i < 40 && Children(web.Process.ProcessId()) > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(Children(web.Process.ProcessId()), 1);
}

// A brain that never answers START is said at start-up, after the hang
// time, and the server does not begin.
TEST_F(WebScriptsTest, ABrainThatNeverAnswersStartIsSaidAtStartUp) {
  const auto start = std::chrono::steady_clock::now();
  TWebProcess web("--brain " + Brain("5 mute") + " --hang-ms 300 2>&1");
  EXPECT_FALSE(web.Client);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
  EXPECT_NE(web.FirstLine.find("does not start: no answer to START"), std::string::npos) << web.FirstLine;
}

TEST_F(WebScriptsTest, RewindDropsTheRestAndEitherSideMovesNext) {
  TWebProcess web("--brain '" + Fake + " ordered'");
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string id = web.Create("{\"turnMs\":300}");
  const std::string game = "/api/games/" + id;
  for (int y = 10; y < 13; ++y) {
    ASSERT_EQ(web.Post(game + "/move", "{\"x\":10,\"y\":" + std::to_string(y) + "}").Status, 200);
    web.WaitFor(id, "person");
  }
  ASSERT_EQ(Moves(web.Get(game).Body), "10,10 0,0 10,11 0,1 10,12 0,2");
  // Back to move 3: the person (black) moves again.
  ASSERT_EQ(web.Post(game + "/rewind", "{\"ply\":3}").Status, 200);
  nlohmann::json state = web.State(id);
  EXPECT_EQ(Moves(state), "10,10 0,0 10,11");
  EXPECT_EQ(state["phase"], "person");
  EXPECT_EQ(state["engineColour"], 1);
  // Back to move 2 and the engine moves: it takes black, told the position
  // anew, and answers from there.
  ASSERT_EQ(web.Post(game + "/rewind", "{\"ply\":2,\"engine\":true}").Status, 200);
  web.WaitFor(id, "person");
  state = web.State(id);
  EXPECT_EQ(Moves(state), "10,10 0,0 0,1");
  EXPECT_EQ(state["engineColour"], 1);
  EXPECT_EQ(web.Post(game + "/rewind", "{\"ply\":9}").Status, 400);
  EXPECT_EQ(web.Post(game + "/rewind", "{}").Status, 400);
}

TEST_F(WebScriptsTest, TheSolverRunsBoundedInTimeAndInNumber) {
  std::ofstream(Dir / "slow.sh") << "#!/bin/sh\nexec " << Solver() << " slow\n";
  std::filesystem::permissions(Dir / "slow.sh", std::filesystem::perms::owner_all);
  {
    TWebProcess web("--brain '" + Fake + " ordered' --solver " + Solver());
    ASSERT_TRUE(web.Client) << web.FirstLine;
    const std::string id = web.Create("{\"setup\":true}");
    for (const char* stone : {"{\"x\":9,\"y\":9}", "{\"x\":3,\"y\":3}", "{\"x\":9,\"y\":10}"})
      ASSERT_EQ(web.Post("/api/games/" + id + "/move", stone).Status, 200);
    ASSERT_EQ(web.Post("/api/games/" + id + "/solve", "{\"ply\":2,\"ms\":700}").Status, 200);
    const nlohmann::json state = web.Until(id, [](const nlohmann::json& s) { return s["solution"]["running"] == false; });
    const nlohmann::json& s = state["solution"];
    EXPECT_EQ(s["source"], "solver");
    EXPECT_EQ(s["verdict"], "fours");
    EXPECT_EQ(s["length"], 2);  // the solver got the first two stones
    EXPECT_EQ(s["side"], "black");
    EXPECT_EQ(s["line"][0]["defences"], nlohmann::json::parse("[[9,10]]"));
    EXPECT_TRUE(s["error"].is_null()) << s;
    EXPECT_EQ(web.Post("/api/games/" + id + "/solve", "{\"ms\":0}").Status, 400);
  }
  // One solver at most: a second game waits its turn; the slow one is ended
  // after its time and the margin.
  TWebProcess web("--brain '" + Fake + " ordered' --max-solves 1 --solver " + (Dir / "slow.sh").string());
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string first = web.Create("{\"setup\":true}"), second = web.Create("{\"setup\":true}");
  ASSERT_EQ(web.Post("/api/games/" + first + "/solve", "{\"ms\":300}").Status, 200);
  const auto busy = web.Post("/api/games/" + second + "/solve", "{\"ms\":300}");
  EXPECT_EQ(busy.Status, 503);
  EXPECT_EQ(nlohmann::json::parse(busy.Body).value("retryMs", 0), 1000) << busy.Body;
  EXPECT_EQ(ChildrenBecome(web.Process.ProcessId(), 1), 1);
  const nlohmann::json state =
      web.Until(first, [](const nlohmann::json& s) { return s["solution"]["running"] == false; });
  EXPECT_NE(state["solution"]["error"].get<std::string>().find("no answer within 1450 ms"), std::string::npos)
      << state["solution"];
  EXPECT_EQ(Children(web.Process.ProcessId()), 0);
  EXPECT_EQ(web.Post("/api/games/" + second + "/solve", "{\"ms\":300}").Status, 200);
}

// The engine and the solver built here, on a position where black wins by
// threes and fours: 9,7 first (the solver's own example).
TEST_F(WebServerTest, TheEnginesAnalysisAndTheSolverOnARealPosition) {
#ifdef KAVRIN_SOLVE_PATH
  TWebProcess web("--brain '" + Fake + " ordered' --solver " KAVRIN_SOLVE_PATH);
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string id = web.Create("{\"setup\":true}");
  for (const char* stone : {"9,5", "0,0", "9,6", "19,19", "7,7", "0,19", "8,7", "19,0"}) {
    const std::string move(stone);
    const std::string body = "{\"x\":" + move.substr(0, move.find(',')) + ",\"y\":" + move.substr(move.find(',') + 1) + "}";
    ASSERT_EQ(web.Post("/api/games/" + id + "/move", body).Status, 200);
  }
  ASSERT_EQ(web.Post("/api/games/" + id + "/analyse", "{\"ms\":800}").Status, 200);
  ASSERT_EQ(web.Post("/api/games/" + id + "/solve", "{\"ms\":2000}").Status, 200);
  const nlohmann::json state = web.Until(id, [](const nlohmann::json& s) {
    return s["analysis"]["running"] == false && s["solution"]["running"] == false;
  });
  const nlohmann::json &a = state["analysis"], &s = state["solution"];
  EXPECT_TRUE(a["error"].is_null()) << a;
  EXPECT_GE(a["depth"].get<int>(), 0) << a;
  ASSERT_FALSE(a["pv"].empty()) << a;
  EXPECT_EQ(a["pv"][0], a["best"]) << a;
  EXPECT_EQ(a["best"], nlohmann::json({{"x", 9}, {"y", 7}})) << a;
  EXPECT_EQ(a["proven"], "win") << a;
  EXPECT_EQ(s["verdict"], "threes") << s;
  EXPECT_EQ(s["length"], 3) << s;
  EXPECT_EQ(s["line"][0],
            nlohmann::json::parse(R"({"x":9,"y":7,"side":"attacker","defences":[[9,4],[9,8]],"counterFours":[]})"))
      << s;
  EXPECT_EQ(Children(web.Process.ProcessId()), 0);
#else
  GTEST_SKIP() << "kavrin-solve is not built here";
#endif
}


// Text from outside that is not UTF-8 (a brain's name and lines in
// Windows-1252, a solver's answer, a request's path and Host) reaches the
// page as valid JSON with the bytes read as Windows-1252; a number too large
// is a 400 naming its field; no answer says anything of the server's insides.
TEST_F(WebScriptsTest, TextThatIsNotUtf8ReachesThePageAsValidText) {
  std::ofstream(Dir / "latin1-solver.sh") << "#!/bin/sh\nprintf '{\"verdict\":\"\\351\\377\",\"line\":[],\"text\":\"\"}\\n'\n";
  std::filesystem::permissions(Dir / "latin1-solver.sh", std::filesystem::perms::owner_all);
  TWebProcess web("--brain '" + Fake + " ordered --latin1' --solver " + (Dir / "latin1-solver.sh").string());
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string id = web.Create("{\"first\":\"engine\",\"turnMs\":300}");
  ASSERT_FALSE(id.empty());
  web.WaitFor(id, "person");
  const auto raw = web.Client->Get(("/api/games/" + id).c_str());
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->status, 200) << raw->body;
  EXPECT_FALSE(raw->has_header("EXCEPTION_WHAT"));
  const nlohmann::json state = nlohmann::json::parse(raw->body);
  EXPECT_EQ(state["brains"]["black"], "M\u00fcller\u2019s brain 1.0");
  ASSERT_EQ(state["messages"].size(), 1u) << state["messages"];
  EXPECT_EQ(state["messages"][0]["text"], "caf\u00e9 \u201cfake\u201d move \u00ff");
  EXPECT_EQ(state["messages"][0]["brain"], "M\u00fcller\u2019s brain 1.0");
  // The solver's answer: its verdict read as text and refused as a verdict.
  ASSERT_EQ(web.Post("/api/games/" + id + "/solve", "{\"ms\":300}").Status, 200);
  const nlohmann::json solved = web.Until(id, [](const nlohmann::json& s) { return s["solution"]["running"] == false; });
  EXPECT_EQ(solved["solution"]["error"], "the solver's verdict is '\u00e9\u00ff'") << solved["solution"];
  // The SGF names the brain in UTF-8 too.
  TSgfGame saved;
  std::string error;
  ASSERT_TRUE(ReadSgf(web.Get("/api/games/" + id + "/sgf").Body, saved, error)) << error;
  EXPECT_EQ(saved.Black, "M\u00fcller\u2019s brain 1.0");

  // Requests: each answer is JSON with one Cache-Control and no exception.
  const std::string self = "127.0.0.1:" + std::to_string(web.Port);
  auto post = [&](const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: " + self + "\r\nX-Kavrin-Token: " + web.Token +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const struct {
    std::string Request;
    const char* Status;
    std::string Error;  // a part of the error
  } cases[] = {
      {"GET /%ff HTTP/1.1\r\nHost: " + self + "\r\n\r\n", "HTTP/1.1 404", "no such page or request: /\u00ff"},
      {"GET /%81x HTTP/1.1\r\nHost: " + self + "\r\n\r\n", "HTTP/1.1 404", "no such page or request: /\ufffdx"},
      {"GET / HTTP/1.1\r\nHost: caf\xe9\r\n\r\n", "HTTP/1.1 403", "not 'caf\u00e9'"},
      {post("/api/games", "{\"turnMs\":1e400}"), "HTTP/1.1 400", "\"turnMs\" is out of range"},
      {post("/api/games", "{\"turnMs\":100000000000}"), "HTTP/1.1 400", "\"turnMs\" is out of range"},
      {post("/api/games/" + id + "/move", "{\"x\":1,\"y\":-1e999}"), "HTTP/1.1 400", "\"y\" is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Request);
    const auto [answer, seconds] = RawRequest(web.Port, c.Request);
    EXPECT_EQ(answer.rfind(c.Status, 0), 0u) << answer;
    const size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << answer;
    const std::string head = answer.substr(0, body);
    EXPECT_EQ(head.find("EXCEPTION"), std::string::npos) << head;
    size_t cacheControl = 0;
    for (size_t at = 0; (at = head.find("Cache-Control:", at)) != std::string::npos; ++at) ++cacheControl;
    EXPECT_EQ(cacheControl, 1u) << head;
    nlohmann::json parsed;
    ASSERT_NO_THROW(parsed = nlohmann::json::parse(answer.substr(body + 4))) << answer;
    EXPECT_NE(parsed.value("error", "").find(c.Error), std::string::npos) << parsed;
  }
  EXPECT_EQ(web.Get("/api/games/" + id).Status, 200);
}

// 100 connections that hold the server (headers sent slowly, connections
// open and silent, polls waiting for a change) do not keep the page from
// being served. The bound is 2 s rather than the 1 s a person notices, for a
// loaded two-core machine under the sanitizers; a fixed pool of 32 threads
// took the read time-out (5 s and more) to answer, or did not answer at all.
TEST_F(WebServerTest, SlowAndIdleConnectionsDoNotStarveThePage) {
  TWebProcess web("--brain '" + Fake + " ordered'");
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string id = web.Create("{}");
  ASSERT_FALSE(id.empty());
  const long version = web.State(id).value("version", 0L);
  const std::string self = "127.0.0.1:" + std::to_string(web.Port);
  std::vector<int> held;
  auto open = [&](const std::string& start) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(web.Port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (!start.empty()) {
      ASSERT_EQ(write(fd, start.data(), start.size()), ssize_t(start.size()));
    }
    held.push_back(fd);
  };
  for (int i = 0; i < 40; ++i) open("GET / HTTP/1.1\r\nHost: " + self + "\r\nX-Slow: ");
  for (int i = 0; i < 30; ++i) open("");
  for (int i = 0; i < 30; ++i)
    open("GET /api/games/" + id + "?since=" + std::to_string(version) + "&wait=20000 HTTP/1.1\r\nHost: " + self +
         "\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the server has taken them all
  for (int round = 0; round < 3; ++round) {
    httplib::Client page("127.0.0.1", web.Port);
    const auto start = std::chrono::steady_clock::now();
    const auto res = page.Get("/");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(res) << "round " << round;
    EXPECT_EQ(res->status, 200);
    EXPECT_LT(seconds, 2.0) << "round " << round;
    const auto state = page.Get(("/api/games/" + id).c_str());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
  }
  for (const int fd : held) close(fd);
}

// Thirty requests for a new game at once, with room for four: four games
// and no more, burst after burst.
TEST_F(WebServerTest, NewGamesAtOnceNeverPassTheBound) {
  TWebProcess web("--brain '" + Fake + " ordered' --max-games 4");
  ASSERT_TRUE(web.Client) << web.FirstLine;
  for (int burst = 0; burst < 15; ++burst) {
    SCOPED_TRACE("burst " + std::to_string(burst));
    std::vector<std::string> created(30);
    std::vector<int> statuses(30);
    std::vector<std::thread> senders;
    std::atomic<int> ready{0};
    for (int i = 0; i < 30; ++i)
      senders.emplace_back([&, i] {
        httplib::Client client("127.0.0.1", web.Port);
        ++ready;
        while (ready < 30) std::this_thread::yield();
        const auto res = client.Post("/api/games", {{"X-Kavrin-Token", web.Token}}, "{}", "application/json");
        statuses[i] = res ? res->status : -int(res.error());
        if (res && res->status == 201) created[i] = nlohmann::json::parse(res->body).value("id", "");
      });
    for (auto& t : senders) t.join();
    int made = 0, full = 0;
    for (int i = 0; i < 30; ++i) {
      made += statuses[i] == 201;
      full += statuses[i] == 503;
    }
    EXPECT_EQ(made, 4);
    EXPECT_EQ(full, 26) << ::testing::PrintToString(statuses);
    for (const std::string& game : created)
      if (!game.empty()) {
        EXPECT_EQ(web.Post("/api/games/" + game + "/close", "{}").Status, 200);
      }
  }
}

// A new game that comes while an analysis is being replaced stops the
// analysis that belongs to the game at that moment: when the state shows no
// analysis, no analysis brain is left running. The old analysis takes up to
// a slice of its wait to end, which is the window the new game lands in.
TEST_F(WebScriptsTest, ANewGameDuringAnAnalysisLeavesNoAnalysisBrain) {
  TWebProcess web("--brain '" + Fake + " ordered' --analysis-brain " + Brain("9 wait"));
  ASSERT_TRUE(web.Client) << web.FirstLine;
  const std::string id = web.Create("{\"setup\":true}");
  const std::string game = "/api/games/" + id;
  int raced = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(web.Post(game + "/analyse", "{\"ms\":0}").Status, 200);
    web.Until(id, [](const nlohmann::json& s) { return s["analysis"].is_object() && !s["analysis"]["searching"].is_null(); });
    ASSERT_EQ(ChildrenBecome(web.Process.ProcessId(), 1), 1);
    std::thread again([&] {
      httplib::Client other("127.0.0.1", web.Port);
      other.Post((game + "/analyse").c_str(), {{"X-Kavrin-Token", web.Token}}, "{\"ms\":0}", "application/json");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + 4 * (round % 6)));
    ASSERT_EQ(web.Post(game + "/new", "{\"setup\":true}").Status, 200);
    again.join();
    const nlohmann::json state = web.State(id);
    if (state["analysis"].is_null()) {
      // The new game came last: nothing may think about the old position.
      ++raced;
      EXPECT_EQ(ChildrenBecome(web.Process.ProcessId(), 0), 0);
    } else {
      // The analysis came last: it is the new game's own; stopping ends it.
      ASSERT_EQ(web.Post(game + "/analyse/stop", "{}").Status, 200);
      EXPECT_EQ(ChildrenBecome(web.Process.ProcessId(), 0), 0);
    }
  }
  std::printf("[ the new game came last in %d of 12 rounds ]\n", raced);
}

// A brain that cannot be run is said at start, with exit code 2, not as a
// crash in the first game.
TEST_F(WebServerTest, ABrainThatCannotBeRunIsSaidAtStart) {
  for (const std::string& options : {std::string("--brain /no/such/brain"),
                                     "--brain '" + Fake + " ordered' --analysis-brain /no/such/analyser"}) {
    SCOPED_TRACE(options);
    TWebProcess web(options + " 2>&1");
    EXPECT_FALSE(web.Client);
    EXPECT_EQ(web.Process.WaitForExit(10000), "exit 2");
    EXPECT_NE(web.FirstLine.find("kavrin-web: brain not found: /no/such/"), std::string::npos) << web.FirstLine;
  }
}

// A brain that leaves a child behind (a script's 'sleep 600 &'): closing
// the game ends the child too, and so does stopping the server.
TEST_F(WebServerTest, WhatABrainStartedEndsWithItsGameAndWithTheServer) {
  using kavrin::test::ChildrenOf;
  using kavrin::test::GroupMembers;
  using kavrin::test::GroupsEmptyWithin;
  for (const bool byClose : {true, false}) {
    SCOPED_TRACE(byClose ? "the game is closed" : "the server is stopped");
    TWebProcess web("--brain '" + Fake + " ordered --grandchild'");
    ASSERT_TRUE(web.Client) << web.FirstLine;
    const std::string id = web.Create("{\"first\":\"engine\",\"turnMs\":300}");
    web.WaitFor(id, "person");
    const std::set<pid_t> groups = ChildrenOf(web.Process.ProcessId());
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(GroupMembers(groups).size(), 2u);  // the brain and its child
    if (byClose) {
      ASSERT_EQ(web.Post("/api/games/" + id + "/close", "{}").Status, 200);
    } else {
      kill(web.Process.ProcessId(), SIGTERM);
      EXPECT_EQ(web.Process.WaitForExit(10000), "exit 0");
    }
    EXPECT_EQ(GroupsEmptyWithin(groups, 5000), 0u);
  }
}

}  // namespace
#else
TEST(WebServerTest, Skipped) { GTEST_SKIP() << "kavrin-web is not built: cpp-httplib was not found"; }
#endif
