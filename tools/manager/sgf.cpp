/*
 * Writes games as SGF text and reads them back. Reading runs in two stages: TTreeReader checks the
 * grammar alone and builds a tree of nodes, then TGameReader follows the first variations and
 * replays the stones on a TGamePosition, which tells whose turn it is and which cells are free.
 * Both stop at the first failure and keep its reason for the caller. Set-up stones are gathered
 * until the first move or the end of the game, since they can be laid in turn only once all are
 * known.
 */
#include "sgf.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace kavrin::manager {

std::string SgfEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // An unescaped backslash at the end of a value would swallow the closing bracket, so it is
    // escaped as well as the bracket.
    if (c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string SgfPoint(int x, int y) { return std::string(1, char('a' + x)) + char('a' + y); }

bool ReadSgfPoint(const std::string& value, int& x, int& y) {
  if (value.size() != 2) return false;
  x = value[0] - 'a';
  y = value[1] - 'a';
  // Counted from 'a', 't' gives 19 and 'u' gives 20, which is refused; upper-case letters come out
  // negative. x and y are overwritten even then.
  return x >= 0 && y >= 0 && x < MatchBoardSize && y < MatchBoardSize;
}

bool ReadSgfPoints(const std::string& value, std::vector<TMatchMove>& cells) {
  int x0, y0, x1, y1;
  const size_t colon = value.find(':');
  if (colon == std::string::npos) {
    if (!ReadSgfPoint(value, x0, y0)) return false;
    x1 = x0, y1 = y0;
  } else if (!ReadSgfPoint(value.substr(0, colon), x0, y0) || !ReadSgfPoint(value.substr(colon + 1), x1, y1)) {
    return false;
  }
  // Both corners are known to be good here, so a bad value adds nothing. They may come in any
  // order, and "aa:cc" adds 9 cells.
  for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) cells.push_back({x, y});
  return true;
}

std::string SgfMove(bool black, int x, int y) { return std::string(black ? ";B[" : ";W[") + SgfPoint(x, y) + "]"; }

std::string SgfMs(double ms) { return std::to_string(std::lround(ms)) + " ms"; }

double ReadSgfMs(const std::string& comment) {
  char* end = nullptr;
  const double ms = std::strtod(comment.c_str(), &end);
  // The rest must be exactly " ms", so a longer comment that begins with a number is no time; a
  // NaN fails the comparison with 0 and gives -1 too.
  return end != comment.c_str() && std::string(end) == " ms" && ms >= 0 ? ms : -1;
}

std::string SgfRoot(const std::string& application, const TSgfInfo& info) {
  std::string out = "(;FF[4]GM[4]SZ[20]CA[UTF-8]AP[" + SgfEscaped(application) + "]";
  if (!info.Name.empty()) out += "GN[" + SgfEscaped(info.Name) + "]";
  if (!info.Black.empty()) out += "PB[" + SgfEscaped(info.Black) + "]";
  if (!info.White.empty()) out += "PW[" + SgfEscaped(info.White) + "]";
  if (!info.Result.empty()) out += "RE[" + SgfEscaped(info.Result) + "]";
  if (!info.Comment.empty()) out += "C[" + SgfEscaped(info.Comment) + "]";
  return out;
}

namespace {

// The SGF grammar, read into node trees.
class TTreeReader {
 public:
  explicit TTreeReader(const std::string& text) : Text(text) {
    const std::string bom = "\xEF\xBB\xBF";
    if (Text.compare(0, bom.size(), bom) == 0) At = bom.size();
  }
  std::string Error;
  size_t At = 0;

  bool GameTree(TSgfNodeTree& tree, int depth = 0) {
    if (depth > 1000) return Fail("the variations are nested too deep");
    if (!Peek('(')) return Fail("not an SGF game: it does not begin with '('");
    ++At;
    while (Peek(';')) {
      ++At;
      tree.Sequence.emplace_back();
      if (!Node(tree.Sequence.back())) return false;
    }
    if (tree.Sequence.empty()) return Peek('(') || Peek(')') ? Fail("a game tree has no node") : Fail(Stray());
    while (Peek('(')) {
      tree.Variations.emplace_back();
      if (!GameTree(tree.Variations.back(), depth + 1)) return false;
    }
    if (!Peek(')')) return Fail(Stray());
    ++At;
    return true;
  }

 private:
  const std::string& Text;

  bool Fail(const std::string& why) {
    if (Error.empty()) Error = why;
    return false;
  }
  // What stands where the grammar wants something else.
  std::string Stray() const {
    return At >= Text.size() ? "the game is not closed with ')'" : std::string("unexpected '") + Text[At] + "' in the game";
  }
  void SkipBlanks() {
    while (At < Text.size() && std::isspace(static_cast<unsigned char>(Text[At]))) ++At;
  }
  // Moves At over blanks even when the answer is false, but leaves c itself for the caller to step
  // over.
  bool Peek(char c) {
    SkipBlanks();
    return At < Text.size() && Text[At] == c;
  }
  // The properties of one node, up to the next ';', '(' or ')'.
  bool Node(TSgfNode& node) {
    for (;;) {
      SkipBlanks();
      const size_t start = At;
      TSgfProperty property;
      while (At < Text.size() && std::isalpha(static_cast<unsigned char>(Text[At]))) {
        if (std::isupper(static_cast<unsigned char>(Text[At]))) property.Name += Text[At];
        ++At;
      }
      // No letter here ends the node, which may be empty; GameTree judges the character that
      // stopped it.
      if (At == start) return true;
      if (property.Name.empty()) {
        At = start;  // a name of lower-case letters alone is none
        return Fail(Stray());
      }
      while (Peek('[')) {
        ++At;
        std::string value;
        // Blanks belong to a value, so this loop does not go through Peek. A backslash is dropped
        // and the character after it taken as it is, so an escaped bracket does not close the
        // value.
        while (At < Text.size() && Text[At] != ']') {
          if (Text[At] == '\\' && At + 1 < Text.size()) ++At;
          value += Text[At++];
        }
        if (At >= Text.size()) return Fail("a property value is not closed");
        ++At;
        property.Values.push_back(value);
      }
      // TGameReader takes Values[0] unchecked, so a property must leave here with one value at
      // least.
      if (property.Values.empty()) return Fail("property " + property.Name + " has no value");
      node.push_back(std::move(property));
    }
  }
};

// Reading one game: the main line's nodes into the game, one after the other.
class TGameReader {
 public:
  explicit TGameReader(TSgfGame& game) : Game(game) {}
  std::string Error;

