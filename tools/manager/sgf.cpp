/*
 * Writes a game as SGF text and reads such text back into moves, names and comments. ReadSgf walks
 * the main line with TReader, a cursor over the text, and replays each stone on a TGamePosition,
 * which supplies the turn order and the taken cells. Set-up stones are gathered first and laid
 * just before the first move, or at the end when there are no moves. After the main line the rest
 * of the tree is scanned only to find the closing bracket.
 */
#include "sgf.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A property value with ']' and '\' escaped.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // An unescaped ']' would end the value early; Value takes the backslashes out again.
    if (c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Columns and rows 0 to 19 become 'a' to 't', so 3,15 is written "dp".
std::string Point(int x, int y) { return std::string(1, char('a' + x)) + char('a' + y); }

// A small reader of the SGF grammar: game trees of nodes of properties.
struct TReader {
  // A reference, so the text must outlive the reader.
  const std::string& Text;
  size_t At = 0;
  std::string Error;

  void SkipBlanks() {
    while (At < Text.size() && std::isspace(static_cast<unsigned char>(Text[At]))) ++At;
  }
  bool Peek(char c) {
    SkipBlanks();
    return At < Text.size() && Text[At] == c;
  }
  // One value "[...]" with its escapes removed.
  bool Value(std::string& value) {
    // False with Error empty means that no value starts here; false with Error set means that one
    // was left open. Callers have to tell the two apart.
    if (!Peek('[')) return false;
    ++At;
    value.clear();
    while (At < Text.size() && Text[At] != ']') {
      // Steps over the backslash, so that the character after it is taken as it is, even a ']'.
      if (Text[At] == '\\' && At + 1 < Text.size()) ++At;
      value += Text[At++];
    }
    if (At >= Text.size()) {
      Error = "a property value is not closed";
      return false;
    }
    ++At;
    return true;
  }
};

bool ReadPoint(const std::string& value, int& x, int& y) {
  // Turns away the empty value of a pass as well as point ranges such as "aa:cc".
  if (value.size() != 2) return false;
  x = value[0] - 'a';
  y = value[1] - 'a';
  return x >= 0 && y >= 0 && x < MatchBoardSize && y < MatchBoardSize;
}

}  // namespace

std::string WriteSgf(const TSgfGame& game) {
  std::string out = "(;FF[4]GM[4]SZ[20]CA[UTF-8]AP[" + Escaped(game.Application) + "]";
  if (!game.Name.empty()) out += "GN[" + Escaped(game.Name) + "]";
  if (!game.Black.empty()) out += "PB[" + Escaped(game.Black) + "]";
  if (!game.White.empty()) out += "PW[" + Escaped(game.White) + "]";
  if (!game.Result.empty()) out += "RE[" + Escaped(game.Result) + "]";
  if (!game.Comment.empty()) out += "C[" + Escaped(game.Comment) + "]";
  out += "\n";
  for (size_t i = 0; i < game.Moves.size(); ++i) {
    const TSgfMove& m = game.Moves[i];
    // The colour comes from the place in the list, so Moves must alternate from black, opening
    // stones included.
    out += std::string(";") + (i % 2 == 0 ? "B[" : "W[") + Point(m.X, m.Y) + "]";
    if (m.Opening) out += "C[opening]";
    else if (m.Ms >= 0) out += "C[" + std::to_string(std::lround(m.Ms)) + " ms]";
    if (i % 10 == 9) out += "\n";
  }
  out += ")\n";
  return out;
}

