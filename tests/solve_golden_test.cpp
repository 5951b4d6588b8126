// The solver against the frozen set tests/golden/solve_set.txt (positions
// from engine self-play whose wins the independent checker of
// tests/vct_checker.h found; see solve_set_generator.cpp beside it), with a
// node budget instead of a clock so the outcome does not depend on the
// machine: the proof-number search proves every win of the set, and each
// proof tree is checked here by counting stones in rows, sharing nothing with
// the engine: every defence that matters is answered, every branch ends in a
// five. Also a VCF oracle of its own over random positions: wherever it finds
// a win by fours, the solver says so too.

#ifdef KAVRIN_SOLVE_TESTS

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "hash_table/hash_table.h"
#include "lib/random.h"
#include "proof_tree.h"
#include "solver.h"
#include "tests/board_fixture.h"
#include "tests/row_stones.h"
#include "tests/vct_checker.h"
#include "threat_pns.h"
#include "walks.h"

using namespace kavrin::solve;

namespace {


std::string Cell(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// The attacker (side code a) to move plays m; is the tree below a win
// against every defence that matters?
::testing::AssertionResult TreeHolds(TRowStones& t, const TProofMove& m, int a, int& moves) {
  const int d = 3 - a;
  if (++moves > 400000) return ::testing::AssertionFailure() << "tree too large to check";
  if (!m.Attacker || !TRowStones::On(m.X, m.Y) || t.S[m.X][m.Y])
    return ::testing::AssertionFailure() << "attacker move " << Cell(m.X, m.Y) << " is not a free cell";
  const auto defenderFives = t.FiveCells(d);
  if (!defenderFives.empty() &&
      (defenderFives.size() > 1 || defenderFives[0] != std::make_pair(m.X, m.Y)) && !t.FiveAt(m.X, m.Y, a))
    return ::testing::AssertionFailure() << "attacker move " << Cell(m.X, m.Y) << " leaves the defender a five";
  if (t.FiveAt(m.X, m.Y, a)) {
    if (!m.Next.empty()) return ::testing::AssertionFailure() << "moves after the five " << Cell(m.X, m.Y);
    return ::testing::AssertionSuccess();
  }
  t.S[m.X][m.Y] = uint8_t(a);
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  std::set<std::pair<int, int>> replies;
  for (const TProofMove& r : m.Next) replies.insert({r.X, r.Y});
  const auto fives = t.FiveCells(a);
  std::vector<std::pair<int, int>> needed;
  if (fives.size() >= 2) {
    if (m.Next.empty()) result = ::testing::AssertionFailure() << "no reply shown after " << Cell(m.X, m.Y);
  } else if (fives.size() == 1) {
    needed.push_back(fives[0]);
  } else {
    const auto winning = t.WinningCells(a);
    if (winning.empty()) {
      result = ::testing::AssertionFailure() << Cell(m.X, m.Y) << " is no threat: the defender is free";
    } else {
      for (int x = 0; x < BoardSize; ++x)
        for (int y = 0; y < BoardSize; ++y) {
          if (t.S[x][y]) continue;
          if (t.MakesFour(x, y, d)) {
            needed.push_back({x, y});
            continue;
          }
          // A defender stone makes no new winning cell of the attacker's,
          // so the ones there are the ones to stop.
          t.S[x][y] = uint8_t(d);
          bool stops = true;
          for (const auto& w : winning)
            if (t.Winning(w.first, w.second, a)) stops = false;
          t.S[x][y] = 0;
          if (stops) needed.push_back({x, y});
        }
    }
  }
  for (const auto& c : needed)
    if (result && !replies.count(c))
      result = ::testing::AssertionFailure() << "after " << Cell(m.X, m.Y) << " the defence " << Cell(c.first, c.second)
                                             << " is not answered";
  for (const TProofMove& r : m.Next) {
    if (!result) break;
    if (r.Attacker || t.S[r.X][r.Y]) {
      result = ::testing::AssertionFailure() << "reply " << Cell(r.X, r.Y) << " is not a free defender cell";
      break;
    }
    // The defender's five, if it has one, ends the game for it.
    if (t.FiveAt(r.X, r.Y, d)) {
      result = ::testing::AssertionFailure() << "the reply " << Cell(r.X, r.Y) << " is a five of the defender's";
      break;
    }
    if (r.Next.size() != 1) {
      result = ::testing::AssertionFailure() << "the reply " << Cell(r.X, r.Y) << " has no single answer";
      break;
    }
    t.S[r.X][r.Y] = uint8_t(d);
    result = TreeHolds(t, r.Next[0], a, moves);
    t.S[r.X][r.Y] = 0;
  }
  t.S[m.X][m.Y] = 0;
  return result;
}

// ---- The frozen set ----

struct TSetPosition {
  int CheckerMoves = -1;  // -1: none
  std::vector<std::array<int, 3>> Stones;
};

std::vector<TSetPosition> ReadSet() {
  std::vector<TSetPosition> set;
  std::ifstream in(std::string(KAVRIN_SOURCE_DIR) + "/tests/golden/solve_set.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind, word;
    words >> kind;
    TSetPosition p;
    if (kind == "win") words >> p.CheckerMoves;
    while (words >> word) {
      std::array<int, 3> s{};
      if (std::sscanf(word.c_str(), "%d,%d,%d", &s[0], &s[1], &s[2]) == 3) p.Stones.push_back(s);
    }
    set.push_back(p);
  }
  return set;
}

// The proof-number search's table is indexed by the position keys, which the
// engine draws at start-up from the clock, so which positions a proof visits
// depends on them (with buckets of two entries, one draw in about fifty made
// one position of the set take more than the node budget below). These tests
// draw the keys from a fixed seed, so that every run searches the same trees
// and a failure can be seen again.
void StartWithFixedKeys() {
  EnsureEngineStartup();
  static const bool drawn = [] {
    SeedRandom(20270102);
    DrawZobristKeys();
    return true;
  }();
  (void)drawn;
}

void PlaceSetPosition(const TSetPosition& p) {
  Board->NewGame();
  for (const auto& s : p.Stones) Board->PlaceStone(s[2], s[0], s[1]);
}

// Positions of the proof-number search per position: far more than the set
// needs (the most any position of the whole set took was 1.3 million), so a
// slower machine changes nothing.
constexpr int64_t PnsNodeBudget = 4000000;
#ifdef NDEBUG
constexpr bool Checked = false;
#else
// Builds with assertions recount the whole board after every move: the
// proof-number search runs hundreds of times slower there.
constexpr bool Checked = true;
#endif
// Builds many times slower take the set's short wins only (a few thousand
// positions of search each).
constexpr bool SlowBuild = SanitizedBuild || Checked;
constexpr int SlowBuildMoves = 3;
// Every this many positions of the set, so the test takes seconds; the
// benchmark runs the whole set.
constexpr size_t SetStep = SlowBuild ? 12 : 3;

TEST(SolverGoldenSet, TheProofNumberSearchProvesEveryWinOfTheSetWithATreeThatHolds) {
  StartWithFixedKeys();
  const std::vector<TSetPosition> set = ReadSet();
  ASSERT_GE(set.size(), 500u) << "the frozen set is missing";
  int wins = 0, proven = 0, disproven = 0, none = 0;
  int64_t most = 0;
  for (size_t i = 0; i < set.size(); i += SetStep) {
    const TSetPosition& p = set[i];
    if (SlowBuild && (p.CheckerMoves < 0 || p.CheckerMoves > SlowBuildMoves)) continue;
    PlaceSetPosition(p);
    TThreatPns pns(*Board, SideOwn, 1 << 20);
    // A position without a win within the checker's bound gets a smaller
    // budget: proving or disproving it is not asked, only that a proof it
    // finds holds.
    const TThreatPns::TResult r = pns.Search(1e300, p.CheckerMoves < 0 ? PnsNodeBudget / 40 : PnsNodeBudget);
    if (p.CheckerMoves < 0) {
      ++none;
      // No win within the checker's bound: a proof would be of a longer win,
      // which the tree check below must then accept.
      if (r == TThreatPns::Disproven) ++disproven;
      if (r != TThreatPns::Proven) continue;
    } else {
      ++wins;
      EXPECT_EQ(r, TThreatPns::Proven) << "set position " << i << " (checker moves " << p.CheckerMoves << ", "
                                       << pns.Nodes() << " positions)\n"
                                       << BoardPicture();
      if (r != TThreatPns::Proven) continue;
    }
    ++proven;
    most = std::max(most, pns.Nodes());
    TProofMove top;
    ASSERT_TRUE(pns.Tree(top, 1e300)) << "set position " << i;
    TRowStones rows = RowStonesOfBoard();
    int moves = 0;
    EXPECT_TRUE(TreeHolds(rows, top, SideOwn, moves)) << "set position " << i << "\n" << BoardPicture();
    // The search leaves the board as it found it.
    EXPECT_TRUE(Board->VerifyIncremental()) << Board->VerifyFailure();
  }
  std::printf("[          ] %d wins, %d positions without a win within the bound (%d disproven); %d proven, at most "
              "%lld positions\n",
              wins, none, disproven, proven, static_cast<long long>(most));
}

// The same set through the whole solver, with the lines it reports checked
// move by move: every attacker move of the line is the one of the tree, and
// a win is never reported as none when the set has one. Timed stages get a
// budget far beyond what the set needs.
TEST(SolverGoldenSet, TheSolverReportsEveryWinOfTheSet) {
  StartWithFixedKeys();
  const std::vector<TSetPosition> set = ReadSet();
  int checked = 0;
  for (size_t i = 1; i < set.size(); i += SetStep * 4) {
    const TSetPosition& p = set[i];
    if (p.CheckerMoves < 0 || (SlowBuild && p.CheckerMoves > SlowBuildMoves)) continue;
    TSolvePosition position;
    for (const auto& s : p.Stones) position.Stones.push_back({s[0], s[1], s[2]});
    const TSideSolution s = SolveSide(position, SideOwn, 20000);
    ++checked;
    EXPECT_TRUE(s.Kind == TWinKind::Fours || s.Kind == TWinKind::Threes) << "set position " << i << ": " << s.Text();
    if (!s.Tree) continue;
    TRowStones rows = RowStonesOfBoard();
    int moves = 0;
    EXPECT_TRUE(TreeHolds(rows, *s.Tree, SideOwn, moves)) << "set position " << i;
    EXPECT_EQ(s.Length, ProofLength(*s.Tree));
  }
  EXPECT_GT(checked, SlowBuild ? 3 : 10);
}

// ---- A VCF oracle of its own ----

// Does side a, to move, win by continuous fours within `moves` fours?
bool OracleVcf(TRowStones& t, int a, int moves) {
  const int d = 3 - a;
  if (!t.FiveCells(a).empty()) return true;
  const auto defenderFives = t.FiveCells(d);
  if (defenderFives.size() >= 2 || moves <= 0) return false;
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      if (t.S[x][y] || !t.MakesFour(x, y, a)) continue;
      if (!defenderFives.empty() && defenderFives[0] != std::make_pair(x, y)) continue;
      t.S[x][y] = uint8_t(a);
      const auto fives = t.FiveCells(a);
      bool win = fives.size() >= 2 && t.FiveCells(d).empty();
      if (!win && fives.size() == 1) {
        t.S[fives[0].first][fives[0].second] = uint8_t(d);
        win = OracleVcf(t, a, moves - 1);
        t.S[fives[0].first][fives[0].second] = 0;
      }
      t.S[x][y] = 0;
      if (win) return true;
    }
  return false;
}

TEST(SolverGoldenSet, WhereAnOracleFindsAWinByFoursTheVerdictIsNeverNone) {
  StartWithFixedKeys();
  std::mt19937 rng(4242);
  int found = 0;
  const int runs = SlowBuild ? 60 : 300;
  for (int i = 0; i < runs; ++i) {
    Board->NewGame();
    PlayRandomMoves(12 + int(rng() % 30), rng);
    TRowStones rows = RowStonesOfBoard();
    bool five = false;
    for (int s = 1; s <= 2; ++s)
      for (int x = 0; x < BoardSize && !five; ++x)
        for (int y = 0; y < BoardSize && !five; ++y)
          if (rows.S[x][y] == s) {
            rows.S[x][y] = 0;
            five = rows.FiveAt(x, y, s);
            rows.S[x][y] = uint8_t(s);
          }
    if (five) continue;
    TSolvePosition position;
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y)
        if (rows.S[x][y]) position.Stones.push_back({x, y, rows.S[x][y]});
    // Small wins by fours are found by the oracle in moments; longer ones
    // are left to the whole-set tests.
    if (!OracleVcf(rows, SideOwn, SlowBuild ? 6 : 12)) continue;
    ++found;
    const TSideSolution s = SolveSide(position, SideOwn, 5000);
    EXPECT_NE(s.Kind, TWinKind::None) << "random position " << i << ": " << s.Text() << "\n" << BoardPicture();
    if (s.Tree) {
      TRowStones after = RowStonesOfBoard();
      int moves = 0;
      EXPECT_TRUE(TreeHolds(after, *s.Tree, SideOwn, moves)) << "random position " << i << "\n" << BoardPicture();
    }
  }
  std::printf("[          ] %d positions with a win by fours\n", found);
  EXPECT_GT(found, SlowBuild ? 2 : 10);
}

