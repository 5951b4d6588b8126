// The turn driver on fixed positions: the first moves of a game, an own five,
// two opponent fives, a single opponent five, stored forced wins, the time
// class and the score bands of the report, and a full board.
#include <regex>
#include <set>

#include "decision/deepening.h"
#include "decision_fixture.h"
#include "lib/proven.h"

namespace {

const std::string Greeting = "MESSAGE Here we go-mo-ku...";

// Scattered stones that make no threat for either side.
const std::vector<TPlaced> Quiet = {{SideOpponent, 2, 17}, {SideOwn, 17, 2}, {SideOpponent, 16, 16}};

bool InCornerSquare(int x, int y) { return (x < 5 || x >= 15) && (y < 5 || y >= 15); }

using TurnDriverTest = DecisionTest;

TEST_F(TurnDriverTest, EmptyBoardPlaysTheCentreWithTheGreetingAndNoReport) {
  int x, y;
  bool ok;
  const auto lines = ChooseCapturing(x, y, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(x, 9);
  EXPECT_EQ(y, 9);
  EXPECT_EQ(lines, std::vector<std::string>{Greeting});
  // No report, so the next turn greets again.
  EXPECT_TRUE(Board->FirstTurn);
}

TEST_F(TurnDriverTest, OneOpponentStoneGetsADiagonalNeighbourAtRandom) {
  Place({{SideOpponent, 10, 10}});
  std::set<std::pair<int, int>> seen;
  for (int seed = 0; seed < 64; ++seed) {
    SeedRandom(seed);
    int x, y;
    bool ok;
    const auto lines = ChooseCapturing(x, y, ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE((x == 9 || x == 11) && (y == 9 || y == 11)) << x << "," << y;
    EXPECT_EQ(lines, std::vector<std::string>{Greeting});
    seen.insert({x, y});
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(TurnDriverTest, OpeningRepliesNearTheEdgeStayOnTheBoard) {
  struct TCase {
    std::vector<TPlaced> Stones;
    std::set<std::pair<int, int>> Allowed;
  };
  const TCase cases[] = {
      // A corner stone: the one diagonal, or the nearest cell for a draw off the board.
      {{{SideOpponent, 0, 0}}, {{1, 1}, {0, 1}}},
      // A corner stone whose diagonal is taken: the nearest empty cell, ties by index.
      {{{SideOpponent, 0, 0}, {SideOwn, 1, 1}}, {{0, 1}}},
      {{{SideOpponent, 19, 19}, {SideOwn, 18, 18}}, {{18, 19}}},
      // An edge stone.
      {{{SideOpponent, 0, 10}}, {{1, 9}, {1, 11}, {0, 9}}},
      // Our own first stone with both free diagonals taken on the edge.
      {{{SideOwn, 19, 7}, {SideOpponent, 18, 6}}, {{18, 8}, {18, 7}}},
  };
  for (const TCase& c : cases) {
    Board->NewGame();
    Place(c.Stones);
    for (int seed = 0; seed < 32; ++seed) {
      SeedRandom(seed);
      int x = -1, y = -1;
      bool ok;
      ChooseCapturing(x, y, ok);
      ASSERT_TRUE(ok);
      ASSERT_EQ(c.Allowed.count({x, y}), 1u) << "first stone " << c.Stones[0].X << "," << c.Stones[0].Y
                                             << " gave " << x << "," << y;
    }
  }
}

TEST_F(TurnDriverTest, OwnOpenFourPlaysTheFiveAndThanks) {
  Place({{SideOwn, 5, 5}, {SideOwn, 6, 5}, {SideOwn, 7, 5}, {SideOwn, 8, 5}, {SideOpponent, 10, 12},
         {SideOpponent, 12, 15}, {SideOpponent, 15, 10}, {SideOpponent, 3, 16}});
  ASSERT_EQ(Board->ThreatCells[0][4].size(), 2u);
  const TStone* first = Board->ThreatCells[0][4][0];
  int x, y;
  bool ok;
  const auto lines = ChooseCapturing(x, y, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(x, first->X);
  EXPECT_EQ(y, first->Y);
  EXPECT_EQ(lines, (std::vector<std::string>{Greeting, "MESSAGE Thx"}));
  EXPECT_FALSE(Board->FirstTurn);
}

TEST_F(TurnDriverTest, TwoOpponentFivesGiveGratAndAFallbackMoveWithoutSearch) {
  // Two separate fours of the opponent, each closed at one end by us.
  Place({{SideOpponent, 5, 5}, {SideOpponent, 6, 5}, {SideOpponent, 7, 5}, {SideOpponent, 8, 5},
         {SideOwn, 4, 5}, {SideOpponent, 5, 9}, {SideOpponent, 6, 9}, {SideOpponent, 7, 9},
         {SideOpponent, 8, 9}, {SideOwn, 9, 9}, {SideOwn, 14, 15}});
  ASSERT_EQ(Board->ThreatCells[1][4].size(), 2u);
  ASSERT_TRUE(Board->ThreatCells[0][2].empty() && Board->ThreatCells[0][3].empty());
  for (int seed = 0; seed < 20; ++seed) {
    SeedRandom(seed);
    Board->FirstTurn = 0;
    int x, y;
    bool ok;
    const auto lines = ChooseCapturing(x, y, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(InCornerSquare(x, y)) << x << "," << y;
    EXPECT_EQ(Board->Cells[x][y].Side, 0);
    EXPECT_EQ(lines, std::vector<std::string>{"MESSAGE Grat"});
    EXPECT_EQ(Board->NodePool.NodeCount, 0);
    EXPECT_EQ(Board->NodePool.Nodes[0].FirstChild, 0);
  }
}

TEST_F(TurnDriverTest, ASingleOpponentFiveIsBlockedWithoutAReport) {
  Place({{SideOpponent, 5, 5}, {SideOpponent, 6, 5}, {SideOpponent, 7, 5}, {SideOpponent, 8, 5},
         {SideOwn, 4, 5}, {SideOwn, 14, 15}, {SideOwn, 15, 2}});
  ASSERT_EQ(Board->ThreatCells[1][4].size(), 1u);
  Board->FirstTurn = 0;
  int x, y;
  bool ok;
  const auto lines = ChooseCapturing(x, y, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(x, 9);
  EXPECT_EQ(y, 5);
  EXPECT_TRUE(lines.empty()) << lines[0];
}

TEST_F(TurnDriverTest, AProvenWinStopsDeepeningAndTheReportShowsTheTimeClass) {
  // Our open three: the search proves the win at once.
  const std::vector<TPlaced> openThree = {{SideOwn, 5, 5}, {SideOwn, 6, 5}, {SideOwn, 7, 5},
                                          {SideOpponent, 12, 14}, {SideOpponent, 15, 9}, {SideOpponent, 2, 16}};
  const struct {
    int TurnMs;
    int TimeClass;
  } cases[] = {{5000, 0}, {10000, 1}, {30000, 2}};
  for (const auto& c : cases) {
    Board->NewGame();
    Place(openThree);
    timeout_turn = c.TurnMs;
    Board->FirstTurn = 0;
    int x, y;
    bool ok;
    const auto lines = ChooseCapturing(x, y, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 1u);
    const std::regex line(":-\\) AB nodes: \\d+ dpth: 1; tm: " + std::to_string(c.TimeClass) + " best: \\d+");
    EXPECT_TRUE(std::regex_match(lines[0].substr(8), line)) << lines[0];
    EXPECT_EQ(SearchDepth, 1);
    EXPECT_TRUE(IsProvenWin(Board->ReportedScore)) << Board->ReportedScore;
    EXPECT_EQ(Board->Cells[x][y].Side, 0);
  }
}

TEST_F(TurnDriverTest, AQuietPositionDeepensBeyondTheFirstIteration) {
  Place(Quiet);
  Place({{SideOwn, 9, 9}, {SideOpponent, 10, 10}, {SideOwn, 10, 9}});
  timeout_turn = 400;
  int x, y;
  bool ok;
  ChooseCapturing(x, y, ok);
  ASSERT_TRUE(ok);
  EXPECT_GT(SearchDepth, 1);
  EXPECT_EQ(Board->Cells[x][y].Side, 0);
}

TEST_F(TurnDriverTest, AMiddleScoreAfterAReportedLossKeepsTheLossAndAddsATrailingBlank) {
  // The opponent has a stone more near the centre: no side is near a win.
  Place(Quiet);
  Place({{SideOwn, 9, 9}, {SideOpponent, 10, 10}, {SideOpponent, 11, 9}});
  Board->ReportedScore = -600000000;
  Board->FirstTurn = 0;
  int x, y;
  bool ok;
  const auto lines = ChooseCapturing(x, y, ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(lines.size(), 1u);
  const std::regex line("MESSAGE -?\\d+ AB nodes: \\d+ dpth: \\d+; tm: 0 best: \\d+ ");
  EXPECT_TRUE(std::regex_match(lines[0], line)) << "'" << lines[0] << "'";
  EXPECT_EQ(Board->ReportedScore, -600000000);

  // The next middle score still compares against the loss: two more stones
  // far from the others keep the position quiet.
  Board->PlaceStone(SideOwn, 0, 19);
  Board->PlaceStone(SideOpponent, 19, 0);
  const auto again = ChooseCapturing(x, y, ok);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].back(), ' ');
  EXPECT_EQ(Board->ReportedScore, -600000000);
}

TEST_F(TurnDriverTest, AStoredForcedWinMoveIsPlayedWithoutSearchOrReport) {
  Place(Quiet);
  Board->ForcedWinMoves = {&Board->Cells[8][8], &Board->Cells[8][9]};
  Board->FirstTurn = 0;
  int x, y;
  bool ok;
  const auto lines = ChooseCapturing(x, y, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(x, 8);
  EXPECT_EQ(y, 8);
  EXPECT_TRUE(lines.empty());
  ASSERT_EQ(Board->ForcedWinMoves.size(), 1u);
  EXPECT_EQ(Board->ForcedWinMoves[0], &Board->Cells[8][9]);
}

// The early checks come in their order: an own five is played before a
// stored move of a forced win.
TEST_F(TurnDriverTest, AnOwnFiveComesBeforeAStoredMove) {
  Place({{SideOwn, 5, 5}, {SideOwn, 6, 5}, {SideOwn, 7, 5}, {SideOwn, 8, 5}, {SideOpponent, 10, 12},
         {SideOpponent, 12, 15}, {SideOpponent, 15, 10}, {SideOpponent, 3, 16}});
  Board->ForcedWinMoves = {&Board->Cells[12][3]};
  Board->FirstTurn = 0;
  int x, y;
  bool ok;
  const auto lines = ChooseCapturing(x, y, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Board->Cells[x][y].Side, 0);
  EXPECT_EQ(Board->ThreatCells[0][4][0], &Board->Cells[x][y]);
  EXPECT_EQ(lines, std::vector<std::string>{"MESSAGE Thx"});
}

// A turn recycles the table's entries of positions with no more stones than
// its own: they can no longer occur in this game.
TEST_F(TurnDriverTest, ATurnReleasesTheTableUpToItsStoneCount) {
  Place(Quiet);
  const uint64_t hash = Board->PositionHash;
  HashTable->Store(Board->StoneCount, hash, 2);
  HashTable->Store(Board->StoneCount + 2, hash ^ 1, 2);
  Board->ForcedWinMoves = {&Board->Cells[8][8]};  // answered at once, no search
  int x, y;
  bool ok;
  ChooseCapturing(x, y, ok);
  ASSERT_TRUE(ok);
  int distance;
  EXPECT_FALSE(HashTable->Lookup(Board->StoneCount, hash, distance));
  EXPECT_TRUE(HashTable->Lookup(Board->StoneCount + 2, hash ^ 1, distance));
}

// A stored line is followed while it fits the position: its next cell is
// empty and blocks any five cell the opponent has. Otherwise it is dropped
// and the turn is searched; the searched move is legal and, against a four,
// its block, with no score line (the report is silent under a four).
TEST_F(TurnDriverTest, AStoredLineIsFollowedOnlyWhileItFitsThePosition) {
  struct TCase {
    const char* Name;
    std::vector<TPlaced> Stones;
    std::vector<TPlaced> Stored;  // the sides are unused
    int X, Y;                     // the move expected, or -1
    bool Follows;                 // the stored move is played, the rest kept
  };
  const std::vector<TPlaced> four = {{SideOpponent, 4, 4}, {SideOpponent, 5, 4}, {SideOpponent, 6, 4},
                                     {SideOpponent, 7, 4}, {SideOwn, 3, 4},      {SideOwn, 12, 12},
                                     {SideOwn, 12, 13},    {SideOwn, 12, 14}};
  const TCase cases[] = {
      {"next cell taken", Quiet, {{0, 16, 16}, {0, 8, 9}}, -1, -1, false},
      {"opponent five left open", four, {{0, 12, 11}, {0, 12, 15}}, 8, 4, false},
      {"the stored move blocks the five", four, {{0, 8, 4}, {0, 12, 15}}, 8, 4, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Place(c.Stones);
    for (const TPlaced& s : c.Stored) Board->ForcedWinMoves.push_back(&Board->Cells[s.X][s.Y]);
    Board->FirstTurn = 0;
    int x, y;
    bool ok;
    const auto lines = ChooseCapturing(x, y, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Board->Cells[x][y].Side, 0);
    if (c.X >= 0) {
      EXPECT_EQ(std::make_pair(x, y), std::make_pair(c.X, c.Y));
    }
    if (c.Follows) {
      ASSERT_EQ(Board->ForcedWinMoves.size(), 1u);
      EXPECT_EQ(Board->ForcedWinMoves[0], &Board->Cells[c.Stored[1].X][c.Stored[1].Y]);
    } else {
      EXPECT_TRUE(Board->ForcedWinMoves.empty());
    }
    if (c.Follows || c.X >= 0) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("AB nodes: "), std::string::npos) << lines[0];
    }
  }
}

TEST_F(TurnDriverTest, AFullBoardHasNoMove) {
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) Board->PlaceStone(((x / 2) + y) % 2 ? SideOwn : SideOpponent, x, y);
  int x = -1, y = -1;
  bool ok = true;
  const auto lines = ChooseCapturing(x, y, ok);
  EXPECT_FALSE(ok);
  // Not even the greeting: there is no turn to play.
  EXPECT_TRUE(lines.empty());
}

// The root moves after the search, as cells, and their scores.
std::vector<std::pair<int, int>> RootCells(std::vector<int32_t>* scores = nullptr) {
  std::vector<std::pair<int, int>> cells;
  const TAB_BUF& pool = Board->NodePool;
  for (int32_t c = pool.Nodes[0].FirstChild; c != 0; c = pool.Nodes[c].NextSibling) {
    cells.push_back({NodeX(pool.Nodes[c]), NodeY(pool.Nodes[c])});
    if (scores) scores->push_back(int32_t(pool.Nodes[c].NodeScore));
  }
  return cells;
}

// Two separate open threes of the opponent: whichever is blocked, the other
// becomes an open four, so every root move is proven lost at once. The second
// iteration finds that again; the root is then widened once to every empty
// cell of the candidate box, each cell once, and searched again with its
// decided score forgotten; every move is still lost, and deepening stops.
TEST_F(TurnDriverTest, ARootWhoseMovesAreAllLostIsWidenedOnceToTheWholeBox) {
  Place({{SideOpponent, 5, 5}, {SideOpponent, 6, 5}, {SideOpponent, 7, 5}, {SideOpponent, 12, 14},
         {SideOpponent, 12, 15}, {SideOpponent, 12, 16}, {SideOwn, 15, 3}, {SideOwn, 2, 12}, {SideOwn, 17, 9}});
  timeout_turn = 2000;
  int x, y;
  bool ok;
  ChooseCapturing(x, y, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(SearchDepth, 3);
  EXPECT_EQ(Board->Cells[x][y].Side, 0);
  std::vector<int32_t> scores;
  const auto cells = RootCells(&scores);
  const std::set<std::pair<int, int>> distinct(cells.begin(), cells.end());
  EXPECT_EQ(distinct.size(), cells.size()) << "a cell listed twice";
  int xMin, yMin, xMax, yMax;
  Board->CandidateBox(xMin, yMin, xMax, yMax);
  std::set<std::pair<int, int>> box;
  for (int bx = xMin; bx <= xMax; ++bx)
    for (int by = yMin; by <= yMax; ++by)
      if (Board->Cells[bx][by].Side == 0) box.insert({bx, by});
  EXPECT_EQ(distinct, box);
  for (size_t i = 0; i < scores.size(); ++i)
    EXPECT_TRUE(IsProvenWin(scores[i])) << scores[i] << " root move " << cells[i].first << "," << cells[i].second;
}

// Two threes of the opponent, each closed at its far end, that share their
// one open-four cell (9, 10): a stone there kills both, any other defence
// lets the opponent make an open four. With a single move not lost the turn
// plays it after the second iteration, without deeper search.
TEST_F(TurnDriverTest, ASingleMoveNotLostIsPlayedAfterTheSecondIteration) {
  Place({{SideOpponent, 6, 10}, {SideOpponent, 7, 10}, {SideOpponent, 8, 10}, {SideOpponent, 10, 11},
         {SideOpponent, 11, 12}, {SideOpponent, 12, 13}, {SideOwn, 4, 10}, {SideOwn, 14, 15}, {SideOwn, 15, 3}});
  timeout_turn = 2000;
  int x, y;
  bool ok;
  ChooseCapturing(x, y, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(SearchDepth, 2);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(9, 10));
  std::vector<int32_t> scores;
  const auto cells = RootCells(&scores);
  int notLost = 0;
  for (int32_t s : scores) notLost += !IsProvenWin(s);
  EXPECT_EQ(notLost, 1);
  EXPECT_EQ(cells[0], std::make_pair(9, 10));
}

// A deeper iteration cut short by the abort limit ends the turn at once with
// the move it has reached; the turn does not go on deepening. At 200 ms per
// move the abort limit (150 ms) comes before the deepening limit (180 ms),
// so a driver that went on would run the remaining iterations to depth 21,
// each cut short at its first move, which takes next to no time once the
// limit has passed. The iteration that is aborted depends on the machine's
// speed, but it is never the last one in 150 ms. Where no iteration is
// aborted (a machine fast enough to end every iteration in time, or slow
// enough to stop after the first) there is nothing to check.
TEST_F(TurnDriverTest, AnAbortedIterationEndsTheTurn) {
  Place(Quiet);
  Place({{SideOwn, 9, 9}, {SideOpponent, 10, 10}, {SideOwn, 10, 9}});
  timeout_turn = 200;
  int x, y;
  bool ok;
  ChooseCapturing(x, y, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Board->Cells[x][y].Side, 0);
  if (!TimedOut) GTEST_SKIP() << "no iteration was aborted (depth " << SearchDepth << ")";
  EXPECT_LE(SearchDepth, MaxSearchDepth);
}

}  // namespace
