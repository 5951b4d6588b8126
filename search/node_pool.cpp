#include "search/node_pool.h"

// The pool is a calloc block: only the nodes the search hands out are ever
// written, so pages it never reaches are never made resident. ResetTree
// therefore touches the root alone; AddChild initialises every field of a
// node it hands out.

void TAB_BUF::ResetTree() {
  NodeCount = 0;
  TAB_Node& root = Nodes[0];
  root.Parent = 0;  // so that the root's own reply propagation finds itself
  root.FirstChild = 0;
  root.NodeScore = 0;
  SetNodeStatus(root, 0);
}

bool TAB_BUF::AddChild(int32_t parent, int32_t lastSibling, int x, int y, bool extra, int32_t& index) {
  if (NodeCount >= Capacity) return false;
  const int32_t i = ++NodeCount;
  TAB_Node& n = Nodes[i];
  n.MoveBits = uint16_t(x | (y << 5) | (extra ? MoveExtraFlag : 0));
  n.FirstChild = 0;
  n.NextSibling = 0;
  n.Parent = parent;
  n.NodeScore = 0;
  if (Nodes[parent].FirstChild == 0)
    Nodes[parent].FirstChild = i;
  else
    Nodes[lastSibling].NextSibling = i;
  index = i;
  return true;
}

void TAB_BUF::AddMissingChild(int32_t parent, int x, int y) {
  // Only leaf and normally generated nodes take extra moves: forced,
  // defending and decided nodes keep exactly the moves they were given.
  if (NodeStatus(Nodes[parent]) >= 2) return;
  int32_t last = 0;
  for (int32_t c = Nodes[parent].FirstChild; c != 0; c = Nodes[c].NextSibling) {
    if (NodeX(Nodes[c]) == x && NodeY(Nodes[c]) == y) return;
    last = c;
  }
  if (last == 0) return;
  int32_t added;
  AddChild(parent, last, x, y, false, added);
}

void TAB_BUF::MoveChildToFront(int32_t parent, int32_t child) {
  TAB_Node& p = Nodes[parent];
  if (p.FirstChild == child) return;
  int32_t prev = p.FirstChild;
  while (prev != 0 && Nodes[prev].NextSibling != child) prev = Nodes[prev].NextSibling;
  if (prev == 0) return;  // not in this chain: leave the chain as it is
  Nodes[prev].NextSibling = Nodes[child].NextSibling;
  Nodes[child].NextSibling = p.FirstChild;
  p.FirstChild = child;
}
