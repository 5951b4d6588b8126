/*
 * Turns a text in one of three formats into the stones a solve starts from, each stored relative
 * to the side to move. ReadSolvePosition is the way in: it clears the result, checks the
 * arguments, settles the format, hands the text to one reader and then refuses a position that
 * already holds a five. The openings and SGF readers build a list of moves and share FromColours,
 * which checks it and turns colours into sides; the board reader gets sides directly from the
 * text. A failure returns false with the reason in error, and the position may then be partly
 * filled.
 */
#include "position.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "game_rules.h"
#include "sgf.h"
#include "text.h"

namespace kavrin::solve {

using manager::MakesFive;
using manager::MatchBoardSize;
using manager::ReadSgf;
using manager::TGamePosition;
using manager::TMatchMove;
using manager::TSgfGame;
using manager::Trimmed;
using manager::TSgfMove;

namespace {

// Whole numbers separated by commas and nothing else, blanks allowed around
// the numbers when blanks is true. A number is an optional sign and at most
// six digits, so that no value can wrap: anything longer is refused, and
// the callers' range checks do the rest.
bool ParseNumbers(const std::string& text, bool blanks, int* out, int count) {
  // One cursor runs through the whole text, and out is filled as it goes, so a refused text may
  // leave some entries written. With blanks allowed, "1, -2,3" gives 1, -2 and 3; "+-3" fails
  // because only one sign is taken before the digits.
  size_t i = 0;
  auto skip = [&] {
    while (blanks && i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  for (int k = 0; k < count; ++k) {
    skip();
    if (k > 0) {
      if (i >= text.size() || text[i] != ',') return false;
      ++i;
      skip();
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int digits = 0, value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // Leading zeros count too, so "0000001" is refused.
      if (++digits > 6) return false;
      value = value * 10 + (text[i++] - '0');
    }
    if (digits == 0) return false;
    out[k] = negative ? -value : value;
  }
  skip();
  // Leftover text is an error: "1,2,3" does not pass as a pair.
  return i == text.size();
}

// "a,b,c" with three whole numbers and nothing else (blanks allowed around
// the numbers).
bool ParseTriple(const std::string& line, int& a, int& b, int& c) {
  // Parsing into a local array leaves the caller's variables untouched on failure.
  int v[3];
  if (!ParseNumbers(line, true, v, 3)) return false;
  a = v[0];
  b = v[1];
  c = v[2];
  return true;
}

// "dx,dy" with nothing else.
bool ParsePair(const std::string& word, int& a, int& b) {
  // Words arrive already split at blanks, so "1, 2" comes in as "1," and "2", and both are
  // refused.
  int v[2];
  if (!ParseNumbers(word, false, v, 2)) return false;
  a = v[0];
  b = v[1];
  return true;
}

// Must hold before a cell is used as an array index.
bool OnBoard(int x, int y) { return x >= 0 && x < MatchBoardSize && y >= 0 && y < MatchBoardSize; }

// Stones in playing order, black first, to the sides of the solve: the
// colour to move (the one whose turn it is unless named) becomes side 1.
bool FromColours(const std::vector<TMatchMove>& moves, const std::string& toMove, TSolvePosition& position,
                 std::string& error) {
  // The whole list is replayed before the position is changed; the replay serves only to find
  // taken cells.
  TGamePosition game;
  for (size_t i = 0; i < moves.size(); ++i) {
    const TMatchMove& m = moves[i];
    if (!OnBoard(m.X, m.Y)) {
      error = "stone " + std::to_string(i + 1) + " (" + std::to_string(m.X) + "," + std::to_string(m.Y) +
              ") is off the board";
      return false;
    }
    if (!game.Free(m.X, m.Y)) {
      error = "stone " + std::to_string(i + 1) + " (" + std::to_string(m.X) + "," + std::to_string(m.Y) +
              ") is on a taken cell";
      return false;
    }
    game.Play(m.X, m.Y);
  }
  position.ToMove = toMove.empty() ? (moves.size() % 2 == 0 ? "black" : "white") : toMove;
  // Relies on toMove being empty, "black" or "white", which ReadSolvePosition has checked; other
  // text would count as white.
  const int moverColour = position.ToMove == "black" ? 1 : 2;
  for (size_t i = 0; i < moves.size(); ++i) {
    const int colour = i % 2 == 0 ? 1 : 2;
    // With three stones and no colour named, white is to move, so the sides are 2, 1, 2; naming
    // black makes them 1, 2, 1.
    position.Stones.push_back({moves[i].X, moves[i].Y, colour == moverColour ? 1 : 2});
  }
  return true;
}

bool ReadOpeningsText(const std::string& text, const std::string& toMove, TSolvePosition& position,
                      std::string& error) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string word;
    std::vector<TMatchMove> moves;
    while (words >> word) {
      int dx, dy;
      if (!ParsePair(word, dx, dy)) {
        error = "'" + PrintableText(word) + "' is not a stone \"dx,dy\" (offsets from 10,10)";
        return false;
      }
      // "0,0" becomes 10,10 and "-1,2" becomes 9,12. Large offsets pass here and are refused by
      // FromColours; six digits cannot overflow the sum.
      moves.push_back({10 + dx, 10 + dy});
    }
    // Returns from inside the loop, so only the first line of stones is read and later ones are
    // ignored.
    return FromColours(moves, toMove, position, error);
  }
  error = "no position given: the text holds no line of stones";
  return false;
}

bool ReadSgfText(const std::string& text, const std::string& toMove, TSolvePosition& position, std::string& error) {
  TSgfGame game;
  std::string why;
  if (!ReadSgf(text, game, why)) {
    error = "SGF: " + PrintableText(why, 200);
    return false;
  }
  std::vector<TMatchMove> moves;
  // Only the cells are kept: FromColours gives colours by place in the list, first black, then
  // alternating.
  for (const TSgfMove& m : game.Moves) moves.push_back({m.X, m.Y});
  return FromColours(moves, toMove, position, error);
}

// Appends to position.Stones, which must be empty on entry. ToMove is left empty, as this format
// names no colours.
bool ReadBoardText(const std::string& text, TSolvePosition& position, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  bool taken[MatchBoardSize][MatchBoardSize] = {};
  int number = 0;
  while (std::getline(lines, line)) {
    // Blank lines are counted as well, so a message gives the line's number in the input.
    ++number;
    line = Trimmed(line);
    if (line.empty()) continue;
    // After the first stone a BOARD line is no longer skipped and fails as a malformed triple.
    if (line == "BOARD" && position.Stones.empty()) continue;
    // Text after DONE is not read. BOARD followed directly by DONE is accepted as an empty board.
    if (line == "DONE") break;
    int x, y, who;
    const std::string where = "line " + std::to_string(number) + " '" + PrintableText(line) + "'";
    if (!ParseTriple(line, x, y, who)) {
      error = where + " is not \"x,y,who\"";
      return false;
    }
    if (!OnBoard(x, y)) {
      error = where + " is off the board";
      return false;
    }
    if (who != 1 && who != 2) {
      error = where + ": who must be 1 (the side to move) or 2 (the other side)";
      return false;
    }
    if (taken[x][y]) {
      error = where + " is on a taken cell";
      return false;
    }
    taken[x][y] = true;
    position.Stones.push_back({x, y, who});
  }
  return true;
}

}  // namespace

std::string PrintableText(const std::string& text, size_t max) {
  std::string out;
  // The limit applies to input bytes; the result can be longer, since an escaped byte takes four
  // characters.
  const size_t n = std::min(text.size(), max);
  for (size_t i = 0; i < n; ++i) {
    // Without the unsigned cast a byte above 0x7F could turn negative and print as more than two
    // hex digits.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (text.size() > max) out += "...";
  return out;
}

TInputFormat DetectFormat(const std::string& text) {
  const std::string all = Trimmed(text);
  if (!all.empty() && all[0] == '(') return TInputFormat::Sgf;
  std::istringstream lines(all);
  std::string line;
  while (std::getline(lines, line)) {
    line = Trimmed(line);
    int a, b, c;
    // One matching line anywhere decides, so a board text with a malformed line before it still
    // goes to the board reader, which names the bad line.
    if (line == "BOARD" || line == "DONE" || ParseTriple(line, a, b, c)) return TInputFormat::Board;
  }
  return TInputFormat::Openings;
}

bool ReadSolvePosition(const std::string& text, TInputFormat format, const std::string& toMove,
                       TSolvePosition& position, std::string& error) {
  // The readers append stones, so those of an earlier call must go first.
  position = TSolvePosition();
  if (Trimmed(text).empty()) {
    error = "no position given: the input is empty";
    return false;
  }
  if (!toMove.empty() && toMove != "black" && toMove != "white") {
    error = "the side to move must be black or white, not '" + PrintableText(toMove) + "'";
    return false;
  }
  // DetectFormat never returns Auto, so the switch below always meets a concrete format.
  if (format == TInputFormat::Auto) format = DetectFormat(text);
  bool ok = false;
  switch (format) {
    case TInputFormat::Openings:
      ok = ReadOpeningsText(text, toMove, position, error);
      break;
    case TInputFormat::Sgf:
      ok = ReadSgfText(text, toMove, position, error);
      break;
    case TInputFormat::Board:
      if (!toMove.empty()) {
        error = "the board format says who is to move (who 1); --to-move applies to openings and sgf only";
        return false;
      }
      ok = ReadBoardText(text, position, error);
      break;
    case TInputFormat::Auto:
      break;
  }
  if (!ok) return false;
  // A finished game has nothing left to solve.
  int cells[MatchBoardSize][MatchBoardSize] = {};
  // All stones are placed before any is tested, and each one is tested, because the board format
  // has no playing order and so no known last move.
  for (const TPlacedStone& s : position.Stones) cells[s.X][s.Y] = s.Side;
  for (const TPlacedStone& s : position.Stones)
    if (MakesFive(cells, s.X, s.Y)) {
      error =
          "the position already holds five in a row (through " + std::to_string(s.X) + "," + std::to_string(s.Y) + ")";
      return false;
    }
  return true;
}

}  // namespace kavrin::solve