// A win that starts quietly: no threat stage proves it from the position,
// the engine's turn search announces it, and a threat stage proves the rest
// after its first moves. Set position 29 (no win by threats within the
// checker's bound) is one; the engine needs about a quarter of a second for
// it here, the budget gives it many times that.
TEST(SolverGoldenSet, AWinThatStartsQuietlyComesFromTheEnginesSearch) {
  // The engine's turn search is timed; with the recount after every move it
  // does not reach the win's depth in any budget a test can wait for.
  if (Checked) GTEST_SKIP() << "the engine's turn search is timed, and hundreds of times slower here";
  StartWithFixedKeys();
  const std::vector<TSetPosition> set = ReadSet();
  ASSERT_GT(set.size(), 29u);
  const TSetPosition& p = set[29];
  ASSERT_LT(p.CheckerMoves, 0);
  TSolvePosition position;
  for (const auto& st : p.Stones) position.Stones.push_back({st[0], st[1], st[2]});
  const TSideSolution s = SolveSide(position, SideOwn, SlowBuild ? 60000 : 6000);
  ASSERT_EQ(s.Kind, TWinKind::Engine) << s.Text();
  EXPECT_EQ(s.Stage, "engine");
  EXPECT_EQ(s.Text(), "win by the engine's search in " + std::to_string(s.Length));
  ASSERT_FALSE(s.Line.empty());
  ASSERT_TRUE(s.Line[0].Proved.has_value());
  EXPECT_FALSE(*s.Line[0].Proved) << "no threat stage proves the quiet first move";
  EXPECT_EQ(s.Line[0].Threat, "quiet");
  // From the first proved attacker move on, the line is a proof's: checked
  // from the position it starts in.
  size_t k = 0;
  while (k < s.Line.size() && !(s.Line[k].Attacker && s.Line[k].Proved.value_or(false))) ++k;
  ASSERT_LT(k, s.Line.size()) << "a threat stage proves the rest";
  EXPECT_EQ(s.Line.back().Threat, "five");
  TRowStones rows = RowStonesOfBoard();
  const TProofMove* m = &*s.Tree;
  for (size_t i = 0; i < k; ++i) {
    rows.S[m->X][m->Y] = uint8_t(m->Attacker ? SideOwn : SideOpponent);
    ASSERT_EQ(m->Next.size(), 1u);
    m = &m->Next[0];
  }
  int moves = 0;
  EXPECT_TRUE(TreeHolds(rows, *m, SideOwn, moves));
}

