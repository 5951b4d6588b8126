// kavrin-review's marks: the frozen game of tests/golden/review_game.sgf,
// reviewed in this process with the solver alone, gets exactly its two known
// marks (black's missed open four at move 17, white's move 20 that leaves
// black a double three) in the table, the JSON and the SGF; and
// the rules that turn verdicts and scores into marks, case by case.

#ifdef KAVRIN_REVIEW_TESTS

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "review.h"
#include "sgf.h"
#include "tests/engine_setup.h"

using namespace kavrin::review;

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The golden game reviewed in this process. Its wins are found by the threat
// stages in a few milliseconds and its other positions are searched out long
// before the budget, so the verdicts do not depend on the machine's speed.
// The opening holds the stones of both wins and white stones that leave black
// nothing else: neither the engine nor the solver, given 8 s for each
// position, sees another win for either side in the reviewed positions.
TReviewResult GoldenReview() {
  EnsureEngineStartup();
  std::vector<TReviewGame> games;
  std::string error;
  const std::string path = std::string(KAVRIN_SOURCE_DIR) + "/tests/golden/review_game.sgf";
  EXPECT_TRUE(ReadGameText(ReadText(path), "review_game.sgf", games, error)) << error;
  TReviewResult result;
  result.Settings.SolveMs = 300;
  result.Settings.EngineMs = 0;
  result.Settings.Engine = "none";
  result.TotalGames = int(games.size());
  result.List = ListDigest(games);
  EXPECT_TRUE(ReviewGames(result.Settings, games, 1, "", TProgress(), result.Games, error)) << error;
  return result;
}

const char* const MissedText = "missed a win by fours in 2 (19,11)";
const std::string AllowedLead = "allowed a win by threes and fours in ";

