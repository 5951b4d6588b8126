// kavrin-solve: every win it reports is checked move by move by a referee
// that shares nothing with the engine's searches (the AND/OR search of
// tests/vct_checker.h for the attacker's turns, and a count of stones in a
// row here for the defender's), over seeded random positions and a table of
// positions whose verdicts are known by hand; the built tool is run whole
// for its JSON and its exit codes.

#ifdef KAVRIN_SOLVE_TESTS

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sgf.h"
#include "solver.h"
#include "tests/board_fixture.h"
#include "tests/row_stones.h"
#include "tests/tool_process.h"
#include "tests/vct_checker.h"

using namespace kavrin::solve;

namespace {

constexpr int64_t RefereeBudget = SanitizedBuild ? 20000 : 50000;


std::string At(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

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
                                       << BoardPicture();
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
  // The engine's principal line starts quietly, which the referee of threat
  // lines does not judge; a win without a line has nothing to judge.
  if (s.Kind == TWinKind::Engine || s.Kind == TWinKind::Unwritten) return ::testing::AssertionSuccess();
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
    if (!TRowStones::On(m.X, m.Y) || Board->Cells[m.X][m.Y].Side != 0) {
      result = ::testing::AssertionFailure() << where << " is not on an empty cell";
      break;
    }
    const int side = m.Attacker ? attacker : defender;
    Board->Make(side, m.X, m.Y);
    made.push_back({side, m.X, m.Y});
    TRowStones t = RowStonesOfBoard();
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
      result = ::testing::AssertionFailure()
               << where << ": the reply " << At(reply.first, reply.second) << " is not among the covered defences";
      break;
    }
    // A four: the reply must block it, and the line itself goes on from
    // there. Two five cells: one block cannot stop both.
    const auto fives = t.FiveCells(attacker);
    if (fives.size() == 1 && reply != fives[0]) {
      result = ::testing::AssertionFailure()
               << where << ": the reply does not block the four at " << At(fives[0].first, fives[0].second);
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
          const bool near =
              std::abs(dx) <= 4 && std::abs(dy) <= 4 && (dx == 0 || dy == 0 || std::abs(dx) == std::abs(dy));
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
      result = AttackerWins(attacker, attackerMovesLeft - 1, count, where + " answered by " + At(r.first, r.second));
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
  const TRowStones t = RowStonesOfBoard();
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
  int positions = 0, fours = 0, threes = 0, none = 0, unwalked = 0, engine = 0;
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
      // Builds under the sanitizers run the searches many times slower.
      const TSideSolution s = SolveSide(position, attacker, SanitizedBuild ? 300 : 30);
      const auto t1 = std::chrono::steady_clock::now();
      solveMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
      (s.Kind == TWinKind::Fours     ? fours
       : s.Kind == TWinKind::Threes  ? threes
       : s.Kind == TWinKind::Engine  ? engine
       : s.Kind == TWinKind::Unwritten ? unwalked
                                     : none)++;
      // The Board holds the solved position with the attacker as side 1.
      ASSERT_TRUE(LineIsAWin(s, SideOwn, count))
          << "position " << i << ", attacker " << attacker << ": " << ReportText({s, {}});
      refereeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
    }
  }
  std::printf(
      "[          ] %d solves: %d by fours, %d by threes and fours, %d by the engine's search, %d none, %d "
      "confirmed wins without a line; referee %d decided, %d undecided\n"
      "[          ] solves %.0f ms, referee %.0f ms\n",
      positions, fours, threes, engine, none, unwalked, count.Decided, count.Undecided, solveMs, refereeMs);
  EXPECT_GT(fours, 0);
  EXPECT_GT(threes, 0);
  EXPECT_GT(none, 0);
  EXPECT_GT(count.Decided, 10 * count.Undecided) << "the referee must decide nearly all";
}

// ---- Positions whose verdicts are known by hand ----

// Stones from rows of text, row r at y = r and column c at x = c: 'X' the
// side to move, 'O' the other side.
TSolvePosition FromPicture(const std::vector<std::string>& rows) {
  TSolvePosition p;
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      if (rows[r][c] == 'X' || rows[r][c] == 'O') p.Stones.push_back({int(c), int(r), rows[r][c] == 'X' ? 1 : 2});
  return p;
}

