#include "sgf.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kavrin::manager {

namespace {

// A property value with ']' and '\' escaped.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string Point(int x, int y) { return std::string(1, char('a' + x)) + char('a' + y); }

// A small reader of the SGF grammar: game trees of nodes of properties.
struct TReader {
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
    if (!Peek('[')) return false;
    ++At;
    value.clear();
    while (At < Text.size() && Text[At] != ']') {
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
  // One property: its upper-case name and its values; false at the end of
  // the node (no name) or on an error.
  bool Property(std::string& name, std::vector<std::string>& values) {
    SkipBlanks();
    name.clear();
    values.clear();
    while (At < Text.size() && std::isupper(static_cast<unsigned char>(Text[At]))) name += Text[At++];
    if (name.empty()) return false;
    std::string value;
    while (Value(value)) values.push_back(value);
    if (Error.empty() && values.empty()) Error = "property " + name + " has no value";
    return Error.empty();
  }
};

bool ReadPoint(const std::string& value, int& x, int& y) {
  if (value.size() != 2) return false;
  x = value[0] - 'a';
  y = value[1] - 'a';
  return x >= 0 && y >= 0 && x < MatchBoardSize && y < MatchBoardSize;
}

// The points of a set-up value: one point, or a rectangle "aa:cc" in the
// compressed form.
bool ReadPoints(const std::string& value, std::vector<TMatchMove>& points) {
  int x0, y0, x1, y1;
  const size_t colon = value.find(':');
  if (colon == std::string::npos) {
    if (!ReadPoint(value, x0, y0)) return false;
    points.push_back({x0, y0});
    return true;
  }
  if (!ReadPoint(value.substr(0, colon), x0, y0) || !ReadPoint(value.substr(colon + 1), x1, y1)) return false;
  for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) points.push_back({x, y});
  return true;
}

// Reading one game: the main line's nodes into the game, step by step.
class TGameReader {
 public:
  TGameReader(const std::string& text, TSgfGame& game) : Reader{text, 0, {}}, Game(game) {}

  bool Read(std::string& error, size_t* next) {
    const bool read = Open() && MainLine() && SkipVariations() && (InMoves || LaySetup());
    error = Error;
    if (read && next) *next = Reader.At;
    return read;
  }

 private:
  bool Fail(const std::string& error) {
    Error = error;
    return false;
  }

  bool Open() {
    if (!Reader.Peek('(')) return Fail("not an SGF game: it does not begin with '('");
    ++Reader.At;
    return true;
  }

  // The main line: nodes in order; a variation's first branch is followed
  // and the game ends where that branch ends.
  bool MainLine() {
    bool sawNode = false;
    for (;;) {
      Reader.SkipBlanks();
      if (Reader.At >= Reader.Text.size()) return Fail("the game is not closed with ')'");
      const char c = Reader.Text[Reader.At];
      if (c == ')') break;
      ++Reader.At;
      if (c == '(') {
        ++Depth;
        continue;
      }
      if (c != ';') return Fail(std::string("unexpected '") + c + "' in the game");
      sawNode = true;
      if (!Node()) return false;
    }
    return sawNode || Fail("the game has no node");
  }

  // The properties of one node, each where it belongs.
  bool Node() {
    std::string name;
    std::vector<std::string> values;
    while (Reader.Property(name, values)) {
      const bool done = name == "B" || name == "W"     ? Move(name, values[0])
                        : name == "AB" || name == "AW" ? SetupStones(name, values)
                                                       : Header(name, values[0]);
      if (!done) return false;
    }
    return Reader.Error.empty() || Fail(Reader.Error);
  }