TEST(ReviewGolden, ExactlyTheMissedAndTheAllowedWinInEveryOutput) {
  const TReviewResult result = GoldenReview();
  ASSERT_EQ(result.Games.size(), 1u);
  const TGameReview& g = result.Games[0];
  ASSERT_EQ(g.Game.Opening, 16);
  ASSERT_EQ(g.Game.Moves.size(), 20u);
  ASSERT_EQ(g.Positions.size(), 5u);  // plies 16 to 20

  // The records: the opening's open four missed, and the win left to black
  // at the end, its length the solver's own.
  const TVerdict& blackWins = g.Positions.back().Mover;
  ASSERT_EQ(blackWins.Kind, "threes");
  const std::string allowedText = AllowedLead + std::to_string(blackWins.Length);
  ASSERT_EQ(g.Marks.size(), 2u);
  EXPECT_EQ(g.Marks[0].Kind, "missed");
  EXPECT_EQ(g.Marks[0].Ply, 16);
  EXPECT_EQ(g.Marks[0].Text, MissedText);
  EXPECT_EQ(g.Marks[0].FromPly, 16);
  ASSERT_FALSE(g.Marks[0].Line.empty());
  EXPECT_EQ(g.Marks[0].Line[0], (TCell{19, 11}));
  EXPECT_EQ(g.Marks[1].Kind, "allowed");
  EXPECT_EQ(g.Marks[1].Ply, 19);
  EXPECT_EQ(g.Marks[1].Text, allowedText);
  EXPECT_EQ(g.Marks[1].FromPly, 20);
  EXPECT_EQ(g.Marks[1].Line.size(), blackWins.Line.size());

  // The table: exactly two rows carry a mark, with those texts.
  const std::string table = ResultTable(result);
  std::istringstream rows(table);
  std::vector<std::string> marked;
  for (std::string row; std::getline(rows, row);)
    if (row.find("missed") != std::string::npos || row.find("allowed") != std::string::npos ||
        row.find("kept") != std::string::npos || row.find("fell") != std::string::npos ||
        row.find("was there") != std::string::npos)
      marked.push_back(row);
  ASSERT_EQ(marked.size(), 2u) << table;
  EXPECT_EQ(marked[0].rfind("    17 black  13,16", 0), 0u) << marked[0];
  EXPECT_NE(marked[0].find(MissedText), std::string::npos);
  EXPECT_EQ(marked[1].rfind("    20 white  18,18", 0), 0u) << marked[1];
  EXPECT_EQ(marked[1].substr(marked[1].size() - allowedText.size()), allowedText);
  EXPECT_NE(table.find("\n2 marks\n"), std::string::npos);

  // The JSON, read as a program would.
  const nlohmann::json j = nlohmann::json::parse(ResultJson(result, false));
  const nlohmann::json& marks = j["games"][0]["marks"];
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0]["kind"], "missed");
  EXPECT_EQ(marks[0]["ply"], 16);
  EXPECT_EQ(marks[0]["move"], 17);
  EXPECT_EQ(marks[0]["colour"], "black");
  EXPECT_EQ(marks[0]["text"], MissedText);
  EXPECT_EQ(marks[0]["line"][0], nlohmann::json::array({19, 11}));
  EXPECT_EQ(marks[1]["kind"], "allowed");
  EXPECT_EQ(marks[1]["move"], 20);
  EXPECT_EQ(marks[1]["colour"], "white");
  EXPECT_EQ(marks[1]["text"], allowedText);
  EXPECT_EQ(j["games"][0]["positions"][0]["solver"]["mover"]["verdict"], "fours");
  EXPECT_TRUE(j["games"][0]["positions"][0]["engine"].is_null());

  // The SGF: the main line is the game as played, two moves carry a comment
  // and a mark, and each has its line as a variation beside it.
  const std::string sgf = ResultSgf(result);
  kavrin::manager::TSgfGame back;
  std::string error;
  ASSERT_TRUE(kavrin::manager::ReadSgf(sgf, back, error)) << error;
  ASSERT_EQ(back.Moves.size(), 20u);
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(back.Moves[i].X, g.Game.Moves[i].X);
    EXPECT_EQ(back.Moves[i].Y, g.Game.Moves[i].Y);
    EXPECT_EQ(back.Moves[i].Opening, i < 16);
  }
  size_t count = 0;
  for (size_t at = 0; (at = sgf.find("MA[", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 2u) << sgf;
  EXPECT_NE(sgf.find(";B[nq]C[missed a win by fours in 2 (19,11)]MA[nq]BM[1]"), std::string::npos) << sgf;
  EXPECT_NE(sgf.find(";W[ss]C[" + allowedText + "]MA[ss]BM[1]"), std::string::npos) << sgf;
  // The missed win instead of move 17: the open four, the block, the five.
  EXPECT_NE(sgf.find("(;B[tl]C[missed a win by fours in 2 (19,11)];W[th];B[tm])"), std::string::npos) << sgf;
  // Move 20 again, then black's win.
  const TVerdictMove& first = blackWins.Line[0];
  const std::string winStart = std::string("(;W[ss];B[") + char('a' + first.X) + char('a' + first.Y) + "]C[" +
                               allowedText + "]";
  EXPECT_NE(sgf.find(winStart), std::string::npos) << sgf;
}

TEST(ReviewGolden, ResultReadBackIsTheSame) {
  const TReviewResult result = GoldenReview();
  TReviewResult back;
  std::string error;
  ASSERT_TRUE(ReadResultJson(ResultJson(result, true), back, error)) << error;
  EXPECT_EQ(ResultJson(back, false), ResultJson(result, false));
  EXPECT_EQ(ResultTable(back), ResultTable(result));
  EXPECT_EQ(ResultSgf(back), ResultSgf(result));
}

// ---- The rules, on made-up positions ----

TVerdict Win(const std::string& kind, int length, std::vector<TVerdictMove> line) {
  TVerdict v;
  v.Kind = kind;
  v.Length = length;
  v.Line = std::move(line);
  return v;
}

struct TMadeGame {
  TReviewGame Game;
  std::vector<TPositionReview> Positions;

  explicit TMadeGame(std::vector<TCell> moves, int opening = 0) {
    Game.Moves = std::move(moves);
    Game.Opening = opening;
    for (int p = opening; p <= int(Game.Moves.size()); ++p) {
      TPositionReview r;
      r.Ply = p;
      r.BlackToMove = p % 2 == 0;
      Positions.push_back(r);
    }
  }
  TPositionReview& At(int ply) { return Positions[size_t(ply - Game.Opening)]; }
  std::vector<TMark> Marks(long long drop = 1500) const { return MarkGame(Game, Positions, drop); }
};

std::vector<std::string> Texts(const std::vector<TMark>& marks) {
  std::vector<std::string> texts;
  for (const TMark& m : marks) texts.push_back(std::to_string(m.Ply) + " " + m.Text);
  return texts;
}

using Texts_t = std::vector<std::string>;

const std::vector<TCell> FourMoves{{1, 1}, {2, 2}, {3, 3}, {4, 4}};

TEST(ReviewRules, AWinPlayedOnIsKeptAndAWinPlayedPastIsMissed) {
  // Black to move at ply 0 wins by fours starting at 5,5.
  TMadeGame kept({{5, 5}, {2, 2}, {3, 3}, {4, 4}});
  kept.At(0).Mover = Win("fours", 3, {{5, 5, true}, {6, 6, false}, {7, 7, true}});
  EXPECT_EQ(Texts(kept.Marks()), (Texts_t{"0 kept the win"}));

  TMadeGame missed(FourMoves);
  missed.At(0).Mover = Win("fours", 3, {{5, 5, true}, {6, 6, false}, {7, 7, true}});
  EXPECT_EQ(Texts(missed.Marks()), (Texts_t{"0 missed a win by fours in 3 (5,5)"}));

  // Another first move, and black still wins at its next turn: kept.
  TMadeGame other(FourMoves);
  other.At(0).Mover = Win("threes", 5, {{5, 5, true}});
  other.At(2).Mover = Win("threes", 4, {{8, 8, true}});
  EXPECT_EQ(Texts(other.Marks()), (Texts_t{"0 kept the win", "2 missed a win by threes and fours in 4 (8,8)"}));

  // The game stops before black's next turn: kept only when black's win as
  // if it were to move got shorter.
  TMadeGame lastShorter({{1, 1}, {2, 2}, {3, 3}});
  lastShorter.At(2).Mover = Win("fours", 3, {{5, 5, true}});
  lastShorter.At(3).Opponent = Win("fours", 2, {{6, 6, true}});
  EXPECT_EQ(Texts(lastShorter.Marks()), (Texts_t{"1 allowed a win by fours in 3", "2 kept the win"}));
  lastShorter.At(3).Opponent = Win("fours", 3, {{6, 6, true}});
  EXPECT_EQ(Texts(lastShorter.Marks()),
            (Texts_t{"1 allowed a win by fours in 3", "2 missed a win by fours in 3 (5,5)"}));
}

TEST(ReviewRules, AWinLeftToTheOpponentIsAllowedUnlessTheGameWasAlreadyLost) {
  TMadeGame allowed(FourMoves);
  allowed.At(2).Mover = Win("threes", 6, {{9, 9, true}, {9, 8, false}});
  const std::vector<TMark> marks = allowed.Marks();
  EXPECT_EQ(Texts(marks), (Texts_t{"1 allowed a win by threes and fours in 6",
                                    "2 missed a win by threes and fours in 6 (9,9)"}));
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].FromPly, 2);
  EXPECT_EQ(marks[0].Line, (std::vector<TCell>{{9, 9}, {9, 8}}));

  // Black won at ply 0 and kept it: white's move 2 allows nothing.
  TMadeGame lost({{5, 5}, {2, 2}, {3, 3}, {4, 4}});
  lost.At(0).Mover = Win("fours", 3, {{5, 5, true}});
  lost.At(2).Mover = Win("fours", 2, {{7, 7, true}});
  EXPECT_EQ(Texts(lost.Marks()), (Texts_t{"0 kept the win", "2 missed a win by fours in 2 (7,7)"}));

  // Black played past its win and white gave it back at once: that counts
  // as kept, and white's move as no new fault.
  TMadeGame givenBack(FourMoves);
  givenBack.At(0).Mover = Win("fours", 3, {{5, 5, true}});
  givenBack.At(2).Mover = Win("fours", 4, {{7, 7, true}});
  EXPECT_EQ(Texts(givenBack.Marks()), (Texts_t{"0 kept the win", "2 missed a win by fours in 4 (7,7)"}));
}