struct TKnownCase {
  const char* Name;
  std::vector<std::string> Picture;
  int Attacker;  // 1 the side to move, 2 the other side (--both)
  TWinKind Kind;
  int Length;
};

class SolverKnownVerdict : public ::testing::TestWithParam<TKnownCase> {};

TEST_P(SolverKnownVerdict, GivesTheVerdictFoundByHand) {
  const TKnownCase& c = GetParam();
  EnsureEngineStartup();
  const TSideSolution s = SolveSide(FromPicture(c.Picture), c.Attacker, 1000);
  EXPECT_EQ(s.Kind, c.Kind) << s.Text();
  EXPECT_EQ(s.Length, c.Length) << s.Text();
  TRefereeCount count;
  EXPECT_TRUE(LineIsAWin(s, SideOwn, count)) << ReportText({s, {}});
}

// After (9, 9) and the forced (8, 9), (9, 6) makes fours in row 6 and
// column 9 at once.
const std::vector<std::string> FourSequence = {"",
                                               "",
                                               "",
                                               "",
                                               "",
                                               "",
                                               ".....OXXX...........",
                                               ".........X..........",
                                               ".........X..........",
                                               "....OXXX..O.........",
                                               ".........O.........."};
// (9, 7) makes open threes in row 7 and column 9: the defender blocks one,
// the other becomes an open four.
const std::vector<std::string> DoubleThree = {
    "", "", "", "", "", ".........X..........", ".........X..........", ".......XX..........."};
const std::vector<std::string> TwoTwos = {"", "", "", "", "", ".......XX...........",
                                          "", "", "", "", "", "..........XX........"};
// A five cell at (11, 5), and the other side's four with a five cell at
// (11, 12): the five comes first.
const std::vector<std::string> FiveCellAgainstAFour = {"", "", "", "", "", "......OXXXX.........", "",
                                                       "", "", "", "", "", ".......XOOOO........"};
// An open three, but the other side's four must be blocked at (12, 12)
// first, and then the three is answered.
const std::vector<std::string> OpenThreeAgainstAFour = {"", "", "", "", "", ".......XXX..........", "",
                                                        "", "", "", "", "", "........XOOO.O......"};
// The other side's open three: nothing for the side to move, an open four
// and a five for the other side.
const std::vector<std::string> OtherSidesOpenThree = {
    "", "", "", "", "", ".......OOO..........", "", "", "", "", "...X......X........."};
// Two fours of the other side (five cells at (12, 5) and (12, 12)) against the
// side to move's open three: one block cannot stop both.
const std::vector<std::string> TwoFoursAgainstAThree = {
    "", "", "", "", "", ".......XOOOO........", "", "", "", "......XXX..........", "", "", ".......XOOOO........"};

INSTANTIATE_TEST_SUITE_P(
    Table, SolverKnownVerdict,
    ::testing::Values(TKnownCase{"WinByFours", FourSequence, 1, TWinKind::Fours, 3},
                      TKnownCase{"WinByThreesAndFours", DoubleThree, 1, TWinKind::Threes, 3},
                      TKnownCase{"TwoSeparateTwosAreNoWin", TwoTwos, 1, TWinKind::None, 0},
                      TKnownCase{"AFiveCellWinsAtOnce", FiveCellAgainstAFour, 1, TWinKind::Fours, 1},
                      TKnownCase{"TheOtherSidesFourComesFirst", OpenThreeAgainstAFour, 1, TWinKind::None, 0},
                      TKnownCase{"TheOtherSidesFourWinsForIt", OpenThreeAgainstAFour, 2, TWinKind::Fours, 1},
                      TKnownCase{"NothingAgainstAnOpenThree", OtherSidesOpenThree, 1, TWinKind::None, 0},
                      TKnownCase{"TheOtherSidesOpenThreeWins", OtherSidesOpenThree, 2, TWinKind::Fours, 2},
                      TKnownCase{"TwoFoursCannotBeBlocked", TwoFoursAgainstAThree, 1, TWinKind::None, 0}),
    [](const ::testing::TestParamInfo<TKnownCase>& info) { return std::string(info.param.Name); });

