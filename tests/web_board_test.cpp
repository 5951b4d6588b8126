// The web board's study tools: the game's tree of variations, SGF with
// variations and set-up stones, the position editor and the turned board,
// through the game record the server keeps (no brain is started: the games
// stay in their placing phase); and the server's refusal of a port another
// server listens on, as a whole process.
#include <gtest/gtest.h>

#ifdef KAVRIN_WEB_TESTS
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "brain_process.h"
#include "web_game.h"
#include "web_tree.h"

using namespace kavrin::web;

namespace {

// "x,y x,y ..." of the main line of a tree, from its root.
std::string MainLine(const TGameTree& tree) {
  std::string out;
  for (int id : tree.Path(tree.MainLeaf(0)))
    out += (out.empty() ? "" : " ") + std::to_string(tree.Node(id).X) + "," + std::to_string(tree.Node(id).Y);
  return out;
}

int LiveNodes(const TGameTree& tree) {
  int n = 0;
  for (int i = 1; i < tree.Size(); ++i) n += tree.Has(i);
  return n;
}

// "x,y x,y ..." of a state's moves.
std::string Moves(const TJson& state) {
  std::string out;
  for (const auto& m : state["moves"])
    out += (out.empty() ? "" : " ") + std::to_string(m["x"].get<int>()) + "," + std::to_string(m["y"].get<int>());
  return out;
}

TEST(WebSgfTree, ReadsVariationsSetUpAndNamesOrSaysWhyNot) {
  const struct {
    const char* Sgf;
    const char* Setup;     // the set-up stones as laid, or "!" and the error's words
    const char* MainLine;  // below the set-up
    int Nodes;             // in the tree below the set-up
  } cases[] = {
      {"(;FF[4]GM[4]SZ[20]PB[Ann]PW[Bo]RE[W+]GN[g1];B[jj];W[kk](;B[ll];W[mm])(;B[mm]))", "", "9,9 10,10 11,11 12,12",
       5},
      {"\xEF\xBB\xBF(;GM[4];B[aa];W[bb])", "", "0,0 1,1", 2},
      // AE takes a stone off again; PL says white moves with one black stone more.
      {"(;SZ[20]AB[aa][bb][cc]AW[dd]AE[bb]PL[W];W[ee])", "0,0 3,3 2,2", "4,4", 1},
      {"(;AB[aa:ab]AW[cc]PL[W])", "0,0 2,2 0,1", "", 0},
      // A puzzle's set-up that no game in turn reaches: in turn as far as
      // both colours go, then black's.
      {"(;AB[aa][bb][cc]AW[dd];W[ee])", "0,0 3,3 1,1 2,2", "4,4", 1},
      {"(;AB[aa]AW[bb]PL[W])", "0,0 1,1", "", 0},
      {"(;SZ[19];B[aa])", "!the board is 19 wide", "", 0},
      {"(;B[aa];B[bb])", "!out of turn", "", 0},
      {"(;B[aa];W[aa])", "!on a taken cell", "", 0},
      {"(;B[aa](;W[bb];AB[cc]))", "!read only in the first node", "", 0},
      {"(;B[aa];W[])", "!a pass", "", 0},
      {"(;B[aa]", "!not closed", "", 0},
      {"(;GM[1];B[aa])", "!not a Gomoku game", "", 0},
  };
  for (const auto& c : cases) {
    TSgfTree game;
    std::string error;
    const bool read = ReadSgfTree(c.Sgf, game, error);
    const std::string setup = c.Setup;
    if (!setup.empty() && setup[0] == '!') {
      EXPECT_FALSE(read) << c.Sgf;
      EXPECT_NE(error.find(setup.substr(1)), std::string::npos) << c.Sgf << ": " << error;
      continue;
    }
    ASSERT_TRUE(read) << c.Sgf << ": " << error;
    std::string laid;
    for (const TTreeNode& s : game.Setup) laid += (laid.empty() ? "" : " ") + std::to_string(s.X) + "," + std::to_string(s.Y);
    EXPECT_EQ(laid, setup) << c.Sgf;
    EXPECT_EQ(MainLine(game.Tree), c.MainLine) << c.Sgf;
    EXPECT_EQ(LiveNodes(game.Tree), c.Nodes) << c.Sgf;
  }
  TSgfTree named;
  std::string error;
  ASSERT_TRUE(ReadSgfTree(cases[0].Sgf, named, error));
  EXPECT_EQ(named.Black + "|" + named.White + "|" + named.Result + "|" + named.Name, "Ann|Bo|W+|g1");
  ASSERT_TRUE(ReadSgfTree("(;AB[aa][bb][cc]AW[dd])", named, error));
  EXPECT_EQ(named.ToMove, 2);
  // Nesting is bounded: no stack runs out on a hostile file.
  EXPECT_FALSE(ReadSgfTree(std::string(5000, '(') + ";B[aa]" + std::string(5000, ')'), named, error));
}

// Written and read back, a tree keeps every variation in its order, the
// set-up stones as AB/AW with the side to move, and the names.
TEST(WebSgfTree, WrittenAndReadBackKeepsTheTree) {
  TGameTree tree;
  auto add = [&](int parent, int x, int y, int colour) {
    TTreeNode n;
    n.X = x;
    n.Y = y;
    n.Colour = colour;
    return tree.Add(parent, n);
  };
  const int a = add(0, 9, 9, 1), b = add(a, 10, 10, 2), c = add(b, 11, 11, 1);
  add(c, 12, 12, 2);
  const int side = add(c, 0, 0, 2);
  add(side, 1, 1, 1);
  add(b, 5, 5, 1);
  const std::string sgf = WriteSgfTree(tree, 2, 1, "Ann", "Bo", "B+", "study", "");
  EXPECT_NE(sgf.find("AB[jj]AW[kk]PL[B]"), std::string::npos) << sgf;
  TSgfTree back;
  std::string error;
  ASSERT_TRUE(ReadSgfTree(sgf, back, error)) << error << "\n" << sgf;
  ASSERT_EQ(back.Setup.size(), 2u);
  EXPECT_EQ(MainLine(back.Tree), "11,11 12,12");
  EXPECT_EQ(LiveNodes(back.Tree), 5);
  EXPECT_EQ(back.Black + back.White + back.Result + back.Name, "AnnBoB+study");
  // The variations in their order: 12,12 then 0,0 after 11,11; 11,11 then 5,5 first.
  const std::vector<int>& first = back.Tree.Node(0).Children;
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(back.Tree.Node(first[1]).X, 5);
  const std::vector<int>& after = back.Tree.Node(first[0]).Children;
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(back.Tree.Node(after[1]).X, 0);
  EXPECT_EQ(back.Tree.Node(back.Tree.Node(after[1]).Children[0]).X, 1);
}

TEST(WebGameTree, PromotesAndRemovesVariations) {
  TGameTree tree;
  TTreeNode n;
  auto add = [&](int parent, int x) {
    n.X = x;
    n.Y = 0;
    return tree.Add(parent, n);
  };
  const int a = add(0, 1), b = add(a, 2), c = add(a, 3), d = add(c, 4);
  EXPECT_EQ(add(a, 3), c);  // a move already there is found, not made twice
  EXPECT_EQ(MainLine(tree), "1,0 2,0");
  tree.Promote(d);
  EXPECT_EQ(MainLine(tree), "1,0 3,0 4,0");
  EXPECT_EQ(tree.Node(a).Children, (std::vector<int>{c, b}));
  tree.Remove(c);
  EXPECT_FALSE(tree.Has(c));
  EXPECT_FALSE(tree.Has(d));
  EXPECT_EQ(MainLine(tree), "1,0 2,0");
  EXPECT_EQ(tree.Path(b), (std::vector<int>{a, b}));
}

// A game record on its own: loaded games stay in their placing phase, so
// no brain is started.
class WebBoardTest : public ::testing::Test {
 protected:
  WebBoardTest() {
    Settings.Brains.push_back({"/bin/false", "none"});
  }
  TJson Load(const std::string& sgf) {
    TSgfTree tree;
    std::string error;
    EXPECT_TRUE(ReadSgfTree(sgf, tree, error)) << error;
    EXPECT_EQ(Game.Load(tree).Status, 200);
    return Game.State(-1);
  }
  // The node id of the tree at x,y (the first one).
  static int NodeAt(const TJson& state, int x, int y) {
    for (size_t i = 0; i < state["tree"].size(); ++i) {
      const TJson& n = state["tree"][i];
      if (!n.is_null() && n["at"] == TJson::array({x, y})) return int(i);
    }
    return -1;
  }
  TWebSettings Settings;
  TSolveSlots Slots{1};
  TWebGame Game{Settings, Slots, "test"};
};

TEST_F(WebBoardTest, VariationsAreReachedPromotedDeletedAndAdded) {
  TJson state = Load("(;GM[4];B[jj];W[kk](;B[ll];W[mm])(;B[nn];W[oo]))");
  EXPECT_EQ(Moves(state), "9,9 10,10 11,11 12,12");
  // The second variation: the line goes through it to its end.
  const int nn = NodeAt(state, 13, 13);
  ASSERT_EQ(Game.GoTo(nn).Status, 200);
  state = Game.State(-1);
  EXPECT_EQ(Moves(state), "9,9 10,10 13,13 14,14");
  EXPECT_EQ(state["phase"], "setup");
  // Made the main line, it is written first.
  ASSERT_EQ(Game.Promote(nn).Status, 200);
  EXPECT_LT(Game.Sgf().find("B[nn]"), Game.Sgf().find("B[ll]")) << Game.Sgf();
  // Deleting the line's own variation leaves the line on what is left.
  ASSERT_EQ(Game.Delete(nn).Status, 200);
  state = Game.State(-1);
  EXPECT_EQ(Moves(state), "9,9 10,10 11,11 12,12");
  EXPECT_EQ(NodeAt(state, 14, 14), -1);
  EXPECT_EQ(Game.Delete(0).Status, 400);
  EXPECT_EQ(Game.GoTo(nn).Status, 400);
  // Moves added after move 2 as a variation; the line stays. A taken cell
  // is refused and leaves the tree as it was.
  const TJson before = Game.State(-1)["tree"];
  TVariationRequest bad{2, {{3, 3}, {9, 9}}};
  EXPECT_EQ(Game.AddVariation(bad).Status, 400);
  EXPECT_EQ(Game.State(-1)["tree"], before);
  TVariationRequest good{2, {{3, 3}, {4, 4}}};
  ASSERT_EQ(Game.AddVariation(good).Status, 200);
  state = Game.State(-1);
  EXPECT_EQ(Moves(state), "9,9 10,10 11,11 12,12");
  const int three = NodeAt(state, 3, 3);
  ASSERT_GE(three, 0);
  EXPECT_EQ(state["tree"][size_t(three)]["colour"], "black");
  EXPECT_EQ(state["tree"][size_t(three)]["children"].size(), 1u);
  EXPECT_NE(Game.Sgf().find("(;B[dd];W[ee])"), std::string::npos) << Game.Sgf();
}

TEST_F(WebBoardTest, TurnsAndMirrorsTheWholeGame) {
  const TJson start = Load("(;GM[4];B[jj];W[ka](;B[ab])(;B[tt]))");
  ASSERT_EQ(Game.Transform("rotate").Status, 200);
  const TJson turned = Game.State(-1);
  // A quarter clockwise: x,y goes to 19-y,x.
  EXPECT_EQ(Moves(turned), "10,9 19,10 18,0");
  EXPECT_NE(NodeAt(turned, 0, 19), -1);  // the variation 19,19 turned too
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Game.Transform("rotate").Status, 200);
  EXPECT_EQ(Game.State(-1)["tree"], start["tree"]);
  ASSERT_EQ(Game.Transform("flip").Status, 200);
  EXPECT_EQ(Moves(Game.State(-1)), "10,9 9,0 19,1");
  ASSERT_EQ(Game.Transform("flip").Status, 200);
  EXPECT_EQ(Game.State(-1)["tree"], start["tree"]);
  EXPECT_EQ(Game.Transform("spin").Status, 400);
}