  bool Read(const TSgfNodeTree& tree) {
    for (const TSgfNodeTree* line = &tree; line; line = line->Variations.empty() ? nullptr : &line->Variations[0])
      for (const TSgfNode& node : line->Sequence)
        if (!Node(node)) return false;
    // With no B or W in the game, nothing has laid the set-up stones yet.
    return InMoves || LaySetup();
  }

 private:
  bool Fail(const std::string& error) {
    Error = error;
    return false;
  }

  // The properties of one node, each where it belongs.
  bool Node(const TSgfNode& node) {
    for (const auto& [name, values] : node) {
      const bool done = name == "B" || name == "W"     ? Move(name, values[0])
                        : name == "AB" || name == "AW" ? SetupStones(name, values)
                                                       : Header(name, values[0]);
      if (!done) return false;
    }
    return true;
  }

  // The game's information, and a move's comment with its answer time.
  bool Header(const std::string& name, const std::string& value) {
    // A missing GM or SZ is accepted and just a differing one refused. Names not listed below are
    // ignored.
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
    if (value == "opening") m.Opening = true;
    else if (const double ms = ReadSgfMs(value); ms >= 0) m.Ms = ms;
  }

  bool SetupStones(const std::string& name, const std::vector<std::string>& values) {
    if (InMoves) return Fail("set-up stones after the first move are not supported");
    for (const std::string& v : values)
      if (!ReadSgfPoints(v, Setup[name == "AW"])) return Fail("set-up stone '" + v + "' is off the board");
    return true;
  }

  // The set-up stones become the opening, laid black and white in turn.
  bool LaySetup() {
    // Laying in turn needs as many black stones as white, or one more: 3 and 2 pass, 2 and 3 do
    // not. The check also keeps the indexes below in range, where i = 3 takes the second white
    // stone, Setup[1][1].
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
    // The set-up must be on the board before the number and turn of the first move are worked out:
    // after three stones it is move 4 and white's.
    if (!InMoves) {
      if (!LaySetup()) return false;
      InMoves = true;
    }
    const std::string where = "move " + std::to_string(Position.Moves.size() + 1);
    int x, y;
    if (value.empty()) return Fail(where + " is a pass");
    if (!ReadSgfPoint(value, x, y)) return Fail(where + " '" + value + "' is off the board");
    if ((name == "B" ? 1 : 2) != Position.ColourToMove()) return Fail(where + " is " + name + "'s, out of turn");
    if (!Position.Free(x, y)) return Fail(where + " is on a taken cell");
    Position.Play(x, y);
    Game.Moves.push_back({x, y, -1, false});
    return true;
  }

  TSgfGame& Game;
  TGamePosition Position;
  std::vector<TMatchMove> Setup[2];  // AB and AW stones
  // Set at the first B or W: from then on set-up stones are refused, and C belongs to the last
  // move, not to the game.
  bool InMoves = false;
};

}  // namespace

bool ReadSgfNodeTree(const std::string& text, TSgfNodeTree& tree, std::string& error, size_t* next) {
  tree = TSgfNodeTree();
  TTreeReader reader(text);
  // On failure tree may hold the part read so far, and next is not written.
  if (!reader.GameTree(tree)) {
    error = reader.Error;
    return false;
  }
  if (next) *next = reader.At;
  return true;
}

std::string WriteSgf(const TSgfGame& game) {
  // The fields go in by position, in the order TSgfInfo declares them; all are strings, so a swap
  // would still compile.
  std::string out = SgfRoot(game.Application, {game.Black, game.White, game.Result, game.Name, game.Comment}) + "\n";
  for (size_t i = 0; i < game.Moves.size(); ++i) {
    const TSgfMove& m = game.Moves[i];
    out += SgfMove(i % 2 == 0, m.X, m.Y);
    if (m.Opening) out += "C[opening]";
    else if (m.Ms >= 0) out += "C[" + SgfMs(m.Ms) + "]";
    if (i % 10 == 9) out += "\n";
  }
  out += ")\n";
  return out;
}

bool ReadSgf(const std::string& text, TSgfGame& game, std::string& error, size_t* next) {
  game = TSgfGame();
  // The default name would otherwise stand for a file that has no AP.
  game.Application.clear();
  TSgfNodeTree tree;
  size_t end = 0;
  if (!ReadSgfNodeTree(text, tree, error, &end)) return false;
  TGameReader reader(game);
  if (!reader.Read(tree)) {
    error = reader.Error;
    return false;
  }
  if (next) *next = end;
  return true;
}

}  // namespace kavrin::manager