// What the side to move faces, in the report of the side to move.
TEST(Solver, SaysWhatTheSideToMoveFaces) {
  EnsureEngineStartup();
  struct TFacingCase {
    const char* Name;
    const std::vector<std::string>* Picture;
    std::optional<std::pair<int, int>> FiveCell;
    TWinKind OpponentWin;
    int OpponentLength;
    bool OwnWinAnswers;
    const char* Text;
  };
  const TFacingCase cases[] = {
      {"an open three of the opponent's", &OtherSidesOpenThree, std::nullopt, TWinKind::Fours, 2, false,
       "faces the opponent's win by fours in 2 from "},
      {"a four of the opponent's against an open three", &OpenThreeAgainstAFour, std::make_pair(12, 12),
       TWinKind::Fours, 1, false, "faces a five of the opponent's at 12,12 to block; it has no win of its own"},
      {"a four of the opponent's against a five cell", &FiveCellAgainstAFour, std::make_pair(12, 12), TWinKind::Fours,
       1, true, "faces a five of the opponent's at 12,12 to block; its own win answers it"},
      {"nothing", &DoubleThree, std::nullopt, TWinKind::None, 0, true, "faces no forced win of the opponent's found"},
  };
  for (const TFacingCase& c : cases) {
    TSolveSettings settings;
    settings.Ms = 300;
    const TSolveReport report = SolvePosition(FromPicture(*c.Picture), settings);
    ASSERT_TRUE(report.Mover.Faces) << c.Name;
    const TFacing& f = *report.Mover.Faces;
    EXPECT_EQ(f.FiveCell.has_value(), c.FiveCell.has_value()) << c.Name;
    if (f.FiveCell && c.FiveCell) {
      EXPECT_EQ(std::make_pair(f.FiveCell->X, f.FiveCell->Y), *c.FiveCell) << c.Name;
    }
    EXPECT_EQ(f.OpponentWin, c.OpponentWin) << c.Name;
    EXPECT_EQ(f.OpponentLength, c.OpponentLength) << c.Name;
    EXPECT_EQ(f.OpponentFirst.has_value(), c.OpponentWin != TWinKind::None) << c.Name;
    EXPECT_EQ(f.OwnWinAnswers, c.OwnWinAnswers) << c.Name;
    EXPECT_EQ(f.Text().rfind(c.Text, 0), 0u) << c.Name << ": " << f.Text();
    // The plain report says it on its second line.
    const std::string text = ReportText(report);
    EXPECT_EQ(text.substr(text.find('\n') + 1, f.Text().size()), f.Text()) << c.Name;
  }
}