// The walk of a threat tree does not go on from an attacker move that leaves
// the defender a five cell, even one that makes two five cells of its own:
// the defender would win first.
TEST(SolverGoldenSet, TheWalkStopsAtAMoveThatLeavesTheDefenderAFive) {
  StartWithFixedKeys();
  // The defender (O) has a four with its five cell at (6,2); the attacker
  // (X) an open three in row 10, whose open four at (9,10) gives it two five
  // cells but leaves (6,2) open.
  const std::vector<std::string> picture = {"", "", ".XOOOO..............", "", "", "", "", "", "", "",
                                            "..........XXX......."};
  Board->NewGame();
  PlacePicture(picture);
  int32_t node = 0;
  Board->TssPool.NodeCount = 0;
  ASSERT_TRUE(Board->AddThreatNode(Board->TssPool, 9, 10, 0, 0, 0, node));
  TProofMove top;
  const bool walked = WalkThreatNode(*Board, SideOwn, node, top);
  EXPECT_FALSE(walked) << "the walk went on past the defender's five cell";
  if (walked) {
    TRowStones rows = RowStonesOfBoard();
    int moves = 0;
    EXPECT_FALSE(TreeHolds(rows, top, SideOwn, moves)) << "the referee agrees the tree is no win";
  }
  EXPECT_TRUE(Board->VerifyIncremental()) << Board->VerifyFailure();
  // The same open four with the defender's four blocked is walked.
  Board->NewGame();
  PlacePicture({"", "", ".XOOOOX.............", "", "", "", "", "", "", "", "..........XXX......."});
  Board->TssPool.NodeCount = 0;
  ASSERT_TRUE(Board->AddThreatNode(Board->TssPool, 9, 10, 0, 0, 0, node));
  ASSERT_TRUE(WalkThreatNode(*Board, SideOwn, node, top));
  TRowStones rows = RowStonesOfBoard();
  int moves = 0;
  EXPECT_TRUE(TreeHolds(rows, top, SideOwn, moves));
}

