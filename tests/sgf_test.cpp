// Games as SGF: what is written reads back the same, over many random
// games; what cannot be a game of this board is refused with a reason.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "sgf.h"

using namespace kavrin::manager;

namespace {

TSgfGame RandomGame(std::mt19937& random) {
  TSgfGame game;
  game.Black = "brain [one]";
  game.White = "back\\slash";
  game.Result = random() % 2 ? "B+" : "W+T";
  game.Comment = "opening 3: five";
  TGamePosition position;
  const int stones = int(random() % 120);
  const int opening = int(random() % 6);
  while (int(position.Moves.size()) < stones) {
    const int x = int(random() % 20), y = int(random() % 20);
    if (!position.Free(x, y)) continue;
    const bool placed = int(position.Moves.size()) < opening;
    game.Moves.push_back({x, y, placed ? -1.0 : double(random() % 5000), placed});
    position.Play(x, y);
  }
  return game;
}

TEST(Sgf, WrittenGamesReadBackTheSame) {
  std::mt19937 random(2026);
  std::string collection;
  std::vector<TSgfGame> games;
  for (int g = 0; g < 200; ++g) {
    games.push_back(RandomGame(random));
    collection += WriteSgf(games.back());
  }
  // The collection is read game after game.
  size_t at = 0;
  for (const TSgfGame& written : games) {
    TSgfGame read;
    std::string error;
    size_t next = 0;
    ASSERT_TRUE(ReadSgf(collection.substr(at), read, error, &next)) << error;
    at += next;
    EXPECT_EQ(read.Black, written.Black);
    EXPECT_EQ(read.White, written.White);
    EXPECT_EQ(read.Result, written.Result);
    EXPECT_EQ(read.Comment, written.Comment);
    ASSERT_EQ(read.Moves.size(), written.Moves.size());
    for (size_t i = 0; i < read.Moves.size(); ++i) {
      EXPECT_EQ(read.Moves[i].X, written.Moves[i].X);
      EXPECT_EQ(read.Moves[i].Y, written.Moves[i].Y);
      EXPECT_EQ(read.Moves[i].Opening, written.Moves[i].Opening);
      EXPECT_EQ(read.Moves[i].Ms, written.Moves[i].Opening ? -1 : std::round(written.Moves[i].Ms));
    }
  }
  EXPECT_EQ(collection.find_first_not_of(" \n", at), std::string::npos);
}

TEST(Sgf, TheHeaderAndMovesAreWrittenAsViewersExpect) {
  TSgfGame game;
  game.Black = "A";
  game.Moves = {{9, 9, -1, true}, {19, 0, 1234.4, false}};
  EXPECT_EQ(WriteSgf(game), "(;FF[4]GM[4]SZ[20]CA[UTF-8]AP[Kavrin]PB[A]\n;B[jj]C[opening];W[ta]C[1234 ms])\n");
}

TEST(Sgf, OtherFormsOfAGameAreRead) {
  const struct {
    const char* Text;
    const char* Moves;  // x,y of each stone in order
    size_t Opening;     // the leading stones that are the opening
  } cases[] = {
      {"(;GM[4]SZ[20];B[jj];W[kk])", "9,9 10,10", 0},
      {" ( ; FF[4] GM[4] SZ[20] PB[a\\]b] \n ;B[jj] C[12 ms] ; W[kk] ) ", "9,9 10,10", 0},
      {"(;GM[4]AB[jj][ll]AW[kk];W[aa])", "9,9 10,10 11,11 0,0", 3},  // set-up stones laid in turn
      {"(;GM[4]AB[jj]AW[kk])", "9,9 10,10", 2},
      {"(;GM[4]AB[jj:jk]AW[kj][kk];B[aa])", "9,9 10,9 9,10 10,10 0,0", 4},  // a rectangle of set-up stones
      {"(;GM[4];B[jj](;W[kk];B[ll])(;W[aa]))", "9,9 10,10 11,11", 0},  // the first variation
      {"(;GM[4])", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TSgfGame game;
    std::string error;
    ASSERT_TRUE(ReadSgf(c.Text, game, error)) << error;
    std::string moves;
    for (const TSgfMove& m : game.Moves) moves += (moves.empty() ? "" : " ") + std::to_string(m.X) + "," + std::to_string(m.Y);
    EXPECT_EQ(moves, c.Moves);
    for (size_t i = 0; i < game.Moves.size(); ++i) EXPECT_EQ(game.Moves[i].Opening, i < c.Opening) << i;
  }
}

TEST(Sgf, WhatIsNoGameOfThisBoardIsRefused) {
  const struct {
    const char* Text;
    const char* Error;
  } cases[] = {
      {"", "does not begin"},
      {"(;GM[1];B[aa])", "not a Gomoku game"},
      {"(;GM[4]SZ[15];B[aa])", "not 20 x 20"},
      {"(;GM[4];B[jj];B[kk])", "out of turn"},
      {"(;GM[4];W[jj])", "out of turn"},
      {"(;GM[4];B[jj];W[jj])", "taken cell"},
      {"(;GM[4];B[uu])", "off the board"},
      {"(;GM[4];B[])", "a pass"},
      {"(;GM[4];B[jj]", "not closed"},
      {"(;GM[4];B[jj", "not closed"},
      {"(;GM[4]AB[jj][kk];W[aa])", "in turn"},
      {"(;GM[4]AB[jj]AW[jj])", "two set-up stones"},
      {"(;GM[4];B[jj]AB[kk])", "after the first move"},
      {"()", "no node"},
      {"(;GM[4]x)", "unexpected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TSgfGame game;
    std::string error;
    EXPECT_FALSE(ReadSgf(c.Text, game, error));
    EXPECT_NE(error.find(c.Error), std::string::npos) << error;
  }
}

}  // namespace