bool ReadSgf(const std::string& text, TSgfGame& game, std::string& error, size_t* next) {
  // Cleared at once, so after a failure the game holds just what was read up to the error.
  game = TSgfGame();
  game.Application.clear();
  TReader reader{text, 0, {}};
  if (!reader.Peek('(')) {
    error = "not an SGF game: it does not begin with '('";
    return false;
  }
  ++reader.At;
  TGamePosition position;
  std::vector<TMatchMove> setup[2];  // AB and AW stones
  bool sawNode = false, inMoves = false;
  // The set-up stones become the opening, laid black and white in turn.
  auto laySetup = [&] {
    const size_t blacks = setup[0].size(), whites = setup[1].size();
    // Black may have as many stones as white or one more: 3 and 2 can be laid in turn, 2 and 3
    // cannot.
    if (whites > blacks || blacks > whites + 1) {
      error = "the set-up stones cannot be laid black and white in turn";
      return false;
    }
    for (size_t i = 0; i < blacks + whites; ++i) {
      // Takes the lists in turn: i = 0, 1, 2 reads black 0, white 0, black 1. The count test above
      // keeps i / 2 in range.
      const TMatchMove& m = setup[i % 2][i / 2];
      if (!position.Free(m.X, m.Y)) {
        error = "two set-up stones on one cell";
        return false;
      }
      position.Play(m.X, m.Y);
      game.Moves.push_back({m.X, m.Y, -1, true});
    }
    return true;
  };
  // The opening '(' has been consumed already.
  int depth = 1;
  // The main line: nodes in order; a variation's first branch is followed
  // and the game ends where that branch ends.
  while (depth > 0) {
    reader.SkipBlanks();
    if (reader.At >= text.size()) {
      error = "the game is not closed with ')'";
      return false;
    }
    const char c = text[reader.At];
    if (c == '(') {
      ++depth;
      ++reader.At;
      continue;
    }
    // The bracket is left unread, so that the loop after the main line counts it.
    if (c == ')') {
      // The end of the first branch ends the main line.
      break;
    }
    if (c != ';') {
      error = std::string("unexpected '") + c + "' in the game";
      return false;
    }
    ++reader.At;
    sawNode = true;
    // The properties of one node.
    for (;;) {
      reader.SkipBlanks();
      std::string name;
      while (reader.At < text.size() && std::isupper(static_cast<unsigned char>(text[reader.At])))
        name += text[reader.At++];
      // Anything but a capital letter ends the node, and the outer loop decides what it is.
      if (name.empty()) break;
      std::vector<std::string> values;
      std::string value;
      while (reader.Value(value)) values.push_back(value);
      // The value loop also stops at an unclosed value, and only Error shows that.
      if (!reader.Error.empty()) {
        error = reader.Error;
        return false;
      }
      if (values.empty()) {
        error = "property " + name + " has no value";
        return false;
      }
      // GM and SZ are checked when present; a file without them is accepted.
      if (name == "GM" && values[0] != "4") {
        error = "not a Gomoku game (GM[" + values[0] + "])";
        return false;
      }
      if (name == "SZ" && values[0] != "20" && values[0] != "20:20") {
        error = "the board is " + values[0] + ", not 20 x 20";
        return false;
      }
      if (name == "PB") game.Black = values[0];
      else if (name == "PW") game.White = values[0];
      else if (name == "RE") game.Result = values[0];
      else if (name == "GN") game.Name = values[0];
      else if (name == "AP") game.Application = values[0];
      else if (name == "C" && !inMoves) game.Comment = values[0];
      else if (name == "AB" || name == "AW") {
        if (inMoves || !position.Moves.empty()) {
          error = "set-up stones after the first move are not supported";
          return false;
        }
        for (const std::string& v : values) {
          int x, y;
          if (!ReadPoint(v, x, y)) {
            error = "set-up stone '" + v + "' is off the board";
            return false;
          }
          setup[name == "AW"].push_back({x, y});
        }
      } else if (name == "B" || name == "W") {
        if (!inMoves) {
          // The set-up stones must be on the board before the first move is checked, as they
          // decide whose turn it is and which cells are taken.
          if (!laySetup()) return false;
          inMoves = true;
        }
        const int colour = name == "B" ? 1 : 2;
        int x, y;
        // Set-up stones count: after four of them the first move is "move 5".
        const std::string where = "move " + std::to_string(position.Moves.size() + 1);
        if (values[0].empty()) {
          error = where + " is a pass";
          return false;
        }
        if (!ReadPoint(values[0], x, y)) {
          error = where + " '" + values[0] + "' is off the board";
          return false;
        }
        if (colour != position.ColourToMove()) {
          error = where + " is " + name + "'s, out of turn";
          return false;
        }
        if (!position.Free(x, y)) {
          error = where + " is on a taken cell";
          return false;
        }
        position.Play(x, y);
        game.Moves.push_back({x, y, -1, false});
      } else if (name == "C" && inMoves && !game.Moves.empty()) {
        // The comment goes to the last move read, so in a node it has to follow the B or W it
        // belongs to.
        TSgfMove& m = game.Moves.back();
        char* end;
        const double ms = std::strtod(values[0].c_str(), &end);
        if (values[0] == "opening") m.Opening = true;
        else if (end != values[0].c_str() && std::string(end) == " ms" && ms >= 0) m.Ms = ms;
      }
    }
  }
  if (!sawNode) {
    error = "the game has no node";
    return false;
  }
  // The rest of the tree: further variations are passed over.
  while (depth > 0 && reader.At < text.size()) {
    const char c = text[reader.At];
    // Values are skipped whole, so that brackets inside a comment are not counted as part of the
    // tree.
    if (c == '[') {
      std::string skipped;
      if (!reader.Value(skipped)) break;
      continue;
    }
    if (c == '(') ++depth;
    // In "(;B[aa](;W[bb])(;W[cc]))" the main line stops at the first ')' with depth 2; the count
    // then goes 1, 2, 1, 0.
    if (c == ')') --depth;
    ++reader.At;
  }
  if (depth > 0) {
    error = "the game is not closed with ')'";
    return false;
  }
  // The position just after the closing bracket, where a further game in the same text could
  // begin.
  if (next) *next = reader.At;
  if (!inMoves) {
    // Set-up stones alone.
    if (!laySetup()) return false;
  }
  return true;
}