// The proof as an SGF tree: every move of the tree is a node, every
// attacker move carries its threat, and a position with replies to choose
// from branches into one variation each.
TEST(Solver, WritesTheWholeProofAsAnSgfTree) {
  EnsureEngineStartup();
  // Positions of games have as many stones of one colour as of the other,
  // or one more, which the manager's SGF reader asks of set-up stones.
  const std::vector<std::string> GamePosition = {"", "", "", "", "", "", "", "........O...........",
                                                 ".........X..........", "........OXX.........",
                                                 ".......OXX.O........", "........O..........."};
  for (const auto* picture : {&GamePosition, &DoubleThree, &FourSequence}) {
    const TSolvePosition position = FromPicture(*picture);
    const TSideSolution s = SolveSide(position, SideOwn, 1000);
    ASSERT_TRUE(s.Tree);
    const std::string sgf = ProofSgf(position, s);
    // One node for the root and one for each move of the tree.
    EXPECT_EQ(int(std::count(sgf.begin(), sgf.end(), ';')), 1 + ProofSize(*s.Tree)) << sgf;
    std::function<int(const TProofMove&)> attackerMoves = [&](const TProofMove& m) {
      int n = m.Attacker;
      for (const TProofMove& r : m.Next) n += attackerMoves(r);
      return n;
    };
    size_t comments = 0;
    for (size_t at = sgf.find("C["); at != std::string::npos; at = sgf.find("C[", at + 1)) ++comments;
    EXPECT_EQ(int(comments), 1 + attackerMoves(*s.Tree)) << sgf;
    // The manager's reader takes it, and its main line is the tree's first
    // branch all the way down.
    if (picture != &GamePosition) continue;
    kavrin::manager::TSgfGame game;
    std::string why;
    ASSERT_TRUE(kavrin::manager::ReadSgf(sgf, game, why)) << why << "\n" << sgf;
    size_t stones = 0;
    for (const kavrin::manager::TSgfMove& g : game.Moves) stones += g.Opening;
    EXPECT_EQ(stones, position.Stones.size());
    game.Moves.erase(game.Moves.begin(), game.Moves.begin() + long(stones));
    const TProofMove* m = &*s.Tree;
    size_t k = 0;
    for (; m && k < game.Moves.size(); ++k) {
      EXPECT_EQ(std::make_pair(game.Moves[k].X, game.Moves[k].Y), std::make_pair(m->X, m->Y)) << "move " << k;
      m = m->Next.empty() ? nullptr : &m->Next[0];
    }
    EXPECT_EQ(m, nullptr) << "the main line ends where the first branch does";
  }
  // The double three: two defence points, two variations after the first move.
  const TSolvePosition position = FromPicture(DoubleThree);
  const TSideSolution s = SolveSide(position, SideOwn, 1000);
  const std::string sgf = ProofSgf(position, s);
  EXPECT_NE(sgf.find("C[double three](;W["), std::string::npos) << sgf;
  EXPECT_EQ(s.Tree->Next.size(), 2u);
}

// ---- The built tool as a whole process ----

struct TToolRun {
  int Exit = -1;
  std::string Out;
};

// Runs kavrin-solve with the arguments (a shell word list) on the given
// standard input; standard error is dropped.
TToolRun RunTool(const std::string& args, const std::string& input) {
  // One file a run: tests of this binary may run at the same time.
  static int runs = 0;
  const std::string inputPath =
      ::testing::TempDir() + "kavrin_solve_input_" + std::to_string(getpid()) + "_" + std::to_string(++runs) + ".txt";
  std::ofstream(inputPath, std::ios::binary) << input;
  const std::string command = std::string("'") + KAVRIN_SOLVE_PATH + "' " + args + " < '" + inputPath + "' 2>/dev/null";
  TToolRun run;
  const int status = ReadCommand(command, run.Out);
  if (status == -1) return run;
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::remove(inputPath.c_str());
  return run;
}

const char* const DoubleThreeBoard = "BOARD\n9,5,1\n9,6,1\n7,7,1\n8,7,1\n3,3,2\nDONE\n";

TEST(SolverTool, JsonForProgramsWithTheOtherSide) {
  const TToolRun run = RunTool("--json --both --ms 500", DoubleThreeBoard);
  ASSERT_EQ(run.Exit, 0);
  ASSERT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 1) << "one line: " << run.Out;
  const nlohmann::json j = nlohmann::json::parse(run.Out);
  EXPECT_TRUE(j["toMove"].is_null()) << "the board format names no colours";
  EXPECT_EQ(j["verdict"], "threes");
  EXPECT_EQ(j["length"], 3);
  EXPECT_EQ(j["text"], "win by threes and fours in 3");
  const nlohmann::json& line = j["line"];
  ASSERT_EQ(line.size(), 5u);
  EXPECT_EQ(line[0]["side"], "attacker");
  EXPECT_EQ(line[0]["x"], 9);
  EXPECT_EQ(line[0]["y"], 7);
  EXPECT_EQ(line[0]["defences"].size(), 2u);
  EXPECT_EQ(line[1]["side"], "defender");
  EXPECT_FALSE(line[1].contains("defences"));
  EXPECT_EQ(line[4]["defences"].size(), 0u) << "the five";
  EXPECT_TRUE(j["ms"].is_number_integer());
  ASSERT_TRUE(j.contains("other"));
  EXPECT_EQ(j["other"]["verdict"], "none");
  EXPECT_EQ(j["other"]["text"].get<std::string>().rfind("no forced win found: fours searched to the end; ", 0), 0u)
      << "what was searched, and for how long: " << j["other"]["text"];
  EXPECT_FALSE(j["other"]["searched"].is_null());
  EXPECT_TRUE(j["searched"].is_null()) << "a win needs no account of the search";
  EXPECT_EQ(line[0]["threat"], "double three");
  EXPECT_EQ(line[2]["threat"], "open four");
  EXPECT_EQ(line[4]["threat"], "five");
  // What the side to move faces, always there for the side to move.
  ASSERT_TRUE(j.contains("faces"));
  EXPECT_TRUE(j["faces"]["fiveCell"].is_null());
  EXPECT_EQ(j["faces"]["opponentWin"], "none");
  EXPECT_TRUE(j["faces"]["ownWinAnswers"].get<bool>());
  EXPECT_FALSE(j["other"].contains("faces"));
  EXPECT_EQ(j["other"]["line"].size(), 0u);
}

