#pragma once
#include <string>
#include <vector>

#include "game_rules.h"

namespace kavrin::manager {

// Games as SGF (FF[4], GM[4] for Gomoku, SZ[20]): the stones as alternating
// B and W moves, black first, coordinates as letters a.. for x and then y.
// Each move may carry its answer time in milliseconds as its comment
// ("1234 ms"); stones of an opening carry the comment "opening".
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

// Reads the first game of an SGF text (its main line): moves B and W in
// turn, black first, or set-up stones AB and AW before them (points or
// rectangles "aa:cc"; black's and white's stones are laid in turn, black
// first, and count as the opening). A move off the board, on a taken cell, a pass, out of turn, or
// a board size other than 20 is refused with a reason in error.
// With next given, it receives where the game tree ends, so that the games
// of a collection can be read one after the other.
bool ReadSgf(const std::string& text, TSgfGame& game, std::string& error, size_t* next = nullptr);

}  // namespace kavrin::manager
