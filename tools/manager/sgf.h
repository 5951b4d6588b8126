#pragma once
#include <string>
#include <vector>

#include "game_rules.h"

namespace kavrin::manager {

// The pieces of SGF text every tool writes and reads with: the grammar of
// game trees, escaped values, points, move nodes and the root's information.

// A property value with ']' and '\' escaped.
std::string SgfEscaped(const std::string& text);

// The point of a cell: a letter a.. for x and then one for y ("jj" is 9,9).
std::string SgfPoint(int x, int y);

// The cell of a point on the 20 x 20 board; false for anything else, a pass
// "" included (on this board "tt" is the cell 19,19, not a pass as on 19 x 19).
bool ReadSgfPoint(const std::string& value, int& x, int& y);

// The cells of a set-up value, added to cells: one point, or a rectangle
// "aa:cc" in the compressed form; false when a corner is off the board.
bool ReadSgfPoints(const std::string& value, std::vector<TMatchMove>& cells);

// One move node, ";B[jj]" or ";W[jj]".
std::string SgfMove(bool black, int x, int y);

// A move's answer time as its comment's text, "1234 ms"; read back, -1
// when the comment is not an answer time.
std::string SgfMs(double ms);
double ReadSgfMs(const std::string& comment);

// A game's information, in the root node.
struct TSgfInfo {
  std::string Black, White;  // PB, PW
  std::string Result;        // RE
  std::string Name;          // GN
  std::string Comment;       // C
};

// The root node as the tools begin it, "(;FF[4]GM[4]SZ[20]CA[UTF-8]AP[...]",
// then GN, PB, PW, RE and C where they are given; no newline.
std::string SgfRoot(const std::string& application, const TSgfInfo& info);

// The SGF grammar: a game tree is a sequence of nodes and then its
// variations, a node a list of properties, a property an upper-case name
// (lower-case letters in a name, as old files write "AddBlack", are passed
// over) with one value or more, escapes removed.
struct TSgfProperty {
  std::string Name;
  std::vector<std::string> Values;
};
using TSgfNode = std::vector<TSgfProperty>;
struct TSgfNodeTree {
  std::vector<TSgfNode> Sequence;  // one node at least
  std::vector<TSgfNodeTree> Variations;
};

// Reads the first game tree of a text as written; a UTF-8 byte-order mark
// before it is skipped, and nesting is bounded so that a hostile file
// cannot exhaust the stack. False with a reason in error. With next given,
// it receives where the game tree ends (after its ')'), so that the games
// of a collection can be read one after the other.
bool ReadSgfNodeTree(const std::string& text, TSgfNodeTree& tree, std::string& error, size_t* next = nullptr);

// Games as SGF (FF[4], GM[4] for Gomoku, SZ[20]): the stones as alternating
// B and W moves, black first. Each move may carry its answer time in
// milliseconds as its comment ("1234 ms"); stones of an opening carry the
// comment "opening".
struct TSgfMove {
  int X = 0, Y = 0;
  double Ms = -1;        // answer time; -1 when unknown or an opening stone
  bool Opening = false;
};

struct TSgfGame {
  std::string Black, White;  // PB, PW
  std::string Result;        // RE: "B+", "W+", "B+F" (won by the other's fault), "0" (draw), "" unknown
  std::string Name;          // GN
  std::string Comment;       // the root's C
  std::string Application = "Kavrin";  // AP
  std::vector<TSgfMove> Moves;
};

// One game tree "(;FF[4]...)"; several in a row make a collection.
std::string WriteSgf(const TSgfGame& game);

// Reads the first game of an SGF text (its main line, the first variation
// wherever the tree branches): moves B and W in turn, black first, or
// set-up stones AB and AW before them (points or rectangles "aa:cc";
// black's and white's stones are laid in turn, black first, and count as
// the opening). A move off the board, on a taken cell, a pass, out of turn,
// or a board size other than 20 is refused with a reason in error.
// With next given, it receives where the game tree ends.
bool ReadSgf(const std::string& text, TSgfGame& game, std::string& error, size_t* next = nullptr);

}  // namespace kavrin::manager