// The four-only search that wins by joining two four sequences names no
// first move when it records nothing, as inside a solve: the solver takes
// the move from the top of the winning chain and reports the win by fours.
TEST(SolverGoldenSet, AWinByJoinedFoursIsReportedAsAWinByFours) {
  StartWithFixedKeys();
  std::mt19937 rng(99);
  int joined = 0;
  // The seeded draws hold joined wins at 421 and 733 among the first 800.
  const int runs = SlowBuild ? 800 : 4000;
  for (int i = 0; i < runs; ++i) {
    Board->NewGame();
    PlayRandomMoves(16 + int(rng() % 40), rng);
    TRowStones rows = RowStonesOfBoard();
    if (!rows.FiveCells(SideOwn).empty() || !rows.FiveCells(SideOpponent).empty()) continue;
    int x = -1, y = -1, rootCount = 0, depth = 0;
    int32_t winNode = 0;
    CellMask found, replies;
    Board->TssPool.NodeCount = 0;
    const bool win = Board->FindFourWin(nullptr, SideOwn, x, y, found, replies, Board->TssPool, Board->TssRoots,
                                        rootCount, false, winNode, depth);
    if (!win || OnBoard(x, y)) continue;
    bool five = false;
    for (int s = 1; s <= 2 && !five; ++s)
      for (int cx = 0; cx < BoardSize && !five; ++cx)
        for (int cy = 0; cy < BoardSize && !five; ++cy)
          if (rows.S[cx][cy] == s) {
            rows.S[cx][cy] = 0;
            five = rows.FiveAt(cx, cy, s);
            rows.S[cx][cy] = uint8_t(s);
          }
    if (five) continue;
    ++joined;
    TSolvePosition position;
    for (int cx = 0; cx < BoardSize; ++cx)
      for (int cy = 0; cy < BoardSize; ++cy)
        if (rows.S[cx][cy]) position.Stones.push_back({cx, cy, rows.S[cx][cy]});
    const TSideSolution s = SolveSide(position, SideOwn, 3000);
    EXPECT_EQ(s.Kind, TWinKind::Fours) << "random position " << i << ": " << s.Text() << "\n" << BoardPicture();
    if (s.Tree) {
      TRowStones after = RowStonesOfBoard();
      int moves = 0;
      EXPECT_TRUE(TreeHolds(after, *s.Tree, SideOwn, moves)) << "random position " << i;
    }
  }
  std::printf("[          ] %d wins by joined fours\n", joined);
  EXPECT_GT(joined, 0);
}

