#pragma once
#include <string>
#include <vector>

namespace kavrin::solve {

// The position a solve starts from, read from one of three text formats:
//   openings  one line of stones "dx,dy" as offsets from the centre (10,10),
//             black first, colours alternating ('#' lines are comments);
//   sgf       the main line of the first game of an SGF text (AB/AW set-up
//             stones, then B and W moves);
//   board     lines "x,y,who" as in a BOARD block: who 1 is the side to move,
//             2 the other side; an optional BOARD line first and DONE last.
// Stones end up with the side to move as side code 1 and the other side as 2,
// as the engine's searches want them.

enum class TInputFormat { Auto, Openings, Sgf, Board };

struct TPlacedStone {
  int X, Y;
  int Side;  // 1 the side to move, 2 the other side
};

struct TSolvePosition {
  std::vector<TPlacedStone> Stones;
  // "black" or "white" for the side to move when the format says colours
  // (openings, sgf); empty for the board format.
  std::string ToMove;
  std::string OtherColour() const { return ToMove == "black" ? "white" : ToMove == "white" ? "black" : ""; }
};

// The text as it may appear in a message: printable ASCII kept, every other
// byte written as \xNN, cut to at most max bytes of the original with "..."
// after.
std::string PrintableText(const std::string& text, size_t max = 60);

// The format of a text when none is named: SGF when it begins with '(',
// board when a line holds three comma-separated numbers or says BOARD or
// DONE, openings otherwise.
TInputFormat DetectFormat(const std::string& text);

// Reads the text in the given format. toMove ("black", "white" or empty for
// the colour whose turn it is) applies to the openings and sgf formats only.
// Refused with a reason in error: a malformed line, a stone off the board or
// on a taken cell, an SGF the reader refuses, an empty text, --to-move with
// the board format, and a position that already holds five in a row.
bool ReadSolvePosition(const std::string& text, TInputFormat format, const std::string& toMove,
                       TSolvePosition& position, std::string& error);

}  // namespace kavrin::solve
