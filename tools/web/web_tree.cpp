#include "web_tree.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "game_rules.h"

namespace kavrin::web {

using manager::MatchBoardSize;

void TGameTree::Clear() {
  Nodes.assign(1, TTreeNode());
}

int TGameTree::Child(int parent, int x, int y) const {
  for (int c : Nodes[size_t(parent)].Children)
    if (Nodes[size_t(c)].X == x && Nodes[size_t(c)].Y == y) return c;
  return -1;
}

int TGameTree::Add(int parent, const TTreeNode& move) {
  const int found = Child(parent, move.X, move.Y);
  if (found >= 0) return found;
  TTreeNode node = move;
  node.Parent = parent;
  node.Children.clear();
  Nodes.push_back(node);
  const int id = int(Nodes.size()) - 1;
  Nodes[size_t(parent)].Children.push_back(id);
  return id;
}

std::vector<int> TGameTree::Path(int id) const {
  std::vector<int> path;
  for (int at = id; at > 0; at = Nodes[size_t(at)].Parent) path.push_back(at);
  std::reverse(path.begin(), path.end());
  return path;
}

int TGameTree::MainLeaf(int id) const {
  while (!Nodes[size_t(id)].Children.empty()) id = Nodes[size_t(id)].Children.front();
  return id;
}

void TGameTree::Promote(int id) {
  for (int at = id; at > 0; at = Nodes[size_t(at)].Parent) {
    std::vector<int>& siblings = Nodes[size_t(Nodes[size_t(at)].Parent)].Children;
    std::stable_partition(siblings.begin(), siblings.end(), [at](int c) { return c == at; });
  }
}

void TGameTree::Remove(int id) {
  if (id <= 0) return;
  std::vector<int>& siblings = Nodes[size_t(Nodes[size_t(id)].Parent)].Children;
  siblings.erase(std::find(siblings.begin(), siblings.end(), id));
  std::vector<int> below{id};
  while (!below.empty()) {
    const int at = below.back();
    below.pop_back();
    for (int c : Nodes[size_t(at)].Children) below.push_back(c);
    Nodes[size_t(at)].Children.clear();
    Nodes[size_t(at)].Parent = -2;
  }
}

void TGameTree::Transform(const std::function<TPoint(int, int)>& map) {
  for (size_t i = 1; i < Nodes.size(); ++i) {
    if (Nodes[i].Parent < 0) continue;
    const TPoint to = map(Nodes[i].X, Nodes[i].Y);
    Nodes[i].X = to.X;
    Nodes[i].Y = to.Y;
  }
}

void to_json(TJson& out, const TGameTree& tree) {
  out = TJson::array();
  for (int i = 0; i < tree.Size(); ++i) {
    if (!tree.Has(i)) {
      out.push_back(nullptr);
      continue;
    }
    const TTreeNode& n = tree.Node(i);
    out.push_back(TJson{{"at", n.X < 0 ? TJson(nullptr) : TJson::array({n.X, n.Y})},
                        {"colour", n.Colour == 1 ? "black" : n.Colour == 2 ? "white" : ""},
                        {"parent", n.Parent},
                        {"children", n.Children}});
  }
}

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string Point(int x, int y) { return std::string(1, char('a' + x)) + char('a' + y); }

bool ReadPoint(const std::string& value, int& x, int& y) {
  if (value.size() != 2) return false;
  x = value[0] - 'a';
  y = value[1] - 'a';
  return x >= 0 && y >= 0 && x < MatchBoardSize && y < MatchBoardSize;
}

// One node's properties: name and values.
using TProperties = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A game tree as written: a sequence of nodes, then its variations.
struct TSgfNodeTree {
  std::vector<TProperties> Sequence;
  std::vector<TSgfNodeTree> Variations;
};

// The SGF grammar, read into node trees; nesting is bounded so that a
// hostile file cannot exhaust the stack.
class TParser {
 public:
  explicit TParser(const std::string& text) : Text(text) {}
  std::string Error;

  bool GameTree(TSgfNodeTree& tree, int depth = 0) {
    if (depth > 1000) return Fail("the variations are nested too deep");
    if (!Peek('(')) return Fail("not an SGF game: it does not begin with '('");
    ++At;
    while (Peek(';')) {
      ++At;
      tree.Sequence.emplace_back();
      if (!Node(tree.Sequence.back())) return false;
    }
    if (tree.Sequence.empty()) return Fail("a game tree has no node");
    while (Peek('(')) {
      tree.Variations.emplace_back();
      if (!GameTree(tree.Variations.back(), depth + 1)) return false;
    }
    if (!Peek(')')) return Fail(At >= Text.size() ? "the game is not closed with ')'"
                                                  : std::string("unexpected '") + Text[At] + "' in the game");
    ++At;
    return true;
  }

 private:
  const std::string& Text;
  size_t At = 0;