// ---- Three kinds of win the stages must join up ----
//
// tests/golden/solve_classes.txt (made by solve_classes_generator.cpp beside
// it): wins by fours found only by joining separate four sequences, wins by
// fours in which a block of the defender's makes a four that the attacker
// blocks with a four, and wins that start with the forced block of the other
// side's four, a block that is no four but makes a three. For each: the
// independent checker confirms the win, the position is of its kind (read
// from stones counted in rows), the solver reports the win of the frozen
// kind, and its tree, its line and its SGF tree hold against every defence.

struct TClassPosition {
  std::string Class, Kind;
  std::vector<std::array<int, 3>> Stones;
};

std::vector<TClassPosition> ReadClasses() {
  std::vector<TClassPosition> set;
  std::ifstream in(std::string(KAVRIN_SOURCE_DIR) + "/tests/golden/solve_classes.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    TClassPosition p;
    std::string word;
    words >> p.Class >> p.Kind;
    while (words >> word) {
      std::array<int, 3> s{};
      if (std::sscanf(word.c_str(), "%d,%d,%d", &s[0], &s[1], &s[2]) == 3) p.Stones.push_back(s);
    }
    set.push_back(p);
  }
  return set;
}

// A defender move of the tree after which the defender has a five cell,
// answered by the attacker's block of it, after which the attacker has a
// five cell and the defender none.
bool HasDefenderFourMetByAFour(TRowStones& t, const TProofMove& m, int a) {
  const int d = 3 - a;
  t.S[m.X][m.Y] = uint8_t(m.Attacker ? a : d);
  bool found = false;
  if (!m.Attacker && t.FiveCells(d).size() == 1 && m.Next.size() == 1) {
    const TProofMove& block = m.Next[0];
    if (t.FiveAt(block.X, block.Y, d)) {
      t.S[block.X][block.Y] = uint8_t(a);
      found = !t.FiveCells(a).empty() && t.FiveCells(d).empty();
      t.S[block.X][block.Y] = 0;
    }
  }
  for (size_t i = 0; i < m.Next.size() && !found; ++i) found = HasDefenderFourMetByAFour(t, m.Next[i], a);
  t.S[m.X][m.Y] = 0;
  return found;
}