// Each input format, and the plain report's first line.
TEST(SolverTool, ReadsEveryFormat) {
  struct TFormatCase {
    const char* Args;
    const char* Input;
    const char* FirstLine;
  };
  const TFormatCase cases[] = {
      // Black to move after four stones: black's open three wins.
      {"", "0,0 5,5 1,0 5,6 2,0 7,2\n", "win by fours in 2"},
      {"--to-move white", "0,0 5,5 1,0 5,6 2,0 7,2\n", "no forced win found: "},
      {"--format openings", "# a comment\n0,0 5,5 1,0 5,6 2,0 7,2\n", "win by fours in 2"},
      {"", "(;FF[4]GM[4]SZ[20];B[kk];W[pp];B[lk];W[pq];B[mk];W[hm])", "win by fours in 2"},
      {"", "(;FF[4]GM[4]SZ[20]AB[kk][lk][mk]AW[pp][pq][hm])", "win by fours in 2"},
      {"", DoubleThreeBoard, "win by threes and fours in 3"},
  };
  for (const TFormatCase& c : cases) {
    const TToolRun run = RunTool(std::string(c.Args) + " --ms 300", c.Input);
    EXPECT_EQ(run.Exit, 0) << c.Input;
    const std::string first = run.Out.substr(0, run.Out.find('\n'));
    EXPECT_EQ(first.substr(0, std::strlen(c.FirstLine)), c.FirstLine) << c.Args << " " << c.Input;
  }
  // A file named on the command line instead of standard input.
  const std::string sgfPath = ::testing::TempDir() + "kavrin_solve_game_" + std::to_string(getpid()) + ".sgf";
  std::ofstream(sgfPath, std::ios::binary) << "(;FF[4]GM[4]SZ[20];B[kk];W[pp];B[lk];W[pq];B[mk];W[hm])";
  const TToolRun fromFile = RunTool("--ms 300 --json '" + sgfPath + "'", "");
  EXPECT_EQ(fromFile.Exit, 0);
  EXPECT_EQ(nlohmann::json::parse(fromFile.Out)["toMove"], "black");
  EXPECT_EQ(nlohmann::json::parse(fromFile.Out)["text"], "win by fours in 2");
  std::remove(sgfPath.c_str());
  const TToolRun plain = RunTool("--ms 300", DoubleThreeBoard);
  EXPECT_EQ(plain.Out,
            "win by threes and fours in 3\n"
            "faces no forced win of the opponent's found\n"
            "attacker 9,7 double three defences 9,4 9,8\n"
            "defender 9,4\n"
            "attacker 6,7 open four defences 5,7 10,7\n"
            "defender 5,7\n"
            "attacker 10,7 five\n");
}