  bool Fail(const std::string& why) {
    if (Error.empty()) Error = why;
    return false;
  }
  bool Peek(char c) {
    while (At < Text.size() && std::isspace(static_cast<unsigned char>(Text[At]))) ++At;
    return At < Text.size() && Text[At] == c;
  }
  bool Node(TProperties& node) {
    for (;;) {
      Peek(' ');
      std::string name;
      while (At < Text.size() && std::isalpha(static_cast<unsigned char>(Text[At]))) {
        // Old files write lower-case letters inside names (e.g. "AddBlack"); only the capitals count.
        if (std::isupper(static_cast<unsigned char>(Text[At]))) name += Text[At];
        ++At;
      }
      if (name.empty()) return true;
      std::vector<std::string> values;
      while (Peek('[')) {
        ++At;
        std::string value;
        while (At < Text.size() && Text[At] != ']') {
          if (Text[At] == '\\' && At + 1 < Text.size()) ++At;
          value += Text[At++];
        }
        if (At >= Text.size()) return Fail("a property value is not closed");
        ++At;
        values.push_back(value);
      }
      if (values.empty()) return Fail("property " + name + " has no value");
      node.emplace_back(name, values);
    }
  }
};

const std::vector<std::string>* Find(const TProperties& node, const char* name) {
  for (const auto& [key, values] : node)
    if (key == name) return &values;
  return nullptr;
}

// The cells of a set-up value: a point, or a rectangle "aa:cc".
bool ReadPoints(const std::string& value, std::set<std::pair<int, int>>& cells, bool add) {
  int x0, y0, x1, y1;
  const size_t colon = value.find(':');
  if (colon == std::string::npos) {
    if (!ReadPoint(value, x0, y0)) return false;
    x1 = x0, y1 = y0;
  } else if (!ReadPoint(value.substr(0, colon), x0, y0) || !ReadPoint(value.substr(colon + 1), x1, y1)) {
    return false;
  }
  for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
      if (add) cells.insert({x, y});
      else cells.erase({x, y});
    }
  return true;
}

// A move's comment "1234 ms" is its answer time.
double ReadMs(const TProperties& node) {
  const auto* comment = Find(node, "C");
  if (!comment) return -1;
  char* end = nullptr;
  const double ms = std::strtod((*comment)[0].c_str(), &end);
  return end != (*comment)[0].c_str() && std::string(end) == " ms" && ms >= 0 ? ms : -1;
}

class TTreeBuilder {
 public:
  TTreeBuilder(TSgfTree& game, const TSgfNodeTree* top) : Top(top), Game(game) {}
  std::string Error;
  const TSgfNodeTree* Top;

  // The moves of a node tree below parent, with the board as it stands
  // there (taken cells and the colour to move).
  bool Moves(const TSgfNodeTree& tree, size_t from, int parent, std::set<std::pair<int, int>> taken, int toMove) {
    for (size_t i = from; i < tree.Sequence.size(); ++i) {
      const TProperties& node = tree.Sequence[i];
      for (const auto& [name, values] : node) {
        if (name == "AB" || name == "AW" || name == "AE") {
          if (parent == 0 && i == 0 && &tree == Top) continue;  // the root's set-up, laid already
          return Fail("set-up stones are read only in the first node");
        }
        if (name != "B" && name != "W") continue;
        const int colour = name == "B" ? 1 : 2;
        int x, y;
        // (On this board "tt" is the cell 19,19, not a pass as on 19 x 19.)
        if (values[0].empty()) return Fail("a pass is not a Gomoku move");
        if (!ReadPoint(values[0], x, y)) return Fail("the move '" + values[0] + "' is off the 20 x 20 board");
        if (colour != toMove)
          return Fail("move " + values[0] + " is " + (colour == 1 ? "black's" : "white's") + ", out of turn");
        if (!taken.insert({x, y}).second) return Fail("the move " + values[0] + " is on a taken cell");
        TTreeNode move;
        move.X = x;
        move.Y = y;
        move.Colour = colour;
        move.Ms = ReadMs(node);
        parent = Game.Tree.Add(parent, move);
        toMove = 3 - toMove;
      }
    }
    for (const TSgfNodeTree& variation : tree.Variations)
      if (!Moves(variation, 0, parent, taken, toMove)) return false;
    return true;
  }

  bool Fail(const std::string& why) {
    if (Error.empty()) Error = why;
    return false;
  }

 private:
  TSgfTree& Game;
};

}  // namespace

