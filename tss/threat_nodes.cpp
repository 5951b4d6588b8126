// Small operations on threat nodes: creating and copying nodes, playing and
// undoing a chain of threats on the board, collecting the cells of a winning
// chain and storing a winning line for later turns.

#include "board/board.h"

bool TBoard::AddThreatNode(TTSS_BUF& pool, int x, int y, int sideIndex, int32_t parent, int32_t prevSibling,
                           int32_t& node) {
  if (pool.NodeCount >= TTSS_BUF::Capacity) return false;
  const TStone& s = Cells[x][y];
  const int d = s.BestDir[sideIndex];
  node = ++pool.NodeCount;
  ThreatNode& n = pool.Nodes[node];
  n.Move = uint16_t(x | y << 5 | d << 10);
  n.Replies = s.Keys(d, sideIndex);
  n.FirstChild = 0;
  n.NextSibling = 0;
  n.Parent = parent;
  n.Flags = 0;
  if (pool.Nodes[parent].FirstChild == 0)
    pool.Nodes[parent].FirstChild = node;
  else
    pool.Nodes[prevSibling].NextSibling = node;
  return true;
}

bool TBoard::CopyNodeAbove(TTSS_BUF& pool, int32_t child, int32_t source, int32_t& node) {
  if (pool.NodeCount >= TTSS_BUF::Capacity) return false;
  node = ++pool.NodeCount;
  ThreatNode& n = pool.Nodes[node];
  n.Move = pool.Nodes[source].Move;
  n.Replies = pool.Nodes[source].Replies;
  n.FirstChild = child;
  pool.Nodes[child].Parent = node;
  n.NextSibling = 0;
  n.Parent = 0;
  n.Flags = pool.Nodes[child].Flags;
  return true;
}

void TBoard::CollectLineStones(int32_t node, TStoneList& list, const TStoneList* fiveCells,
                               const TTSS_BUF& pool) {
  list.clear();
  if (fiveCells) list.insert(list.end(), fiveCells->begin(), fiveCells->end());
  for (int32_t i = node; i > 0; i = pool.Nodes[i].Parent) {
    const ThreatNode& n = pool.Nodes[i];
    list.push_back(&Cells[ThreatX(n)][ThreatY(n)]);
    if (PackedHas(n.Replies, 0)) list.push_back(&Cells[PackedX(n.Replies, 0)][PackedY(n.Replies, 0)]);
  }
}

// The replies of a node that are really there: slot 1, then 2, then 3 only
// when 2 is present.
static int ReplySlots(uint32_t replies) {
  if (!PackedHas(replies, 0)) return 0;
  if (!PackedHas(replies, 1)) return 1;
  return PackedHas(replies, 2) ? 3 : 2;
}

void TBoard::PlayThreatChain(int side, int32_t node, const TTSS_BUF& pool) {
  const int other = 3 - side;
  for (int32_t i = node; i > 0; i = pool.Nodes[i].Parent) {
    const ThreatNode& n = pool.Nodes[i];
    const int replies = ReplySlots(n.Replies);
    if (replies == 0) continue;  // a five ends the chain and is not played
    Make(side, ThreatX(n), ThreatY(n));
    for (int k = 0; k < replies; ++k) Make(other, PackedX(n.Replies, k), PackedY(n.Replies, k));
  }
}

bool TBoard::UndoThreatChain(int side, int32_t node, const TTSS_BUF& pool) {
  const int other = 3 - side;
  const int defender = other - 1;
  bool valid = true;
  for (int32_t i = node; i > 0; i = pool.Nodes[i].Parent) {
    const ThreatNode& n = pool.Nodes[i];
    const int replies = ReplySlots(n.Replies);
    if (replies == 0) continue;
    for (int k = 0; k < replies; ++k) Unmake(other, PackedX(n.Replies, k), PackedY(n.Replies, k));
    // The deepest threat is undone first, so this sees the earlier threats
    // and replies plus this attacker move: the defender must not have a five.
    if (!ThreatCells[defender][TL_FIVE].empty()) valid = false;
    Unmake(side, ThreatX(n), ThreatY(n));
  }
  return valid;
}

void TBoard::StoreWinLine() {
  for (int32_t i = WinLineNode; i > 0; i = TssPool.Nodes[i].Parent) {
    const ThreatNode& n = TssPool.Nodes[i];
    ForcedWinMoves.insert(ForcedWinMoves.begin(), &Cells[ThreatX(n)][ThreatY(n)]);
  }
}