TEST(ReviewRules, TheFiveSaysSinceWhenTheWinWasThere) {
  // Black wins at plies 0, 2 and 4, keeps it, and makes five with move 5.
  TMadeGame g({{5, 5}, {1, 1}, {6, 6}, {2, 2}, {7, 7}});
  g.At(0).Mover = Win("fours", 3, {{5, 5, true}});
  g.At(2).Mover = Win("fours", 2, {{6, 6, true}});
  g.At(4).Mover = Win("fours", 1, {{7, 7, true}});
  g.At(5).Five = true;
  EXPECT_EQ(Texts(g.Marks()),
            (Texts_t{"0 kept the win", "2 kept the win", "4 the forced win was there from move 1"}));
  // A five with no earlier win of the winner's gives no "was there" mark.
  TMadeGame sudden({{5, 5}, {1, 1}, {6, 6}});
  sudden.At(2).Mover = Win("fours", 1, {{6, 6, true}});
  sudden.At(3).Five = true;
  EXPECT_EQ(Texts(sudden.Marks()), (Texts_t{"1 allowed a win by fours in 1"}));
}

TEST(ReviewRules, AScoreFallPastTheThresholdIsMarked) {
  struct TCase {
    const char* Name;
    long long Before, After;  // each from its side to move's view
    long long Drop;
    const char* Expected;     // empty: no mark
  };
  const TCase cases[] = {
      {"a fall of exactly the threshold", 300, 1200, 1500, "the score fell from +300 to -1200"},
      {"one short of it", 300, 1199, 1500, ""},
      {"from ahead to further ahead", 4000, -1000, 1500, "the score fell from +4000 to +1000"},
      {"a rise", -300, -900, 1500, ""},
      {"a proven win before", 999999990, 0, 1500, ""},
      {"a proven loss after", 0, 999999990, 1500, ""},
      {"a small threshold", 10, 0, 10, "the score fell from +10 to +0"},
  };
  for (const TCase& c : cases) {
    TMadeGame g({{1, 1}, {2, 2}});
    g.At(0).Engine.Run = g.At(1).Engine.Run = true;
    g.At(0).Engine.Score = c.Before;
    g.At(1).Engine.Score = c.After;
    g.At(1).Engine.Line = {{3, 3}, {4, 4}};
    const std::vector<TMark> marks = g.Marks(c.Drop);
    if (*c.Expected == 0) {
      EXPECT_TRUE(marks.empty()) << c.Name;
      continue;
    }
    ASSERT_EQ(marks.size(), 1u) << c.Name;
    EXPECT_EQ(marks[0].Text, c.Expected) << c.Name;
    EXPECT_EQ(marks[0].Kind, "scoreFell") << c.Name;
    EXPECT_EQ(marks[0].FromPly, 1) << c.Name;
    EXPECT_EQ(marks[0].Line, (std::vector<TCell>{{3, 3}, {4, 4}})) << c.Name;
  }
  // No score on one side: nothing to compare.
  TMadeGame g({{1, 1}, {2, 2}});
  g.At(0).Engine.Score = 0;
  EXPECT_TRUE(g.Marks().empty());
}

