/*
 * Keeps a game's moves as a tree held in one vector and turns it into JSON for the page and into
 * or out of SGF text. A node's id is its index, the root is id 0, and a node's first child is its
 * main continuation. Reading checks the parsed SGF's header and set-up, then TTreeBuilder walks
 * the variations and lays their moves through Add. The reader hands back set-up stones in Setup,
 * outside the tree, whereas the writer looks for them as the leading nodes of the tree it is
 * given.
 */
#include "web_tree.h"

#include <algorithm>
#include <set>

#include "sgf.h"

namespace kavrin::web {

using manager::ReadSgfMs;
using manager::ReadSgfNodeTree;
using manager::ReadSgfPoint;
using manager::ReadSgfPoints;
using manager::SgfMove;
using manager::SgfMs;
using manager::SgfPoint;
using manager::SgfRoot;
using manager::TSgfNode;
using manager::TSgfNodeTree;

void TGameTree::Clear() {
  Nodes.assign(1, TTreeNode());
}

int TGameTree::Child(int parent, int x, int y) const {
  for (int c : Nodes[size_t(parent)].Children)
    if (Nodes[size_t(c)].X == x && Nodes[size_t(c)].Y == y) return c;
  return -1;
}

// A cell appears once among a parent's children: adding it again gives back the id already there,
// with the stored node, its time and its colour left as they were. Only the cell is compared.
int TGameTree::Add(int parent, const TTreeNode& move) {
  const int found = Child(parent, move.X, move.Y);
  if (found >= 0) return found;
  TTreeNode node = move;
  node.Parent = parent;
  node.Children.clear();
  Nodes.push_back(node);
  const int id = int(Nodes.size()) - 1;
  // The parent is looked up afresh after push_back, which may have moved the vector's nodes.
  Nodes[size_t(parent)].Children.push_back(id);
  return id;
}

// The ids from the first move down to id itself. The root is left out, so the path of id 0 is
// empty.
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

// Makes the line from the root to id the main one by moving every node on it to the front of its
// siblings. The other siblings keep their order: promoting 8 among 3, 5, 8 gives 8, 3, 5.
void TGameTree::Promote(int id) {
  for (int at = id; at > 0; at = Nodes[size_t(at)].Parent) {
    std::vector<int>& siblings = Nodes[size_t(Nodes[size_t(at)].Parent)].Children;
    std::stable_partition(siblings.begin(), siblings.end(), [at](int c) { return c == at; });
  }
}

// Takes the node and everything below it off the tree, but leaves their slots in the vector, since
// erasing them would shift the ids of later nodes. The root stays, and id must still be in the
// tree, because its parent's list is searched for it.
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
    // The negative parent marks a dead slot, which Transform passes over.
    Nodes[size_t(at)].Parent = -2;
  }
}

// Moves the stones in place, keeping ids and links. The map must not send two siblings to one
// cell, as Child would then find only the first.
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
      // A null holds the place of a removed node, so an entry's place in the array is still its
      // id.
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

const std::vector<std::string>* Find(const TSgfNode& node, const char* name) {
  for (const auto& [key, values] : node)
    if (key == name) return &values;
  return nullptr;
}

// The cells of a set-up value (a point or a rectangle) added to one
// colour's stones, or taken off them.
bool ReadPoints(const std::string& value, std::set<std::pair<int, int>>& cells, bool add) {
  std::vector<manager::TMatchMove> read;
  if (!ReadSgfPoints(value, read)) return false;
  for (const manager::TMatchMove& c : read) {
    if (add) cells.insert({c.X, c.Y});
    else cells.erase({c.X, c.Y});
  }
  return true;
}

// A move's comment "1234 ms" is its answer time.
double ReadMs(const TSgfNode& node) {
  const auto* comment = Find(node, "C");
  return comment ? ReadSgfMs((*comment)[0]) : -1;
}

// Walks the parsed tree depth first. The taken cells and the colour to move are passed by value,
// so each variation starts from the board at its branching point, whatever its sister variations
// laid.
class TTreeBuilder {
 public:
  TTreeBuilder(TSgfTree& game, const TSgfNodeTree* top) : Top(top), Game(game) {}
  std::string Error;
  const TSgfNodeTree* Top;

