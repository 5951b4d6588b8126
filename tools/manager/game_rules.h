#pragma once
#include <string>
#include <vector>

namespace kavrin::manager {

// The rules a game manager enforces, shared by kavrin-match and kavrin-web:
// a 20 x 20 board, black first, colours alternating, five or more in a row
// win.
constexpr int MatchBoardSize = 20;

// One stone of an opening or of a game: board coordinates.
struct TMatchMove {
  int X, Y;
};
using TOpening = std::vector<TMatchMove>;

// A stone with its colour: 1 black, 2 white.
struct TGameStone {
  int X, Y, Colour;
};

// The stones of a game so far: cells 0 empty, 1 black, 2 white; the set-up
// (stones of either colour placed before play, in any number) and the
// colour to move first after it, then the moves in order, colours
// alternating. With no set-up black moves first, as in a game from the
// empty board or an opening played as moves.
struct TGamePosition {
  int Cells[MatchBoardSize][MatchBoardSize] = {};
  std::vector<TGameStone> Setup;
  int FirstToMove = 1;
  std::vector<TMatchMove> Moves;

  int ColourToMove() const { return Moves.size() % 2 == 0 ? FirstToMove : 3 - FirstToMove; }
  bool Full() const { return Setup.size() + Moves.size() >= size_t(MatchBoardSize * MatchBoardSize); }
  // True when x,y is on the board and empty.
  bool Free(int x, int y) const;
  // Puts a set-up stone, before any move; the caller has checked Free.
  void Place(int x, int y, int colour);
  // Puts the stone of the colour to move; the caller has checked Free.
  void Play(int x, int y);
  // Takes the last move off (never a set-up stone).
  void Undo();
  void Clear();
  // Every stone with its colour: the set-up's, then the moves.
  std::vector<TGameStone> Stones() const;
};

// Reads an openings file: one opening a line, each stone "dx,dy" as offsets
// from the centre (10,10), black first; '#' starts a comment line.
bool ReadOpenings(const std::string& path, std::vector<TOpening>& openings, std::string& error);

// "x,y" with optional blanks around either number; nothing else on the line.
bool ParseMove(const std::string& line, int& x, int& y);

// Whether the stone on x,y is part of five or more of its colour in a row.
// When row is given it receives the cells of the longest such row.
bool MakesFive(const int cells[MatchBoardSize][MatchBoardSize], int x, int y,
               std::vector<TMatchMove>* row = nullptr);

}  // namespace kavrin::manager
