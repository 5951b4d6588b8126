// The web board's HTTP API, through a real kavrin-web process on a free
// port of this machine with stand-in brains: good and bad requests, whole
// games, faults, watch mode, the bound on games and the closing of idle ones.
#include <gtest/gtest.h>

#ifdef KAVRIN_WEB_TESTS
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "brain_process.h"
#include "sgf.h"

namespace {

std::string Tool(const std::string& name) {
  const std::string engine = KAVRIN_ENGINE_PATH;
  return engine.substr(0, engine.rfind('/') + 1) + "tools/" + name;
}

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

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(Tool("kavrin-web").c_str(), X_OK) != 0) GTEST_FAIL() << "build the tools first";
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
  ASSERT_EQ(web.Process.ReadLine(20000, line), TBrainProcess::TRead::Line);  // the brain line
  ASSERT_EQ(web.Process.ReadLine(20000, line), TBrainProcess::TRead::Line);
  EXPECT_NE(line.find("its page stopped asking"), std::string::npos) << line;
  ASSERT_EQ(web.Process.ReadLine(20000, line), TBrainProcess::TRead::Line);
  EXPECT_NE(line.find("its page stopped asking"), std::string::npos) << line;
  EXPECT_EQ(web.Get("/api/games/" + third).Status, 404);
  EXPECT_EQ(web.Get("/api/games/" + second).Status, 404);
  EXPECT_EQ(Children(web.Process.ProcessId()), 0);  // its brain was ended with the game
  EXPECT_FALSE(web.Create("{}").empty());
}

}  // namespace
#else
TEST(WebServerTest, Skipped) { GTEST_SKIP() << "kavrin-web is not built: cpp-httplib was not found"; }
#endif
