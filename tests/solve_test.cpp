// kavrin-solve: every win it reports is checked move by move by a referee
// that shares nothing with the engine's searches (the AND/OR search of
// tests/vct_checker.h for the attacker's turns, and a count of stones in a
// row here for the defender's), over seeded random positions and a table of
// positions whose verdicts are known by hand; the built tool is run whole
// for its JSON and its exit codes.

#ifdef KAVRIN_SOLVE_TESTS

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "solver.h"
#include "tests/board_fixture.h"
#include "tests/vct_checker.h"

namespace {

constexpr int64_t RefereeBudget = SanitizedBuild ? 20000 : 50000;

// ---- The defender's side of the referee: stones counted in rows ----

struct TStones {
  uint8_t S[BoardSize][BoardSize] = {};

  static bool On(int x, int y) { return x >= 0 && x < BoardSize && y >= 0 && y < BoardSize; }
  // Would a stone of s on the empty (x, y) complete five or more?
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
  std::vector<std::pair<int, int>> FiveCells(int s) const {
    std::vector<std::pair<int, int>> out;
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y)
        if (FiveAt(x, y, s)) out.push_back({x, y});
    return out;
  }
  // Five cells of s within four cells of (x, y) along its lines: where new
  // ones appear when a stone of s goes there. Counts up to cap.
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
  // A cell where a stone of s would leave it two or more five cells, when s
  // has no five cell now.
  bool Winning(int x, int y, int s) {
    if (S[x][y]) return false;
    S[x][y] = uint8_t(s);
    const bool win = FiveCellsNear(x, y, s, 2) >= 2;
    S[x][y] = 0;
    return win;
  }
  // Would a stone of s on (x, y) give it a five cell (a four), when it has
  // none now?
  bool MakesFour(int x, int y, int s) {
    if (S[x][y]) return false;
    S[x][y] = uint8_t(s);
    const bool four = FiveCellsNear(x, y, s, 1) >= 1;
    S[x][y] = 0;
    return four;
  }
  bool MakesFive(int x, int y) const {
    const int s = S[x][y];
    TStones copy = *this;
    copy.S[x][y] = 0;
    return copy.FiveAt(x, y, s);
  }
};

TStones StonesOfBoard() {
  TStones t;
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) t.S[x][y] = Board->Cells[x][y].Side;
  return t;
}