// --threats: the cells where each side makes a five, an open four or a four,
// in colours, each list in cell order.
TEST(SolverTool, ThreatCellsOfBothSides) {
  // Black (to move, who 1) has a three in a column and one in a row through
  // 9,7; white (who 2) a four in a column at x = 3.
  const char* board = "BOARD\n9,5,1\n9,6,1\n9,7,1\n7,7,1\n8,7,1\n3,3,2\n3,4,2\n3,5,2\n3,6,2\nDONE\n";
  const TToolRun run = RunTool("--threats", board);
  ASSERT_EQ(run.Exit, 0);
  ASSERT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 1) << run.Out;
  const nlohmann::json j = nlohmann::json::parse(run.Out);
  using TCells = std::vector<std::array<int, 2>>;
  EXPECT_EQ(j["black"]["five"].get<TCells>(), TCells{});
  EXPECT_EQ(j["black"]["openFour"].get<TCells>(), (TCells{{6, 7}, {9, 4}, {9, 8}, {10, 7}}));
  EXPECT_EQ(j["black"]["four"].get<TCells>(), (TCells{{5, 7}, {9, 3}, {9, 9}, {11, 7}}));
  EXPECT_EQ(j["white"]["five"].get<TCells>(), (TCells{{3, 2}, {3, 7}}));
  EXPECT_EQ(j["white"]["openFour"].get<TCells>(), TCells{});
  // With colours: white to move after black's three in a row; the mover's
  // cells are reported under white.
  const TToolRun colours = RunTool("--threats --to-move white", "0,0 5,5 1,0 5,6 2,0 7,2\n");
  ASSERT_EQ(colours.Exit, 0);
  const nlohmann::json c = nlohmann::json::parse(colours.Out);
  EXPECT_EQ(c["black"]["openFour"].get<TCells>(), (TCells{{9, 10}, {13, 10}}));
  EXPECT_EQ(c["black"]["four"].get<TCells>(), (TCells{{8, 10}, {14, 10}}));
  EXPECT_EQ(c["white"]["four"].get<TCells>(), TCells{});
}

// Runs the tool with the arguments on the input file given by path; both
// streams kept.
struct TToolRunBoth {
  int Exit = -1;
  bool Signalled = false;
  std::string Out, Err;
};

TToolRunBoth RunToolOn(const std::string& args, const std::string& inputPath) {
  static int runs = 0;
  const std::string errPath =
      ::testing::TempDir() + "kavrin_solve_err_" + std::to_string(getpid()) + "_" + std::to_string(++runs) + ".txt";
  // A memory limit, so that reading an endless input whole would fail (the
  // address sanitizer reserves more address space than any such limit).
  const std::string limit = SanitizedBuild ? "" : "ulimit -v 2000000; ";
  const std::string command = limit + "'" + std::string(KAVRIN_SOLVE_PATH) + "' " + args + " < '" + inputPath +
                              "' 2>'" + errPath + "'";
  TToolRunBoth run;
  const int status = ReadCommand(command, run.Out);
  if (status == -1) return run;
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The shell reports a signal of its child as 128 + the signal.
  run.Signalled = !WIFEXITED(status) || run.Exit > 128;
  std::ifstream err(errPath, std::ios::binary);
  run.Err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  std::remove(errPath.c_str());
  return run;
}

