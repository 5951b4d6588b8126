#pragma once
// The game as a tree of variations: every line ever played from the empty
// board stays in it, the first child of a node being its main continuation.
// The game in play (the stones on the board and the brains' turns) is one
// line of this tree; playing from an earlier position adds a branch and
// drops nothing.
#include <functional>
#include <string>
#include <vector>

#include "web_json.h"

namespace kavrin::web {

struct TTreeNode {
  int X = -1, Y = -1;  // -1 for the root, the empty board
  int Colour = 0;      // 1 black, 2 white
  double Ms = -1;      // answer time, -1 for a placed stone
  int By = -2;         // -2 placed, -1 the person, else the brain's index
  int Parent = -1;
  std::vector<int> Children;  // the main continuation first
};

// A placed stone as a node.
inline TTreeNode StoneNode(int x, int y, int colour) {
  TTreeNode node;
  node.X = x;
  node.Y = y;
  node.Colour = colour;
  return node;
}

class TGameTree {
 public:
  TGameTree() { Clear(); }
  void Clear();
  const TTreeNode& Node(int id) const { return Nodes[size_t(id)]; }
  bool Has(int id) const { return id >= 0 && id < int(Nodes.size()) && (id == 0 || Nodes[size_t(id)].Parent >= 0); }
  // The child of parent at x,y, or -1.
  int Child(int parent, int x, int y) const;
  // That child, made when it is not there yet (as the last variation).
  int Add(int parent, const TTreeNode& move);
  // The nodes from the root's first child down to id.
  std::vector<int> Path(int id) const;
  // From id down the main continuations to a leaf.
  int MainLeaf(int id) const;
  // Every node from id up to the root becomes its parent's first child.
  void Promote(int id);
  // Takes id and everything below it out of the tree (not the root).
  void Remove(int id);
  // Every stone moved to where `map` sends its cell (a symmetry of the board).
  void Transform(const std::function<TPoint(int, int)>& map);
  int Size() const { return int(Nodes.size()); }

 private:
  std::vector<TTreeNode> Nodes;  // [0] the root; a removed node keeps its slot with Parent -2
};

// The tree as the page gets it: [{"at":[x,y],"colour","parent","children"}]
// for each live node, index = node id (removed ones as null; the root's
// "at" is null).
void to_json(TJson& out, const TGameTree& tree);

// Set-up stones in the order a game's line lays them: black's and white's
// in turn while both colours have stones left, then the rest; so a set-up
// that play in turn reaches is laid as it would have been played.
std::vector<TTreeNode> SetupOrder(const std::vector<TTreeNode>& stones);

// A game of SGF with its variations. Set-up stones (AB, AW, AE in the root)
// of either colour in any number, in SetupOrder, and PL for the side to move
// after them (without PL, white when black has more stones, else black).
struct TSgfTree {
  std::string Black, White, Result, Name, Comment;
  std::vector<TTreeNode> Setup;  // the set-up stones
  int ToMove = 1;                // after the set-up
  // The leading moves of the main line commented "opening", as kavrin-match
  // writes an opening's stones: stones of the set-up too, not moves of play.
  int OpeningMoves = 0;
  TGameTree Tree;                // the moves after the set-up, rooted at the set-up position
};

// Reads the first game of an SGF text with all its variations; a UTF-8
// byte-order mark is skipped. False with a reason in error for a move off
// the board, on a taken cell, out of turn, or a board size other than 20.
bool ReadSgfTree(const std::string& text, TSgfTree& game, std::string& error);

// Writes the game: the root with its information and the first setupCount
// stones of the main line as AB/AW with PL, toMove being the colour to move
// after them, then every variation as (;...).
std::string WriteSgfTree(const TGameTree& tree, int setupCount, int toMove, const std::string& black,
                         const std::string& white, const std::string& result, const std::string& name,
                         const std::string& comment);

}  // namespace kavrin::web