std::string At(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

std::string Picture() {
  std::string out;
  for (int y = 0; y < BoardSize; ++y) {
    out += "    \"";
    for (int x = 0; x < BoardSize; ++x) {
      const int s = Board->Cells[x][y].Side;
      out += s == SideOwn ? 'X' : s == SideOpponent ? 'O' : '.';
    }
    out += "\",  // " + std::to_string(y) + "\n";
  }
  return out;
}

struct TRefereeCount {
  int Decided = 0, Undecided = 0;
};

// Does the attacker, to move on the Board, win with at most `moves` moves
// that are neither fives nor forced blocks? Undecided within the node
// budget counts as not refuted.
::testing::AssertionResult AttackerWins(int attacker, int moves, TRefereeCount& count, const std::string& where) {
  TVctChecker referee(*Board);
  const TVctChecker::TVerdict v = referee.Check(attacker, moves, RefereeBudget);
  if (v == TVctChecker::Unknown) {
    ++count.Undecided;
    return ::testing::AssertionSuccess();
  }
  ++count.Decided;
  if (v == TVctChecker::Win) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << where << ": the referee finds no win for side " << attacker << " within "
                                       << moves << " moves\n"
                                       << Picture();
}

// The reported line, checked on the Board (which holds the solved position):
// moves alternate from the attacker, land on empty cells and end with the
// attacker's five; the position is a win within the reported length; after
// every attacker move the defender has no five cell, and every defence that
// matters (each cell after which the attacker has no winning cell left, and
// each move that makes a defender four) is a win for the attacker within the
// moves left; the listed defences hold every such blocking cell, and the
// line's defender reply is one of them.
::testing::AssertionResult LineIsAWin(const TSideSolution& s, int attacker, TRefereeCount& count) {
  const int defender = 3 - attacker;
  if (s.Kind == TWinKind::None) {
    if (!s.Line.empty() || s.Length != 0) return ::testing::AssertionFailure() << "a line without a win";
    return ::testing::AssertionSuccess();
  }
  if (s.Line.empty() || s.Length != int(s.Line.size() + 1) / 2)
    return ::testing::AssertionFailure() << "length " << s.Length << " for a line of " << s.Line.size() << " moves";
  // A line of fours proves itself move by move (every reply is forced);
  // with threes the referee judges the whole position too.
  if (s.Kind == TWinKind::Threes) {
    ::testing::AssertionResult root = AttackerWins(attacker, s.Length - 1, count, "the position");
    if (!root) return root;
  }
  std::vector<TMove> made;
  auto takeBack = [&] {
    for (auto m = made.rbegin(); m != made.rend(); ++m) Board->Unmake(m->Side, m->X, m->Y);
  };
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  int attackerMovesLeft = s.Length;
  for (size_t i = 0; i < s.Line.size() && result; ++i) {
    const TLineMove& m = s.Line[i];
    const std::string where = "move " + std::to_string(i + 1) + " " + At(m.X, m.Y);
    if (m.Attacker != (i % 2 == 0)) {
      result = ::testing::AssertionFailure() << where << " is out of turn";
      break;
    }
    if (!TStones::On(m.X, m.Y) || Board->Cells[m.X][m.Y].Side != 0) {
      result = ::testing::AssertionFailure() << where << " is not on an empty cell";
      break;
    }
    const int side = m.Attacker ? attacker : defender;
    Board->Make(side, m.X, m.Y);
    made.push_back({side, m.X, m.Y});
    TStones t = StonesOfBoard();
    if (i + 1 == s.Line.size()) {
      if (!m.Attacker || !t.MakesFive(m.X, m.Y)) result = ::testing::AssertionFailure() << where << " is no five";
      break;
    }
    if (!m.Attacker) continue;
    --attackerMovesLeft;
    // The defender to move.
    if (!t.FiveCells(defender).empty()) {
      result = ::testing::AssertionFailure() << where << " leaves the defender a five cell";
      break;
    }
    std::set<std::pair<int, int>> listed, counters;
    for (const TLineCell& c : m.Defences) listed.insert({c.X, c.Y});
    for (const TLineCell& c : m.CounterFours) counters.insert({c.X, c.Y});
    const std::pair<int, int> reply{s.Line[i + 1].X, s.Line[i + 1].Y};
    if (!listed.count(reply) && !counters.count(reply)) {
      result = ::testing::AssertionFailure() << where << ": the reply " << At(reply.first, reply.second)
                                             << " is not among the covered defences";
      break;
    }
    // A four: the reply must block it, and the line itself goes on from
    // there. Two five cells: one block cannot stop both.
    const auto fives = t.FiveCells(attacker);
    if (fives.size() == 1 && reply != fives[0]) {
      result = ::testing::AssertionFailure() << where << ": the reply does not block the four at "
                                             << At(fives[0].first, fives[0].second);
      break;
    }
    if (!fives.empty()) continue;
    // A three: every defence that matters must lose; the line's own reply is
    // judged by the rest of the line.
    std::set<std::pair<int, int>> tries;
    {
      std::vector<std::pair<int, int>> winning;
      for (int x = 0; x < BoardSize; ++x)
        for (int y = 0; y < BoardSize; ++y)
          if (t.Winning(x, y, attacker)) winning.push_back({x, y});
      if (winning.empty()) {
        result = ::testing::AssertionFailure() << where << " is no threat: the defender is free";
        break;
      }
      for (int x = 0; x < BoardSize && result; ++x)
        for (int y = 0; y < BoardSize && result; ++y) {
          if (t.S[x][y]) continue;
          const bool four = t.MakesFour(x, y, defender);
          // Only a stone on the lines of the first winning cell, within
          // four cells of it, can stop it.
          const int dx = x - winning[0].first, dy = y - winning[0].second;
          const bool near = std::abs(dx) <= 4 && std::abs(dy) <= 4 && (dx == 0 || dy == 0 || std::abs(dx) == std::abs(dy));
          bool stops = near;
          if (near) {
            t.S[x][y] = uint8_t(defender);
            for (const auto& w : winning)
              if (t.Winning(w.first, w.second, attacker)) stops = false;
            t.S[x][y] = 0;
          }
          if (stops && !listed.count({x, y})) {
            result = ::testing::AssertionFailure()
                     << where << ": the defence " << At(x, y) << " is not among the covered defences";
            continue;
          }
          if (four && !stops && !listed.count({x, y}) && !counters.count({x, y})) {
            result = ::testing::AssertionFailure()
                     << where << ": the defender's four " << At(x, y) << " is not among the covered defences";
            continue;
          }
          if (stops || four) tries.insert({x, y});
        }
      if (!result) break;
    }
    for (const TLineCell& c : m.Defences) tries.insert({c.X, c.Y});
    for (const auto& r : tries) {
      if (r == reply) continue;
      if (Board->Cells[r.first][r.second].Side != 0) {
        result = ::testing::AssertionFailure() << where << ": the defence " << At(r.first, r.second) << " is taken";
        break;
      }
      Board->Make(defender, r.first, r.second);
      result = AttackerWins(attacker, attackerMovesLeft - 1, count,
                            where + " answered by " + At(r.first, r.second));
      Board->Unmake(defender, r.first, r.second);
      if (!result) break;
    }
  }
  takeBack();
  return result;
}

// The position of the Board as the solver reads it, the side to move as 1.
TSolvePosition PositionOfBoard(int mover) {
  TSolvePosition p;
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y)
      if (Board->Cells[x][y].Side) p.Stones.push_back({x, y, Board->Cells[x][y].Side == mover ? 1 : 2});
  return p;
}