TEST_F(WebBoardTest, TheEditorSetsUpAnyPositionToPlayFrom) {
  Load("(;GM[4];B[jj];W[kk])");
  TEditRequest enter;
  enter.Action = "enter";
  ASSERT_EQ(Game.Edit(enter).Status, 200);
  TJson state = Game.State(-1);
  EXPECT_TRUE(state["edited"]);
  EXPECT_EQ(state["toMove"], 1);
  auto put = [&](int x, int y, const char* stone) {
    TEditRequest r;
    r.X = x;
    r.Y = y;
    r.Stone = stone;
    return Game.Edit(r).Status;
  };
  // Three black stones, one white; 10,10 turned black, 9,9 erased.
  EXPECT_EQ(put(1, 1, "black"), 200);
  EXPECT_EQ(put(2, 2, "black"), 200);
  EXPECT_EQ(put(10, 10, "black"), 200);
  EXPECT_EQ(put(9, 9, "erase"), 200);
  EXPECT_EQ(put(5, 5, "white"), 200);
  EXPECT_EQ(put(20, 5, "white"), 400);
  state = Game.State(-1);
  EXPECT_EQ(Moves(state), "1,1 2,2 10,10 5,5");
  EXPECT_EQ(state["moves"][2]["colour"], "black");
  // Not a game's position yet: moves are refused while editing.
  EXPECT_EQ(Game.PersonMove(3, 3).Status, 409);
  // Uneven counts with black to move: the set-up of the game to go on from,
  // in turn as far as both colours go; saved as AB/AW with PL.
  TEditRequest done;
  done.Action = "done";
  ASSERT_EQ(Game.Edit(done).Status, 200);
  state = Game.State(-1);
  EXPECT_FALSE(state["edited"]);
  EXPECT_EQ(state["phase"], "setup");
  EXPECT_EQ(Moves(state), "1,1 5,5 2,2 10,10");
  EXPECT_EQ(state["setupCount"], 4);
  EXPECT_EQ(state["toMove"], 1);
  EXPECT_NE(Game.Sgf().find("AB[bb][cc][kk]AW[ff]PL[B]"), std::string::npos) << Game.Sgf();
  // A stone placed by hand after it is of the side to move and joins the
  // set-up; taken back, that side is to move again.
  ASSERT_EQ(Game.PersonMove(3, 3).Status, 200);
  state = Game.State(-1);
  EXPECT_EQ(state["moves"][4]["colour"], "black");
  EXPECT_EQ(state["setupCount"], 5);
  EXPECT_EQ(state["toMove"], 2);
  ASSERT_EQ(Game.TakeBack().Status, 200);
  EXPECT_EQ(Game.State(-1)["toMove"], 1);
  // With white to move and one black stone fewer it is laid in turn, as before.
  ASSERT_EQ(Game.Edit(enter).Status, 200);
  EXPECT_EQ(put(2, 2, "erase"), 200);
  TEditRequest white;
  white.Action = "enter";
  white.ToMove = "white";
  ASSERT_EQ(Game.Edit(white).Status, 200);
  ASSERT_EQ(Game.Edit(done).Status, 200);
  state = Game.State(-1);
  EXPECT_FALSE(state["edited"]);
  EXPECT_EQ(Moves(state), "1,1 5,5 10,10");
  EXPECT_EQ(state["toMove"], 2);
  EXPECT_NE(Game.Sgf().find("AB[bb][kk]AW[ff]PL[W]"), std::string::npos) << Game.Sgf();
  // A position that is over has no game to go on: a five, said where.
  ASSERT_EQ(Game.Edit(enter).Status, 200);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(put(15, y, "white"), 200);
  const TReply five = Game.Edit(done);
  EXPECT_EQ(five.Status, 409);
  EXPECT_NE(five.Error.find("five in a row"), std::string::npos) << five.Error;
  EXPECT_TRUE(Game.State(-1)["edited"]);
  // A puzzle's set-up that no game in turn reaches loads as a game from
  // that set-up, its side to move and its moves after it.
  state = Load("\xEF\xBB\xBF(;AB[aa][bb][cc]AW[dd]PL[B];B[ee])");
  EXPECT_FALSE(state["edited"]);
  EXPECT_EQ(Moves(state), "0,0 3,3 1,1 2,2 4,4");
  EXPECT_EQ(state["setupCount"], 4);
  EXPECT_EQ(state["moves"][4]["colour"], "black");
  EXPECT_EQ(state["toMove"], 2);
  EXPECT_NE(state["note"].get<std::string>().find("a set-up of 3 black and 1 white stones with black to move, and 1 "
                                                  "move after it"),
            std::string::npos)
      << state["note"];
  const std::string sgf = Game.Sgf();
  EXPECT_NE(sgf.find("AB[aa][bb][cc]AW[dd]PL[B];B[ee]"), std::string::npos) << sgf;
  // kavrin-review reads games laid in turn only: refused, and said so.
  Settings.Reviewer = "/bin/false";
  const TReply review = Game.Review(TReviewRequest{300, 0});
  EXPECT_EQ(review.Status, 409);
  EXPECT_NE(review.Error.find("set-up could not"), std::string::npos) << review.Error;
  // Stepped back into the set-up, the stone that came next is to move.
  ASSERT_EQ(Game.Rewind(TRewindRequest{2, false}).Status, 200);
  state = Game.State(-1);
  EXPECT_EQ(state["setupCount"], 2);
  EXPECT_EQ(state["toMove"], 1);
}

