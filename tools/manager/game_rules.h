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

// The stones of a game so far: cells 0 empty, 1 black, 2 white, and the
// moves in order (black first).
struct TGamePosition {
  int Cells[MatchBoardSize][MatchBoardSize] = {};
  std::vector<TMatchMove> Moves;

  int ColourToMove() const { return Moves.size() % 2 == 0 ? 1 : 2; }
  bool Full() const { return Moves.size() >= size_t(MatchBoardSize * MatchBoardSize); }
  // True when x,y is on the board and empty.
  bool Free(int x, int y) const;
  // Puts the stone of the colour to move; the caller has checked Free.
  void Play(int x, int y);
  // Takes the last stone off.
  void Undo();
  void Clear();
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