bool ReadSgfTree(const std::string& input, TSgfTree& game, std::string& error) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string text = input.rfind(bom, 0) == 0 ? input.substr(bom.size()) : input;
  TParser parser(text);
  TSgfNodeTree root;
  if (!parser.GameTree(root)) {
    error = parser.Error;
    return false;
  }
  game = TSgfTree();
  const TProperties& info = root.Sequence.front();
  auto text0 = [&](const char* name, std::string& into) {
    if (const auto* v = Find(info, name)) into = (*v)[0];
  };
  std::string size;
  text0("SZ", size);
  if (!size.empty() && size != "20") {
    error = "the board is " + size + " wide; this board is 20 x 20";
    return false;
  }
  if (const auto* gm = Find(info, "GM"); gm && (*gm)[0] != "4") {
    error = "GM[" + (*gm)[0] + "] is not a Gomoku game (GM[4])";
    return false;
  }
  text0("PB", game.Black);
  text0("PW", game.White);
  text0("RE", game.Result);
  text0("GN", game.Name);
  text0("C", game.Comment);
  // The set-up: AB and AW add stones, AE takes them off; PL says who moves.
  std::set<std::pair<int, int>> black, white;
  for (const auto& [name, values] : info) {
    if (name != "AB" && name != "AW" && name != "AE") continue;
    for (const std::string& v : values) {
      const bool ok = name == "AE" ? ReadPoints(v, black, false) && ReadPoints(v, white, false)
                                   : ReadPoints(v, name == "AB" ? black : white, true) &&
                                         ReadPoints(v, name == "AB" ? white : black, false);
      if (!ok) {
        error = "the set-up point '" + v + "' is off the 20 x 20 board";
        return false;
      }
    }
  }
  int toMove = black.size() > white.size() ? 2 : 1;
  if (const auto* pl = Find(info, "PL")) toMove = (*pl)[0] == "W" || (*pl)[0] == "w" ? 2 : 1;
  // Stones laid in turn, black first, reach the set-up only when black has
  // as many stones as white (black to move) or one more (white to move);
  // any other set-up (a puzzle's, say) is kept as it is, black's first.
  const int nb = int(black.size()), nw = int(white.size());
  game.ToMove = toMove;
  game.InTurn = nb - nw == (toMove == 1 ? 0 : 1);
  auto b = black.begin();
  auto w = white.begin();
  std::set<std::pair<int, int>> taken;
  for (int i = 0; i < nb + nw; ++i) {
    const bool isBlack = game.InTurn ? i % 2 == 0 : i < nb;
    const auto cell = isBlack ? *b++ : *w++;
    TTreeNode stone;
    stone.X = cell.first;
    stone.Y = cell.second;
    stone.Colour = isBlack ? 1 : 2;
    game.Setup.push_back(stone);
    taken.insert(cell);
  }
  TTreeBuilder builder(game, &root);
  if (!builder.Moves(root, 0, 0, taken, toMove)) {
    error = builder.Error;
    return false;
  }
  return true;
}

namespace {

void WriteBelow(const TGameTree& tree, int id, std::string& out) {
  // One line of single continuations, then its branches each in brackets.
  for (;;) {
    const std::vector<int>& children = tree.Node(id).Children;
    if (children.empty()) return;
    if (children.size() > 1) {
      for (int c : children) {
        out += "\n(";
        const TTreeNode& n = tree.Node(c);
        out += std::string(";") + (n.Colour == 1 ? "B" : "W") + "[" + Point(n.X, n.Y) + "]";
        if (n.Ms >= 0) out += "C[" + std::to_string(long(n.Ms + 0.5)) + " ms]";
        WriteBelow(tree, c, out);
        out += ")";
      }
      return;
    }
    id = children.front();
    const TTreeNode& n = tree.Node(id);
    out += std::string(";") + (n.Colour == 1 ? "B" : "W") + "[" + Point(n.X, n.Y) + "]";
    if (n.Ms >= 0) out += "C[" + std::to_string(long(n.Ms + 0.5)) + " ms]";
  }
}

}  // namespace

std::string WriteSgfTree(const TGameTree& tree, int setupCount, const std::string& black, const std::string& white,
                         const std::string& result, const std::string& name, const std::string& comment) {
  std::string out = "(;FF[4]GM[4]SZ[20]CA[UTF-8]AP[kavrin-web]";
  if (!name.empty()) out += "GN[" + Escaped(name) + "]";
  if (!black.empty()) out += "PB[" + Escaped(black) + "]";
  if (!white.empty()) out += "PW[" + Escaped(white) + "]";
  if (!result.empty()) out += "RE[" + Escaped(result) + "]";
  if (!comment.empty()) out += "C[" + Escaped(comment) + "]";
  // The set-up stones: the leading stones of the main line, as far as no
  // variation branches off among them.
  int id = 0, laid = 0;
  std::string ab, aw;
  while (laid < setupCount && tree.Node(id).Children.size() == 1) {
    id = tree.Node(id).Children.front();
    const TTreeNode& n = tree.Node(id);
    (n.Colour == 1 ? ab : aw) += "[" + Point(n.X, n.Y) + "]";
    ++laid;
  }
  if (!ab.empty()) out += "AB" + ab;
  if (!aw.empty()) out += "AW" + aw;
  if (laid > 0) out += std::string("PL[") + (laid % 2 == 0 ? "B" : "W") + "]";
  WriteBelow(tree, id, out);
  return out + ")\n";
}

}  // namespace kavrin::web