TEST(ReviewRules, AWinOfTheEnginesSearchIsMarkedInItsOwnWords) {
  TMadeGame g(FourMoves);
  g.At(1).Mover = Win("engine", 4, {{9, 9, true}, {9, 8, false}});
  EXPECT_EQ(Texts(g.Marks()), (Texts_t{"0 allowed a win by the engine's search in 4",
                                       "1 missed a win by the engine's search in 4 (9,9)"}));
  // And it is read back from a result as it was written.
  TReviewResult r;
  TGameReview review;
  review.Game = g.Game;
  review.Positions = g.Positions;
  review.Marks = g.Marks();
  r.Games.push_back(review);
  TReviewResult back;
  std::string error;
  ASSERT_TRUE(ReadResultJson(ResultJson(r, false), back, error)) << error;
  EXPECT_EQ(back.Games[0].Positions[1].Mover.Kind, "engine");
  EXPECT_EQ(ResultJson(back, false), ResultJson(r, false));
}

TEST(ReviewRules, OpeningStonesAreNotMarked) {
  TMadeGame g(FourMoves, 2);
  g.At(2).Mover = Win("fours", 2, {{9, 9, true}});
  EXPECT_EQ(Texts(g.Marks()), (Texts_t{"2 missed a win by fours in 2 (9,9)"}));
}

}  // namespace

#endif  // KAVRIN_REVIEW_TESTS