// The line a report gives follows its tree: each attacker move is the
// tree's, its listed defences and counter-fours are the tree's replies
// there, the line's reply is one of them and the line goes on below it, and
// it ends with the tree's five.
::testing::AssertionResult LineFollowsTree(const std::vector<TLineMove>& line, const TProofMove& top) {
  const TProofMove* m = &top;
  for (size_t i = 0; i < line.size(); i += 2) {
    if (!m || !m->Attacker || !line[i].Attacker || line[i].X != m->X || line[i].Y != m->Y)
      return ::testing::AssertionFailure() << "line move " << i << " " << Cell(line[i].X, line[i].Y)
                                           << " is not the tree's";
    std::set<std::pair<int, int>> listed, tree;
    for (const TLineCell& c : line[i].Defences) listed.insert({c.X, c.Y});
    for (const TLineCell& c : line[i].CounterFours) listed.insert({c.X, c.Y});
    for (const TProofMove& r : m->Next) tree.insert({r.X, r.Y});
    if (listed != tree) return ::testing::AssertionFailure() << "the defences listed at line move " << i
                                                             << " are not the tree's replies";
    if (i + 1 == line.size()) {
      if (!m->Next.empty()) return ::testing::AssertionFailure() << "the line ends before the tree does";
      return ::testing::AssertionSuccess();
    }
    const TProofMove* reply = nullptr;
    for (const TProofMove& r : m->Next)
      if (r.X == line[i + 1].X && r.Y == line[i + 1].Y) reply = &r;
    if (!reply || line[i + 1].Attacker || reply->Next.size() != 1)
      return ::testing::AssertionFailure() << "line move " << i + 1 << " is no reply of the tree";
    m = &reply->Next[0];
  }
  return ::testing::AssertionFailure() << "the line ends before the tree does";
}

// An SGF game tree read back: the set-up stones of each colour, and the
// moves as a tree (the colour to move first as the attacker).
struct TSgfTree {
  std::set<std::pair<int, int>> Black, White;
  std::string ToMove;
  std::vector<TProofMove> Top;
};

class TSgfTreeReader {
 public:
  explicit TSgfTreeReader(const std::string& text) : T(text) {}

  bool Read(TSgfTree& out) {
    Out = &out;
    std::vector<TProofMove> top;
    if (!GameTree(top) || top.size() != 1) return false;
    // The root node holds the set-up stones; the moves hang below it.
    out.Top = std::move(top[0].Next);
    return true;
  }