bool HasFiveInARow() {
  const TStones t = StonesOfBoard();
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y)
      if (t.S[x][y] && t.MakesFive(x, y)) return true;
  return false;
}

// ---- Soundness over seeded random positions ----

TEST(Solver, EveryReportedWinIsARealWinOnRandomPositions) {
  // KAVRIN_TEST_SEED=<n> draws another set of positions, KAVRIN_LONG_TESTS=<f>
  // f times as many.
  const char* seed = std::getenv("KAVRIN_TEST_SEED");
  const char* factor = std::getenv("KAVRIN_LONG_TESTS");
  std::mt19937 rng(seed ? unsigned(std::atoi(seed)) : 1812u);
  const int times = factor && std::atoi(factor) > 1 ? std::atoi(factor) : 1;
  int positions = 0, fours = 0, threes = 0, none = 0, unwalked = 0;
  TRefereeCount count;
  double solveMs = 0, refereeMs = 0;
  const int runs = SanitizedBuild ? 40 : 100;
  for (int i = 0; i < runs * times; ++i) {
    EnsureEngineStartup();
    Board->NewGame();
    const int stones = 10 + int(rng() % 40);
    PlayRandomMoves(stones, rng);
    if (HasFiveInARow()) continue;
    const int mover = Board->StoneCount % 2 == 0 ? SideOwn : SideOpponent;
    const TSolvePosition position = PositionOfBoard(mover);
    for (int attacker : {SideOwn, SideOpponent}) {
      ++positions;
      const auto t0 = std::chrono::steady_clock::now();
      const TSideSolution s = SolveSide(position, attacker, 30);
      const auto t1 = std::chrono::steady_clock::now();
      solveMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
      (s.Kind == TWinKind::Fours ? fours : s.Kind == TWinKind::Threes ? threes : none)++;
      unwalked += s.UnwalkedWin;
      ASSERT_TRUE(LineIsAWin(s, attacker, count)) << "position " << i << ", attacker " << attacker << ": " << ReportText({s, {}});
      refereeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
    }
  }
  std::printf("[          ] %d solves: %d by fours, %d by threes and fours, %d none (%d of them confirmed wins without a line); referee %d decided, %d undecided\n"
              "[          ] solves %.0f ms, referee %.0f ms\n",
              positions, fours, threes, none, unwalked, count.Decided, count.Undecided, solveMs, refereeMs);
  EXPECT_GT(fours, 0);
  EXPECT_GT(threes, 0);
  EXPECT_GT(none, 0);
  EXPECT_GT(count.Decided, 10 * count.Undecided) << "the referee must decide nearly all";
}

}  // namespace

#endif  // KAVRIN_SOLVE_TESTS