  // The moves of a node tree below parent, with the board as it stands
  // there (taken cells and the colour to move).
  bool Moves(const TSgfNodeTree& tree, size_t from, int parent, std::set<std::pair<int, int>> taken, int toMove) {
    for (size_t i = from; i < tree.Sequence.size(); ++i) {
      const TSgfNode& node = tree.Sequence[i];
      for (const auto& [name, values] : node) {
        if (name == "AB" || name == "AW" || name == "AE") {
          // Top is compared by address, and parent is still 0 only before the first move, so
          // set-up after a move in that same node is refused.
          if (parent == 0 && i == 0 && &tree == Top) continue;  // the root's set-up, laid already
          return Fail("set-up stones are read only in the first node");
        }
        if (name != "B" && name != "W") continue;
        const int colour = name == "B" ? 1 : 2;
        int x, y;
        if (values[0].empty()) return Fail("a pass is not a Gomoku move");
        if (!ReadSgfPoint(values[0], x, y)) return Fail("the move '" + values[0] + "' is off the 20 x 20 board");
        if (colour != toMove)
          return Fail("move " + values[0] + " is " + (colour == 1 ? "black's" : "white's") + ", out of turn");
        if (!taken.insert({x, y}).second) return Fail("the move " + values[0] + " is on a taken cell");
        TTreeNode move;
        move.X = x;
        move.Y = y;
        move.Colour = colour;
        move.Ms = ReadMs(node);
        // Variations that begin with the same move merge here: Add returns the existing node and
        // the walk goes on below it.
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

// game is reset once the text has parsed and is then filled step by step, so after a false return
// it may hold part of a game and must not be used.
bool ReadSgfTree(const std::string& input, TSgfTree& game, std::string& error) {
  TSgfNodeTree root;
  if (!ReadSgfNodeTree(input, root, error)) return false;
  game = TSgfTree();
  const TSgfNode& info = root.Sequence.front();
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
      // Values apply in the order read and the last one wins: a cell given in AB and then in AW
      // ends up white only.
      const bool ok = name == "AE" ? ReadPoints(v, black, false) && ReadPoints(v, white, false)
                                   : ReadPoints(v, name == "AB" ? black : white, true) &&
                                         ReadPoints(v, name == "AB" ? white : black, false);
      if (!ok) {
        error = "the set-up point '" + v + "' is off the 20 x 20 board";
        return false;
      }
    }
  }
  // Without PL, three black stones against two white make it white's move; equal numbers make it
  // black's.
  int toMove = black.size() > white.size() ? 2 : 1;
  if (const auto* pl = Find(info, "PL")) toMove = (*pl)[0] == "W" || (*pl)[0] == "w" ? 2 : 1;
  game.ToMove = toMove;
  std::vector<TTreeNode> stones;
  std::set<std::pair<int, int>> taken;
  for (int colour = 1; colour <= 2; ++colour)
    for (const auto& cell : colour == 1 ? black : white) {
      stones.push_back(StoneNode(cell.first, cell.second, colour));
      taken.insert(cell);
    }
  game.Setup = SetupOrder(stones);
  TTreeBuilder builder(game, &root);
  if (!builder.Moves(root, 0, 0, taken, toMove)) {
    error = builder.Error;
    return false;
  }
  // The opening's stones at the head of the main line (its first variations).
  for (const TSgfNodeTree* line = &root; line; line = line->Variations.empty() ? nullptr : &line->Variations[0]) {
    for (const TSgfNode& node : line->Sequence) {
      if (!Find(node, "B") && !Find(node, "W")) continue;
      const auto* comment = Find(node, "C");
      // Only an unbroken run from the first move counts; the first move without this exact comment
      // ends it.
      if (!comment || (*comment)[0] != "opening") return true;
      ++game.OpeningMoves;
    }
  }
  return true;
}

// Alternates the colours, black first, as if the stones had been played in turn. When one colour
// runs out the rest follow: three black and one white give black, white, black, black.
std::vector<TTreeNode> SetupOrder(const std::vector<TTreeNode>& stones) {
  std::vector<TTreeNode> of[2], order;
  for (const TTreeNode& s : stones) of[s.Colour == 1 ? 0 : 1].push_back(s);
  for (size_t i = 0; i < std::max(of[0].size(), of[1].size()); ++i)
    for (const auto& colour : of)
      if (i < colour.size()) order.push_back(colour[i]);
  return order;
}

namespace {

// One move node with its answer time.
std::string MoveNode(const TTreeNode& n) {
  return SgfMove(n.Colour == 1, n.X, n.Y) + (n.Ms >= 0 ? "C[" + SgfMs(n.Ms) + "]" : "");
}

// Writes what lies below id, not id itself. It recurses only at a branching, so a long single line
// costs no stack depth.
void WriteBelow(const TGameTree& tree, int id, std::string& out) {
  // One line of single continuations, then its branches each in brackets.
  for (;;) {
    const std::vector<int>& children = tree.Node(id).Children;
    if (children.empty()) return;
    if (children.size() > 1) {
      for (int c : children) {
        out += "\n(" + MoveNode(tree.Node(c));
        WriteBelow(tree, c, out);
        out += ")";
      }
      return;
    }
    id = children.front();
    out += MoveNode(tree.Node(id));
  }
}

}  // namespace

std::string WriteSgfTree(const TGameTree& tree, int setupCount, int toMove, const std::string& black,
                         const std::string& white, const std::string& result, const std::string& name,
                         const std::string& comment) {
  std::string out = SgfRoot("kavrin-web", {black, white, result, name, comment});
  // The set-up stones: the leading stones of the main line, as far as no
  // variation branches off among them.
  int id = 0, laid = 0;
  std::string ab, aw;
  // Stops at a branching because stones in the root node are shared by every variation. The
  // remaining set-up stones are then written as ordinary moves.
  while (laid < setupCount && tree.Node(id).Children.size() == 1) {
    id = tree.Node(id).Children.front();
    const TTreeNode& n = tree.Node(id);
    (n.Colour == 1 ? ab : aw) += "[" + SgfPoint(n.X, n.Y) + "]";
    ++laid;
  }
  if (!ab.empty()) out += "AB" + ab;
  if (!aw.empty()) out += "AW" + aw;
  // Who moves after them: where a variation branches off inside the set-up,
  // the colour of the main continuation's stone.
  const std::vector<int>& next = tree.Node(id).Children;
  // With five set-up stones and a branching after the second, laid is 2 and the third stone's
  // colour goes into PL, so that reading the file back accepts it as in turn.
  const int pl = laid < setupCount && !next.empty() ? tree.Node(next.front()).Colour : toMove;
  // PL is left out only when no stone was laid and black moves, which is what the reader assumes
  // for an empty board.
  if (laid > 0 || pl == 2) out += std::string("PL[") + (pl == 1 ? "B" : "W") + "]";
  WriteBelow(tree, id, out);
  return out + ")\n";
}

}  // namespace kavrin::web