 private:
  void Skip() {
    while (At < T.size() && std::isspace(static_cast<unsigned char>(T[At]))) ++At;
  }
  // One node's properties; true with a move when it has one.
  bool Node(TProofMove& move, bool& hasMove) {
    hasMove = false;
    for (;;) {
      Skip();
      std::string id;
      while (At < T.size() && std::isupper(static_cast<unsigned char>(T[At]))) id += T[At++];
      if (id.empty()) return true;
      for (Skip(); At < T.size() && T[At] == '['; Skip()) {
        std::string value;
        for (++At; At < T.size() && T[At] != ']'; ++At) {
          if (T[At] == '\\') ++At;
          if (At < T.size()) value += T[At];
        }
        if (At++ >= T.size()) return false;
        const bool point = value.size() == 2;
        const std::pair<int, int> cell{value[0] - 'a', point ? value[1] - 'a' : 0};
        if (id == "AB" && point) Out->Black.insert(cell);
        if (id == "AW" && point) Out->White.insert(cell);
        if (id == "PL") Out->ToMove = value;
        if ((id == "B" || id == "W") && point) {
          hasMove = true;
          move.X = cell.first;
          move.Y = cell.second;
          move.Attacker = id == Out->ToMove;
        }
      }
    }
  }
  // "(" nodes variations ")": the first node, with the rest below it.
  bool GameTree(std::vector<TProofMove>& into) {
    Skip();
    if (At >= T.size() || T[At] != '(') return false;
    ++At;
    std::vector<TProofMove> chain;
    for (Skip(); At < T.size() && T[At] == ';'; Skip()) {
      ++At;
      TProofMove m;
      bool hasMove;
      if (!Node(m, hasMove)) return false;
      chain.push_back(std::move(m));
    }
    if (chain.empty()) return false;
    std::vector<TProofMove> variations;
    for (Skip(); At < T.size() && T[At] == '('; Skip())
      if (!GameTree(variations)) return false;
    if (At >= T.size() || T[At] != ')') return false;
    ++At;
    chain.back().Next = std::move(variations);
    for (size_t i = chain.size() - 1; i-- > 0;) chain[i].Next.push_back(std::move(chain[i + 1]));
    into.push_back(std::move(chain[0]));
    return true;
  }

  const std::string& T;
  size_t At = 0;
  TSgfTree* Out = nullptr;
};

// The whole solver's budget per position: far beyond what these wins take
// (the stages that find them are untimed or stop at the proof), so a slower
// machine changes nothing.
constexpr double ClassSolveMs = SlowBuild ? 60000 : 10000;