// A second kavrin-web on the port a first one listens on: an error, exit 1
// (the kernel would otherwise share the requests between the two).
#ifdef KAVRIN_REVIEW_TESTS
// Review game through the real kavrin-review: the frozen game of the review's
// own tests, reviewed by the solver alone (no engine time, so that no timed
// search decides a mark), comes back with a point for every position after
// its opening and its two known marks, each with its line. Before, the
// opening's stones were reviewed as moves and gave six marks more.
class WebReviewProcess : public WebBoardTest {};

TEST_F(WebReviewProcess, TheReviewToolsMarksReachTheGame) {
  Settings.Reviewer = KAVRIN_REVIEW_PATH;
  Settings.AnalysisBrain = KAVRIN_ENGINE_PATH;
  std::ifstream file(std::string(KAVRIN_SOURCE_DIR) + "/tests/golden/review_game.sgf");
  std::stringstream sgf;
  sgf << file.rdbuf();
  const TJson loaded = Load(sgf.str());
  ASSERT_EQ(Game.Review(TReviewRequest{300, 0}).Status, 200);
  TJson review;
  for (int i = 0; i < 600; ++i) {
    review = Game.State(-1)["review"];
    if (!review.is_null() && !review["running"].get<bool>()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(review.is_null());
  ASSERT_FALSE(review["running"].get<bool>()) << "the review did not end within 60 s";
  EXPECT_TRUE(review["error"].is_null()) << review.dump();
  // The game's 16 stones commented "opening" are its set-up, not moves to
  // review: a point for the position after them and after each later move.
  EXPECT_EQ(review["points"].size(), loaded["moves"].size() - 16 + 1) << review.dump();
  std::vector<std::string> texts;
  for (const TJson& mark : review["marks"]) {
    texts.push_back(mark["text"].get<std::string>());
    EXPECT_FALSE(mark["line"].empty()) << mark.dump();
  }
  ASSERT_EQ(texts.size(), 2u) << review.dump();
  EXPECT_EQ(texts[0], "missed a win by fours in 2 (19,11)");
  EXPECT_EQ(texts[1].rfind("allowed a win by threes and fours in ", 0), 0u) << texts[1];
}
#endif

TEST(WebServerPort, APortInUseIsAnErrorWithExitOne) {
  using kavrin::manager::TBrainProcess;
  const std::string engine = KAVRIN_ENGINE_PATH;
  const std::string web = engine.substr(0, engine.rfind('/') + 1) + "tools/kavrin-web";
  TBrainProcess first;
  ASSERT_TRUE(first.Start(web + " --port 0", false));
  std::string line;
  ASSERT_EQ(first.ReadLine(20000, line), TBrainProcess::TRead::Line);
  const size_t colon = line.find("127.0.0.1:");
  ASSERT_NE(colon, std::string::npos) << line;
  const int port = std::atoi(line.c_str() + colon + 10);
  TBrainProcess second;
  ASSERT_TRUE(second.Start(web + " --port " + std::to_string(port) + " 2>&1", false));
  std::string all;
  while (second.ReadLine(20000, line) == TBrainProcess::TRead::Line) all += line + "\n";
  EXPECT_NE(all.find("cannot listen on 127.0.0.1 port " + std::to_string(port)), std::string::npos) << all;
  EXPECT_EQ(all.find("listening"), std::string::npos) << all;
  EXPECT_EQ(second.WaitForExit(5000), "exit 1");
  first.Kill();
}

// Pages that wait for a slot of a full server get it in the order they
// came: the second waiting page is refused while the first still asks.
TEST(WebServerQueue, WaitingPagesGetFreeSlotsInTurn) {
  using kavrin::manager::TBrainProcess;
  const std::string engine = KAVRIN_ENGINE_PATH;
  const std::string tools = engine.substr(0, engine.rfind('/') + 1) + "tools/";
  TBrainProcess web;
  ASSERT_TRUE(web.Start(tools + "kavrin-web --port 0 --max-games 1 --brain '" + tools + "kavrin-fake-brain ordered'",
                        false));
  std::string line;
  ASSERT_EQ(web.ReadLine(20000, line), TBrainProcess::TRead::Line);
  const size_t colon = line.find("127.0.0.1:");
  ASSERT_NE(colon, std::string::npos) << line;
  httplib::Client client("127.0.0.1", std::atoi(line.c_str() + colon + 10));
  const auto config = client.Get("/api/config");
  ASSERT_TRUE(config);
  const httplib::Headers token{{"X-Kavrin-Token", TJson::parse(config->body)["token"].get<std::string>()}};
  auto open = [&](const std::string& ticket) {
    const auto res = client.Post("/api/games", token, "{\"queue\":true,\"ticket\":\"" + ticket + "\"}",
                                 "application/json");
    return res ? std::pair{res->status, TJson::parse(res->body)} : std::pair{0, TJson()};
  };
  const auto [playing, game] = open("");
  ASSERT_EQ(playing, 201);
  const auto [full1, first] = open("");
  const auto [full2, second] = open("");
  ASSERT_EQ(full1, 503);
  ASSERT_EQ(full2, 503);
  const std::string t1 = first.value("ticket", ""), t2 = second.value("ticket", "");
  ASSERT_FALSE(t1.empty());
  ASSERT_NE(t1, t2);
  EXPECT_NE(second["error"].get<std::string>().find("1 waiting before this page"), std::string::npos) << second;
  ASSERT_TRUE(client.Post("/api/games/" + game["id"].get<std::string>() + "/close", token, "{}", "application/json"));
  // The slot is free, but the first waiting page comes before the second.
  EXPECT_EQ(open(t2).first, 503);
  EXPECT_EQ(open(t1).first, 201);
  EXPECT_EQ(open(t2).first, 503);  // full again
  // A request that does not queue waits behind the queue too.
  const auto other = client.Post("/api/games", token, "{}", "application/json");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 503);
  EXPECT_EQ(TJson::parse(other->body).count("ticket"), 0u);
  web.Kill();
}

}  // namespace

#endif
