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
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "proof_tree.h"
#include "solver.h"
#include "tests/board_fixture.h"
#include "threat_pns.h"
#include "walks.h"

using namespace kavrin::solve;

namespace {

// ---- Stones counted in rows ----

struct TRows {
  uint8_t S[BoardSize][BoardSize] = {};

  static bool On(int x, int y) { return x >= 0 && x < BoardSize && y >= 0 && y < BoardSize; }
  bool FiveAt(int x, int y, int s) const {
    static const int Steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    if (S[x][y]) return false;
    for (const auto& d : Steps) {
      int run = 1;
      for (int sign : {-1, 1})
        for (int k = 1; On(x + sign * k * d[0], y + sign * k * d[1]) && S[x + sign * k * d[0]][y + sign * k * d[1]] == s;
             ++k)
          ++run;
      if (run >= 5) return true;
    }
    return false;
  }
  std::vector<std::pair<int, int>> Fives(int s) const {
    std::vector<std::pair<int, int>> out;
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y)
        if (FiveAt(x, y, s)) out.push_back({x, y});
    return out;
  }
  // Five cells of s on the lines through (x, y) within four cells: where
  // new ones appear when a stone of s goes there. Counts up to cap.
  int FiveCellsNear(int x, int y, int s, int cap) const {
    static const int Steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    int n = 0;
    for (const auto& d : Steps)
      for (int k = -4; k <= 4; ++k) {
        const int cx = x + k * d[0], cy = y + k * d[1];
        if (k && On(cx, cy) && FiveAt(cx, cy, s) && ++n >= cap) return n;
      }
    return n;
  }
  // A cell where a stone of s, which has no five cell, leaves it two or more.
  bool Winning(int x, int y, int s) {
    if (S[x][y]) return false;
    S[x][y] = uint8_t(s);
    const bool win = FiveCellsNear(x, y, s, 2) >= 2;
    S[x][y] = 0;
    return win;
  }
  std::vector<std::pair<int, int>> WinningCells(int s) {
    std::vector<std::pair<int, int>> out;
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y)
        if (Winning(x, y, s)) out.push_back({x, y});
    return out;
  }
  // A stone of s on (x, y) makes a five cell for s (new ones lie on its lines).
  bool MakesFour(int x, int y, int s) {
    if (S[x][y]) return false;
    S[x][y] = uint8_t(s);
    const bool four = FiveCellsNear(x, y, s, 1) >= 1;
    S[x][y] = 0;
    return four;
  }
};

TRows RowsOfBoard() {
  TRows t;
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) t.S[x][y] = Board->Cells[x][y].Side;
  return t;
}

std::string Cell(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// The attacker (side code a) to move plays m; is the tree below a win
// against every defence that matters?
::testing::AssertionResult TreeHolds(TRows& t, const TProofMove& m, int a, int& moves) {
  const int d = 3 - a;
  if (++moves > 400000) return ::testing::AssertionFailure() << "tree too large to check";
  if (!m.Attacker || !TRows::On(m.X, m.Y) || t.S[m.X][m.Y])
    return ::testing::AssertionFailure() << "attacker move " << Cell(m.X, m.Y) << " is not a free cell";
  const auto defenderFives = t.Fives(d);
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
  const auto fives = t.Fives(a);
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
  EnsureEngineStartup();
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
    TRows rows = RowsOfBoard();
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
  EnsureEngineStartup();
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
    TRows rows = RowsOfBoard();
    int moves = 0;
    EXPECT_TRUE(TreeHolds(rows, *s.Tree, SideOwn, moves)) << "set position " << i;
    EXPECT_EQ(s.Length, ProofLength(*s.Tree));
  }
  EXPECT_GT(checked, SlowBuild ? 3 : 10);
}

// ---- A VCF oracle of its own ----

// Does side a, to move, win by continuous fours within `moves` fours?
bool OracleVcf(TRows& t, int a, int moves) {
  const int d = 3 - a;
  if (!t.Fives(a).empty()) return true;
  const auto defenderFives = t.Fives(d);
  if (defenderFives.size() >= 2 || moves <= 0) return false;
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      if (t.S[x][y] || !t.MakesFour(x, y, a)) continue;
      if (!defenderFives.empty() && defenderFives[0] != std::make_pair(x, y)) continue;
      t.S[x][y] = uint8_t(a);
      const auto fives = t.Fives(a);
      bool win = fives.size() >= 2 && t.Fives(d).empty();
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
  EnsureEngineStartup();
  std::mt19937 rng(4242);
  int found = 0;
  const int runs = SlowBuild ? 60 : 300;
  for (int i = 0; i < runs; ++i) {
    Board->NewGame();
    PlayRandomMoves(12 + int(rng() % 30), rng);
    TRows rows = RowsOfBoard();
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
      TRows after = RowsOfBoard();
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
  EnsureEngineStartup();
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
  TRows rows = RowsOfBoard();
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
  EnsureEngineStartup();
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
    TRows rows = RowsOfBoard();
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
  TRows rows = RowsOfBoard();
  int moves = 0;
  EXPECT_TRUE(TreeHolds(rows, top, SideOwn, moves));
}

// The four-only search that wins by joining two four sequences names no
// first move when it records nothing, as inside a solve: the solver takes
// the move from the top of the winning chain and reports the win by fours.
TEST(SolverGoldenSet, AWinByJoinedFoursIsReportedAsAWinByFours) {
  EnsureEngineStartup();
  std::mt19937 rng(99);
  int joined = 0;
  // The seeded draws hold joined wins at 421 and 733 among the first 800.
  const int runs = SlowBuild ? 800 : 4000;
  for (int i = 0; i < runs; ++i) {
    Board->NewGame();
    PlayRandomMoves(16 + int(rng() % 40), rng);
    TRows rows = RowsOfBoard();
    if (!rows.Fives(SideOwn).empty() || !rows.Fives(SideOpponent).empty()) continue;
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
      TRows after = RowsOfBoard();
      int moves = 0;
      EXPECT_TRUE(TreeHolds(after, *s.Tree, SideOwn, moves)) << "random position " << i;
    }
  }
  std::printf("[          ] %d wins by joined fours\n", joined);
  EXPECT_GT(joined, 0);
}

}  // namespace

#endif  // KAVRIN_SOLVE_TESTS