TEST(SolverClasses, EveryPositionIsAWinOfItsKindThatTheSolverProvesWithATreeLineAndSgfThatHold) {
  StartWithFixedKeys();
  const std::vector<TClassPosition> set = ReadClasses();
  std::map<std::string, int> perClass;
  for (const TClassPosition& p : set) ++perClass[p.Class];
  for (const char* c : {"joined", "counterfour", "block"})
    EXPECT_GE(perClass[c], 2) << "class " << c << " has fewer than two positions";
  EXPECT_EQ(perClass.size(), 3u) << "a class the test does not know";
  for (size_t i = 0; i < set.size(); ++i) {
    const TClassPosition& p = set[i];
    const std::string where = p.Class + " position " + std::to_string(i);
    SCOPED_TRACE(where);
    TSetPosition stones;
    stones.Stones = p.Stones;
    PlaceSetPosition(stones);
    // The frozen position is a win: the independent checker says so.
    {
      TVctChecker checker(*Board);
      EXPECT_EQ(checker.Check(SideOwn, 7, 2000000), TVctChecker::Win) << BoardPicture();
    }
    TRowStones rows = RowStonesOfBoard();
    ASSERT_TRUE(rows.FiveCells(SideOwn).empty()) << "the win is no single five";
    // The position is of its kind.
    std::pair<int, int> block{-1, -1};
    if (p.Class == "joined") {
      int x = -1, y = -1, rootCount = 0, depth = 0;
      int32_t winNode = 0;
      CellMask found, replies;
      Board->TssPool.NodeCount = 0;
      EXPECT_TRUE(Board->FindFourWin(nullptr, SideOwn, x, y, found, replies, Board->TssPool, Board->TssRoots, rootCount,
                                     false, winNode, depth));
      EXPECT_FALSE(OnBoard(x, y)) << "the four-only search names a first move: no joined win";
      EXPECT_TRUE(rows.FiveCells(SideOpponent).empty());
    } else if (p.Class == "block") {
      const auto fives = rows.FiveCells(SideOpponent);
      ASSERT_EQ(fives.size(), 1u) << "the other side has one four to block";
      block = fives[0];
      rows.S[block.first][block.second] = SideOwn;
      EXPECT_TRUE(rows.FiveCells(SideOwn).empty()) << "the block is a four";
      EXPECT_FALSE(rows.WinningCells(SideOwn).empty()) << "the block makes no three";
      rows.S[block.first][block.second] = 0;
    } else {
      EXPECT_TRUE(rows.FiveCells(SideOpponent).empty());
    }
    TSolvePosition position;
    for (const auto& s : p.Stones) position.Stones.push_back({s[0], s[1], s[2]});
    const TSideSolution s = SolveSide(position, SideOwn, ClassSolveMs);
    EXPECT_EQ(s.Kind, p.Kind == "fours" ? TWinKind::Fours : TWinKind::Threes) << s.Text() << "\n" << BoardPicture();
    ASSERT_TRUE(s.Tree) << s.Text() << "\n" << BoardPicture();
    // SolveSide leaves the position on the board.
    TRowStones tree = RowStonesOfBoard();
    int moves = 0;
    EXPECT_TRUE(TreeHolds(tree, *s.Tree, SideOwn, moves)) << BoardPicture();
    EXPECT_EQ(s.Length, ProofLength(*s.Tree));
    EXPECT_TRUE(LineFollowsTree(s.Line, *s.Tree));
    if (p.Class == "block") {
      EXPECT_EQ(std::make_pair(s.Tree->X, s.Tree->Y), block) << "the win does not start with the block";
    }
    if (p.Class == "counterfour") {
      EXPECT_TRUE(HasDefenderFourMetByAFour(tree, *s.Tree, SideOwn)) << "no defender four met by a four";
    }
    // The SGF tree, read back, is the same position and a tree that holds.
    const std::string sgf = ProofSgf(position, s);
    TSgfTree read;
    ASSERT_TRUE(TSgfTreeReader(sgf).Read(read)) << sgf;
    std::set<std::pair<int, int>> own, other;
    for (const auto& st : p.Stones) (st[2] == SideOwn ? own : other).insert({st[0], st[1]});
    EXPECT_EQ(read.Black, own) << "the attacker plays black";
    EXPECT_EQ(read.White, other);
    ASSERT_EQ(read.Top.size(), 1u) << sgf;
    moves = 0;
    EXPECT_TRUE(TreeHolds(tree, read.Top[0], SideOwn, moves)) << sgf;
    EXPECT_EQ(ProofSize(read.Top[0]), ProofSize(*s.Tree)) << sgf;
  }
}

// The proof-number search alone, under a node budget (no clock decides):
// it proves each win of the threes and fours kinds, and its tree holds.
TEST(SolverClasses, TheProofNumberSearchProvesEachWinWithinANodeBudget) {
  StartWithFixedKeys();
  const std::vector<TClassPosition> set = ReadClasses();
  int proven = 0;
  int64_t most = 0;
  for (size_t i = 0; i < set.size(); ++i) {
    const TClassPosition& p = set[i];
    SCOPED_TRACE(p.Class + " position " + std::to_string(i));
    TSetPosition stones;
    stones.Stones = p.Stones;
    PlaceSetPosition(stones);
    TThreatPns pns(*Board, SideOwn, 1 << 18);
    const TThreatPns::TResult r = pns.Search(1e300, SlowBuild ? PnsNodeBudget / 20 : PnsNodeBudget);
    // Every win of the set is a win of the threat game too.
    EXPECT_EQ(r, TThreatPns::Proven) << pns.Nodes() << " positions\n" << BoardPicture();
    if (r != TThreatPns::Proven) continue;
    ++proven;
    most = std::max(most, pns.Nodes());
    TProofMove top;
    ASSERT_TRUE(pns.Tree(top, 1e300));
    TRowStones rows = RowStonesOfBoard();
    int moves = 0;
    EXPECT_TRUE(TreeHolds(rows, top, SideOwn, moves)) << BoardPicture();
    if (p.Class == "block") {
      EXPECT_TRUE(rows.FiveAt(top.X, top.Y, SideOpponent)) << "the proof starts with the block";
    }
  }
  EXPECT_EQ(proven, int(set.size()));
  std::printf("[          ] %d of %d proven, at most %lld positions\n", proven, int(set.size()),
              static_cast<long long>(most));
}

}  // namespace

#endif  // KAVRIN_SOLVE_TESTS
