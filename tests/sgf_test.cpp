// Games as SGF: the pieces every tool writes and reads with (escaped
// values, points, the grammar of game trees); what is written reads back
// the same, over many random games; what cannot be a game of this board is
// refused with a reason.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "sgf.h"

using namespace kavrin::manager;

namespace {

// A node tree as "A B (C (D) (E)) (F)": each node's property names, each
// variation in brackets.
std::string Shape(const TSgfNodeTree& tree) {
  // The property names of one node run together without a space, so a node with C and GN reads
  // "CGN". The brackets around a variation come from the caller, so the outermost tree has none.
  std::string out;
  for (const TSgfNode& node : tree.Sequence) {
    std::string names;
    for (const TSgfProperty& p : node) names += p.Name;
    out += (out.empty() ? "" : " ") + names;
  }
  for (const TSgfNodeTree& v : tree.Variations) out += " (" + Shape(v) + ")";
  return out;
}

// Used to build trees nested as deep as wanted, too long to write out in a table.
std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(SgfText, ValuesAreEscapedAndReadBackAsTheyWere) {
  const struct {
    const char* Text;
    const char* Escaped;
  } cases[] = {
      {"", ""},
      {"plain words", "plain words"},
      {"a]b", "a\\]b"},
      {"back\\slash", "back\\\\slash"},
      {"ends with \\", "ends with \\\\"},
      {"\\]", "\\\\\\]"},
      {"[bracketed]\nline", "[bracketed\\]\nline"},
      {"ünïcode ✓", "ünïcode ✓"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(SgfEscaped(c.Text), c.Escaped);
    TSgfNodeTree tree;
    std::string error;
    // The GN after the comment shows that the value ended where it should: an unescaped ']' would
    // close it early, and an unescaped backslash at its end would swallow the closing bracket.
    ASSERT_TRUE(ReadSgfNodeTree("(;C[" + SgfEscaped(c.Text) + "]GN[x])", tree, error)) << error;
    ASSERT_EQ(Shape(tree), "CGN");
    // An empty text must come back as one empty value, not as an empty list of values.
    EXPECT_EQ(tree.Sequence[0][0].Values, std::vector<std::string>{c.Text});
  }
}

TEST(SgfText, PointsNameTheCellsOfThisBoardOnly) {
  const struct {
    int X, Y;
    const char* Point;
  } cells[] = {{0, 0, "aa"}, {9, 9, "jj"}, {19, 0, "ta"}, {0, 19, "at"}, {19, 19, "tt"}, {3, 17, "dr"}};
  // The first letter is x and the second y, both counted from 'a': (3, 17) is "dr", as d is 3 and
  // r is 17. The last line of the board, 19, is 't'.
  for (const auto& c : cells) {
    SCOPED_TRACE(c.Point);
    EXPECT_EQ(SgfPoint(c.X, c.Y), c.Point);
    // Starting off the board shows up a reader that reports success without setting the
    // coordinates.
    int x = -1, y = -1;
    ASSERT_TRUE(ReadSgfPoint(c.Point, x, y));
    EXPECT_EQ(x, c.X);
    EXPECT_EQ(y, c.Y);
  }
  // 'u' would be 20, one past the board, and '`' is the character just before 'a', so both ends of
  // the range are tried in either letter.
  for (const char* off : {"", "a", "abc", "ua", "au", "Aa", "a`", "a:"}) {
    int x, y;
    EXPECT_FALSE(ReadSgfPoint(off, x, y)) << off;
  }
  // Set-up values: a point or a rectangle given by any two opposite corners.
  const struct {
    const char* Value;
    // The order is x first, then y within it, whichever corners are given. In "ac:ba" the corners
    // are (0, 2) and (1, 0), so the smaller and larger value must be taken for x and y apart: x
    // runs 0 to 1 and y 0 to 2.
    const char* Cells;  // x,y in order, or "!" when refused
  } setups[] = {{"jj", "9,9"},           {"aa:bc", "0,0 0,1 0,2 1,0 1,1 1,2"}, {"bc:aa", "0,0 0,1 0,2 1,0 1,1 1,2"},
                {"ac:ba", "0,0 0,1 0,2 1,0 1,1 1,2"}, {"tt:tt", "19,19"},    {"sa:ta", "18,0 19,0"},
                {"uu", "!"},           {"aa:uu", "!"},          {"aa:", "!"},         {":aa", "!"}};
  for (const auto& s : setups) {
    std::vector<TMatchMove> cells;
    const bool read = ReadSgfPoints(s.Value, cells);
    EXPECT_EQ(read, s.Cells[0] != '!') << s.Value;
    if (!read) continue;
    std::string text;
    for (const TMatchMove& m : cells) text += (text.empty() ? "" : " ") + std::to_string(m.X) + "," + std::to_string(m.Y);
    EXPECT_EQ(text, s.Cells) << s.Value;
  }
  EXPECT_EQ(SgfMove(true, 9, 9), ";B[jj]");
  EXPECT_EQ(SgfMove(false, 19, 0), ";W[ta]");
}

TEST(SgfText, AnswerTimesAreCommentsInMilliseconds) {
  EXPECT_EQ(SgfMs(1234.4), "1234 ms");
  // A half is rounded up, while 1234.4 above goes down to 1234.
  EXPECT_EQ(SgfMs(0.5), "1 ms");
  EXPECT_EQ(SgfMs(0), "0 ms");
  // -1 stands for "no time here". A negative time gives the same -1 and not its own value, and the
  // space before "ms" is required. The values compare exactly because doubles hold them all
  // without rounding.
  const struct {
    const char* Comment;
    double Ms;
  } cases[] = {{"1234 ms", 1234}, {"0 ms", 0}, {"2.5 ms", 2.5}, {"-5 ms", -1},
               {"12 m", -1},      {"12ms", -1}, {" ms", -1},     {"opening", -1}};
  for (const auto& c : cases) EXPECT_EQ(ReadSgfMs(c.Comment), c.Ms) << c.Comment;
}

TEST(SgfText, TheRootCarriesTheInformationThatIsGiven) {
  // The root is left open, without its ')', so that moves can be appended to it. Fields that are
  // empty write no property at all.
  EXPECT_EQ(SgfRoot("app", {}), "(;FF[4]GM[4]SZ[20]CA[UTF-8]AP[app]");
  EXPECT_EQ(SgfRoot("a]p", {"B]", "W", "B+", "g\\1", "c"}),
            "(;FF[4]GM[4]SZ[20]CA[UTF-8]AP[a\\]p]GN[g\\\\1]PB[B\\]]PW[W]RE[B+]C[c]");
}

TEST(SgfText, GameTreesAreReadWithTheirVariationsOrRefusedWithAReason) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    std::string Text;
    // Lower-case letters inside a property name are dropped, so "AddBlack" reads as AB, but a name
    // cannot begin with one, as the "x[1]" case shows.
    const char* Shape;  // or "!" and the error's words
  } cases[] = {
      {"(;A[1])", "A"},
      {"(;A[1];B[2](;C[3](;D[4])(;E[5]))(;F[6]))", "A B (C (D) (E)) (F)"},
      {" ( ;A[1] B[2][3]\n ; C [4] ( ;D[5] ) ( ;E[6] ) ) ", "AB C (D) (E)"},
      {"(;AddBlack[aa]PLayer[B])", "ABPL"},
      {bom + "(;GM[4];B[jj])", "GM B"},
      {"(;A[1])(;B[2])", "A"},  // the first game of a collection
      {"", "!does not begin"},
      {bom, "!does not begin"},
      {" " + bom + "(;A[1])", "!does not begin"},
      {"(;A)", "!property A has no value"},
      {"(;A[1]", "!not closed with ')'"},
      {"(;A[1", "!a property value is not closed"},
      {"(;A[1\\])", "!a property value is not closed"},
      {"()", "!a game tree has no node"},
      {"((;A[1]))", "!a game tree has no node"},
      {"(;A[1]())", "!a game tree has no node"},
      {"(;x[1])", "!unexpected 'x'"},
      {"(;A[1](;B[2]);C[3])", "!unexpected ';'"},
      {"(;A[1]]", "!unexpected ']'"},
      {"(;A[1]" + Repeated("(;B[2]", 1001) + std::string(1002, ')'), "!nested too deep"},
  };
  for (const auto& c : cases) {
    // Cut to 60 characters because the nesting case is thousands of characters long.
    SCOPED_TRACE(c.Text.substr(0, 60));
    TSgfNodeTree tree;
    std::string error;
    const bool read = ReadSgfNodeTree(c.Text, tree, error);
    const std::string shape = c.Shape;
    if (shape[0] == '!') {
      EXPECT_FALSE(read);
      // A part of the message is enough, so its other words may change without breaking the test.
      EXPECT_NE(error.find(shape.substr(1)), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(Shape(tree), shape);
  }
  // Where a game tree ends, for reading a collection on; a byte-order mark counts.
  TSgfNodeTree tree;
  std::string error;
  size_t next = 0;
  ASSERT_TRUE(ReadSgfNodeTree(bom + " (;A[1](;B[2]))\n(;C[3])", tree, error, &next));
  // The 15 characters are the leading space and the tree up to its last ')'. The line break after
  // it is not counted, so the next read has to skip it.
  EXPECT_EQ(next, bom.size() + 15);
  // The main line's reader is built on the same grammar.
  TSgfGame game;
  ASSERT_TRUE(ReadSgf(bom + "(;GM[4]AddBlack[jj]AddWhite[kk];B[ll])", game, error, &next)) << error;
  // Two set-up stones and one move.
  EXPECT_EQ(game.Moves.size(), 3u);
  EXPECT_EQ(next, bom.size() + 38);
  // Nesting just within the bound is read.
  ASSERT_TRUE(ReadSgfNodeTree("(;A[1]" + Repeated("(;B[2]", 1000) + std::string(1001, ')'), tree, error)) << error;
}

// Builds a game of 0 to 119 stones on distinct cells. The names hold a bracket and a backslash so
// that the round trip goes through the escaping as well. The same generator state gives the same
// game, so adding or reordering draws changes the games that follow.
TSgfGame RandomGame(std::mt19937& random) {
  TSgfGame game;
  game.Black = "brain [one]";
  game.White = "back\\slash";
  game.Result = random() % 2 ? "B+" : "W+T";
  game.Comment = "opening 3: five";
  TGamePosition position;
  const int stones = int(random() % 120);
  // With fewer stones than this number, all stones of the game are opening stones.
  const int opening = int(random() % 6);
  while (int(position.Moves.size()) < stones) {
    const int x = int(random() % 20), y = int(random() % 20);
    // A taken cell is drawn again; at most 119 of the 400 cells get filled, so the loop finds a
    // free one soon.
    if (!position.Free(x, y)) continue;
    const bool placed = int(position.Moves.size()) < opening;
    // An opening stone has no answer time, marked by -1; the other times are whole milliseconds
    // from 0 to 4999.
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
    // The end is counted from the start of the substring, not of the collection, so it is added
    // up. The line break after each game is left for the next read to skip as leading space.
    at += next;
    EXPECT_EQ(read.Black, written.Black);
    EXPECT_EQ(read.White, written.White);
    EXPECT_EQ(read.Result, written.Result);
    EXPECT_EQ(read.Comment, written.Comment);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(read.Moves.size(), written.Moves.size());
    for (size_t i = 0; i < read.Moves.size(); ++i) {
      EXPECT_EQ(read.Moves[i].X, written.Moves[i].X);
      EXPECT_EQ(read.Moves[i].Y, written.Moves[i].Y);
      EXPECT_EQ(read.Moves[i].Opening, written.Moves[i].Opening);
      // The file holds whole milliseconds, so the time written is compared after rounding; an
      // opening stone reads back as -1.
      EXPECT_EQ(read.Moves[i].Ms, written.Moves[i].Opening ? -1 : std::round(written.Moves[i].Ms));
    }
  }
  // Nothing but white space may be left after the last game, or a game was not read to its end.
  EXPECT_EQ(collection.find_first_not_of(" \n", at), std::string::npos);
}

TEST(Sgf, TheHeaderAndMovesAreWrittenAsViewersExpect) {
  TSgfGame game;
  game.Black = "A";
  game.Moves = {{9, 9, -1, true}, {19, 0, 1234.4, false}};
  // Opening stones are written as ordinary moves with the comment "opening", not as set-up stones,
  // and colours alternate from Black. White has no name here, so PW is left out.
  EXPECT_EQ(WriteSgf(game), "(;FF[4]GM[4]SZ[20]CA[UTF-8]AP[Kavrin]PB[A]\n;B[jj]C[opening];W[ta]C[1234 ms])\n");
}

TEST(Sgf, OtherFormsOfAGameAreRead) {
  const struct {
    const char* Text;
    // Set-up stones are taken in turn from the black and the white list. AB[jj:jk] AW[kj][kk]
    // gives black 9,9 and 9,10 and white 10,9 and 10,10, hence 9,9 10,9 9,10 10,10. After three
    // such stones White is to move, which is why W[aa] is accepted in the third case.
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
    // The opening flag must be set on the leading stones and clear on the rest, so both directions
    // are checked.
    for (size_t i = 0; i < game.Moves.size(); ++i) EXPECT_EQ(game.Moves[i].Opening, i < c.Opening) << i;
  }
}

// Black begins and the colours alternate, so a first move by White or two black moves running are
// refused. Set-up stones must allow the same order: two black ones without a white one cannot be
// laid in turn.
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
    // A refusal that leaves the error empty fails here too, as each expected text has at least one
    // word.
    EXPECT_NE(error.find(c.Error), std::string::npos) << error;
  }
}

}  // namespace