  // The game's information, and a move's comment with its answer time.
  bool Header(const std::string& name, const std::string& value) {
    if (name == "GM" && value != "4") return Fail("not a Gomoku game (GM[" + value + "])");
    if (name == "SZ" && value != "20" && value != "20:20") return Fail("the board is " + value + ", not 20 x 20");
    if (name == "PB") Game.Black = value;
    else if (name == "PW") Game.White = value;
    else if (name == "RE") Game.Result = value;
    else if (name == "GN") Game.Name = value;
    else if (name == "AP") Game.Application = value;
    else if (name == "C" && !InMoves) Game.Comment = value;
    else if (name == "C" && !Game.Moves.empty()) MoveComment(value);
    return true;
  }

  void MoveComment(const std::string& value) {
    TSgfMove& m = Game.Moves.back();
    char* end;
    const double ms = std::strtod(value.c_str(), &end);
    if (value == "opening") m.Opening = true;
    else if (end != value.c_str() && std::string(end) == " ms" && ms >= 0) m.Ms = ms;
  }

  bool SetupStones(const std::string& name, const std::vector<std::string>& values) {
    if (InMoves) return Fail("set-up stones after the first move are not supported");
    for (const std::string& v : values)
      if (!ReadPoints(v, Setup[name == "AW"])) return Fail("set-up stone '" + v + "' is off the board");
    return true;
  }

  // The set-up stones become the opening, laid black and white in turn.
  bool LaySetup() {
    const size_t blacks = Setup[0].size(), whites = Setup[1].size();
    if (whites > blacks || blacks > whites + 1)
      return Fail("the set-up stones cannot be laid black and white in turn: " + std::to_string(blacks) +
                  " black and " + std::to_string(whites) + " white");
    for (size_t i = 0; i < blacks + whites; ++i) {
      const TMatchMove& m = Setup[i % 2][i / 2];
      if (!Position.Free(m.X, m.Y)) return Fail("two set-up stones on one cell");
      Position.Play(m.X, m.Y);
      Game.Moves.push_back({m.X, m.Y, -1, true});
    }
    return true;
  }

  bool Move(const std::string& name, const std::string& value) {
    if (!InMoves) {
      if (!LaySetup()) return false;
      InMoves = true;
    }
    const std::string where = "move " + std::to_string(Position.Moves.size() + 1);
    int x, y;
    if (value.empty()) return Fail(where + " is a pass");
    if (!ReadPoint(value, x, y)) return Fail(where + " '" + value + "' is off the board");
    if ((name == "B" ? 1 : 2) != Position.ColourToMove()) return Fail(where + " is " + name + "'s, out of turn");
    if (!Position.Free(x, y)) return Fail(where + " is on a taken cell");
    Position.Play(x, y);
    Game.Moves.push_back({x, y, -1, false});
    return true;
  }

  // The rest of the tree: further variations are passed over.
  bool SkipVariations() {
    while (Depth > 0 && Reader.At < Reader.Text.size()) {
      const char c = Reader.Text[Reader.At];
      if (c == '[') {
        std::string skipped;
        if (!Reader.Value(skipped)) break;
        continue;
      }
      if (c == '(') ++Depth;
      if (c == ')') --Depth;
      ++Reader.At;
    }
    return Depth == 0 || Fail("the game is not closed with ')'");
  }

  TReader Reader;
  TSgfGame& Game;
  TGamePosition Position;
  std::vector<TMatchMove> Setup[2];  // AB and AW stones
  bool InMoves = false;
  int Depth = 1;  // the game's own parenthesis and the variations entered
  std::string Error;
};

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
    out += std::string(";") + (i % 2 == 0 ? "B[" : "W[") + Point(m.X, m.Y) + "]";
    if (m.Opening) out += "C[opening]";
    else if (m.Ms >= 0) out += "C[" + std::to_string(std::lround(m.Ms)) + " ms]";
    if (i % 10 == 9) out += "\n";
  }
  out += ")\n";
  return out;
}

bool ReadSgf(const std::string& text, TSgfGame& game, std::string& error, size_t* next) {
  game = TSgfGame();
  game.Application.clear();
  return TGameReader(text, game).Read(error, next);
}

}  // namespace kavrin::manager