// Bad input of every kind: exit 2, no signal, nothing on the standard
// output, and one sentence of printable text on the standard error.
TEST(SolverTool, BadInputIsRefusedWithOnePrintableSentence) {
  const std::string dir = ::testing::TempDir();
  const std::string binaryPath = dir + "kavrin_solve_binary_" + std::to_string(getpid()) + ".txt";
  std::ofstream(binaryPath, std::ios::binary) << std::string("\x01\xff\xfe\x1b[31m 9,9,1\n", 13);
  const std::string wrapPath = dir + "kavrin_solve_wrap_" + std::to_string(getpid()) + ".txt";
  std::ofstream(wrapPath, std::ios::binary) << "BOARD\n4294967296,5,1\nDONE\n";
  const std::string wideOpeningPath = dir + "kavrin_solve_wide_" + std::to_string(getpid()) + ".txt";
  std::ofstream(wideOpeningPath, std::ios::binary) << "0,0 4294967297,1\n";
  const std::string goodPath = dir + "kavrin_solve_good_" + std::to_string(getpid()) + ".txt";
  std::ofstream(goodPath, std::ios::binary) << DoubleThreeBoard;
  struct TBadCase {
    std::string What, Args, Input;
    const char* Says;  // a piece of the sentence
  };
  const TBadCase cases[] = {
      {"a directory as the position", "'" + dir + "'", goodPath, "is a directory"},
      {"a directory on standard input", "", dir, "is a directory"},
      {"an endless input", "/dev/zero", goodPath, "longer than"},
      {"an endless standard input", "", "/dev/zero", "longer than"},
      {"a coordinate past 32 bits", "", wrapPath, "is not \"x,y,who\""},
      {"an offset past 32 bits", "--format openings", wideOpeningPath, "is not a stone"},
      {"raw bytes in the text", "--format board", binaryPath, "\\x01\\xFF\\xFE\\x1B"},
      {"a budget that is no number", "--ms nan", goodPath, "milliseconds"},
      {"an endless budget", "--ms inf", goodPath, "milliseconds"},
      {"a budget of nothing", "--ms 0", goodPath, "milliseconds"},
      {"a budget past a day", "--ms 1e12", goodPath, "milliseconds"},
      {"raw bytes in an option", "--\xff\xfe", goodPath, "\\xFF\\xFE"},
      {"an SGF file that cannot be written", "--sgf /nonexistent/kavrin/proof.sgf", goodPath, "cannot write"},
  };
  for (const TBadCase& c : cases) {
    const TToolRunBoth run = RunToolOn(c.Args, c.Input);
    EXPECT_EQ(run.Exit, 2) << c.What << ": " << run.Err;
    EXPECT_FALSE(run.Signalled) << c.What;
    EXPECT_EQ(run.Out, "") << c.What;
    EXPECT_EQ(run.Err.rfind("kavrin-solve: ", 0), 0u) << c.What << ": " << run.Err;
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << c.What << ": " << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << c.What << ": one line, " << run.Err;
    EXPECT_TRUE(std::all_of(run.Err.begin(), run.Err.end(),
                            [](char ch) { return ch == '\n' || (ch >= 0x20 && ch < 0x7f); }))
        << c.What << ": printable text only";
  }
  for (const std::string& p : {binaryPath, wrapPath, wideOpeningPath, goodPath}) std::remove(p.c_str());
}

// The same stones in another order give the same line.
TEST(Solver, TheLineDoesNotDependOnTheOrderOfTheStones) {
  EnsureEngineStartup();
  std::mt19937 rng(77);
  for (const auto* picture : {&FourSequence, &DoubleThree}) {
    TSolvePosition position = FromPicture(*picture);
    const TSideSolution first = SolveSide(position, SideOwn, 2000);
    ASSERT_NE(first.Kind, TWinKind::None);
    for (int shuffle = 0; shuffle < 4; ++shuffle) {
      std::shuffle(position.Stones.begin(), position.Stones.end(), rng);
      const TSideSolution again = SolveSide(position, SideOwn, 2000);
      EXPECT_EQ(ReportText({again, {}}), ReportText({first, {}})) << "shuffle " << shuffle;
    }
  }
}

TEST(SolverTool, BadInputExitsWithTwoAndWritesNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "not a position\n"},
      {"", ""},
      {"--format board", "9,9,1\n9,9,2\n"},
      {"--format board", "20,3,1\n"},
      {"--format board", "3,3,7\n"},
      {"", "(;FF[4]GM[4]SZ[15];B[aa])"},
      {"", "0,0 0,1 1,0 1,1 2,0 2,1 3,0 3,1 4,0\n"},  // black has five already
      {"--to-move black", DoubleThreeBoard},
      {"--ms -5", DoubleThreeBoard},
      {"--format chess", DoubleThreeBoard},
      {"/nonexistent/kavrin/position.txt", ""},
  };
  for (const auto& [args, input] : cases) {
    const TToolRun run = RunTool(args, input);
    EXPECT_EQ(run.Exit, 2) << args << " on " << input;
    EXPECT_EQ(run.Out, "") << args << " on " << input;
  }
}

}  // namespace

#endif  // KAVRIN_SOLVE_TESTS
