// Combination stage of the four-only search. Every open node of a main
// four tree is tried against every node of the partner trees in range: when
// a main cell and a partner cell share a five-cell window free of defender
// stones, both sequences are played; a five cell of the attacker wins at
// once, otherwise the new fours along the window are expanded. A joined
// sequence must also be sound in the order it is stored (the defender never
// holds a five cell when the attacker makes a four); when the partner-first
// order is not, the main-first order is tried, and a join sound in neither
// order is withdrawn.

#include "tss/join_walk.h"

namespace {

constexpr int NoCell = 255;

struct TFourJoin {
  TBoard& B;
  TTSS_BUF& Pool;
  TTSSRoot* Roots;
  int& Total;
  int MainRoot, JStart, JEnd;
  int Side, SideIndex, Other;
  TStoneList* LineList;
  int& Depth;
  int32_t& WinNode;
  int& WinRoot;
  // Set by the main walk for the partner walks it starts.
  int32_t MainNode = 0;
  CellMask* MainMoves = nullptr;
  const CellMask* MainReplies = nullptr;
  bool RefutedMain = false;
  int PartnerRoot = 0;
};

// The winning line of a join is collected here and handed to the caller's
// list only once the join stands, so that a withdrawn join leaves the line
// of the last standing win in place. The four-only stage is never entered
// from inside itself, so one list serves.
TStoneList JoinLine;

// The partner chain is on the board, the main chain is not. Tries the
// main-first order; when it is sound, relinks the joined chain of the last
// root so that the main's copies come first.
bool ReorderJoin(TFourJoin& j, int32_t mainNode, int32_t partnerNode, int32_t newLeaf) {
  TBoard& B = j.B;
  ThreatNode* nodes = j.Pool.Nodes;
  // 1. Is the partner sound when played after the main?
  B.PlayThreatChain(j.Side, mainNode, j.Pool);
  const bool valid = B.UndoThreatChain(j.Side, partnerNode, j.Pool);
  B.PlayThreatChain(j.Side, partnerNode, j.Pool);
  B.UndoThreatChain(j.Side, mainNode, j.Pool);
  if (!valid) return false;
  // 2. Relink: mainTop ... newLeaf, then oldTop ... partnerLeaf, then the
  //    new fours.
  const int r = j.Total - 1;
  int32_t m = mainNode, mainTop = newLeaf;
  while (nodes[m].Parent != 0) {
    m = nodes[m].Parent;
    mainTop = nodes[mainTop].Parent;
  }
  const int32_t partnerLeaf = nodes[mainTop].Parent;
  const int32_t oldTop = j.Roots[r].Node;
  j.Roots[r].Node = mainTop;
  nodes[j.Roots[r - 1].Node].NextSibling = mainTop;
  nodes[mainTop].Parent = 0;
  nodes[oldTop].Parent = newLeaf;
  nodes[partnerLeaf].FirstChild = nodes[newLeaf].FirstChild;
  nodes[partnerLeaf].Flags &= uint8_t(~Joined);
  nodes[newLeaf].Flags = uint8_t(nodes[partnerLeaf].Flags | Joined);
  nodes[newLeaf].FirstChild = oldTop;
  for (int32_t c = nodes[partnerLeaf].FirstChild; c != 0; c = nodes[c].NextSibling) nodes[c].Parent = partnerLeaf;
  // A win that ended at the old leaf now ends at the chain's new leaf.
  if (j.WinNode == newLeaf) j.WinNode = partnerLeaf;
  return true;
}

bool TryJoinFours(TFourJoin& j, int32_t partnerNode, const TJoinWindow& w, int b, bool refutedPartner) {
  TBoard& B = j.B;
  const int si = j.SideIndex;
  // 1. Both sequences on the board, the partner's first.
  B.PlayThreatChain(j.Side, partnerNode, j.Pool);
  B.PlayThreatChain(j.Side, j.MainNode, j.Pool);
  bool joined = false, win = false;
  const int savedDepth = j.Depth;
  const int32_t savedWinNode = j.WinNode;
  const int savedWinRoot = j.WinRoot;
  int32_t newLeaf = 0;
  TStoneList* line = j.LineList ? &JoinLine : nullptr;
  if (!B.ThreatCells[si][TL_FIVE].empty()) {
    // 2. Together the two sequences leave the attacker a five cell.
    if (JoinChains(B, j.Pool, j.Roots, j.Total, j.MainRoot, j.PartnerRoot, j.MainNode, partnerNode,
                   Joined | WinPath, newLeaf)) {
      joined = true;
      MarkWinPath(j.Pool, newLeaf);
      win = true;
      if (line) B.CollectLineStones(newLeaf, *line, &B.ThreatCells[si][TL_FIVE], j.Pool);
      j.WinRoot = j.Total - 1;
      j.WinNode = newLeaf;
      // The win is as long as a five below the joined leaf.
      if (b < j.Depth) j.Depth = b;
    }
  } else {
    // 3. New fours along the joining window.
    TTSSRoot* root = nullptr;
    int32_t prev = 0;
    for (int i = 0; i < w.Cells; ++i) {
      const int x = w.StartX + i * w.SX, y = w.StartY + i * w.SY;
      if (!OnBoard(x, y)) continue;
      TStone& c = B.Cells[x][y];
      if (PatternLevel[c.Code[w.Dir][si]] == 0) continue;
      if (!joined) {
        // A refuted partner path only joins for an immediate five.
        if (refutedPartner) break;
        if (!JoinChains(B, j.Pool, j.Roots, j.Total, j.MainRoot, j.PartnerRoot, j.MainNode, partnerNode, Joined,
                        newLeaf))
          break;
        joined = true;
        root = &j.Roots[j.Total - 1];
        prev = 0;
      }
      if (c.BestLevel[si] < TL_FOUR) continue;
      int32_t child;
      if (!B.AddThreatNode(j.Pool, x, y, si, newLeaf, prev, child)) continue;
      prev = child;
      if (B.ExpandFour(child, line, b, 0, NoCell, 0, j.Pool, *j.MainMoves, root->ReplyCells, root->AttackCells,
                       j.Side, j.WinNode, j.Depth)) {
        if (!win) {
          MarkWinPath(j.Pool, newLeaf);
          win = true;
        }
        j.WinRoot = j.Total - 1;
      }
    }
  }
  // 4. The main sequence must be sound after the partner's, or the partner's
  //    after the main's; a join sound in neither order is withdrawn whole,
  //    so that no later pass builds on it.
  const bool valid = B.UndoThreatChain(j.Side, j.MainNode, j.Pool);
  if (!valid && joined && !ReorderJoin(j, j.MainNode, partnerNode, newLeaf)) {
    win = false;
    j.Depth = savedDepth;
    j.WinNode = savedWinNode;
    j.WinRoot = savedWinRoot;
    --j.Total;
    j.Pool.Nodes[j.Roots[j.Total - 1].Node].NextSibling = 0;
  }
  // 5. Take the partner's sequence away; a join that stands hands its line over.
  B.UndoThreatChain(j.Side, partnerNode, j.Pool);
  if (win && j.LineList) *j.LineList = JoinLine;
  return win;
}

bool WalkPartnerFour(TFourJoin& j, int32_t node, CellMask& partnerMoves, CellMask& partnerReplies, int a, int b,
                     bool refutedPartner) {
  const ThreatNode& n = j.Pool.Nodes[node];
  // 1. The partner walk goes down to level a - 1.
  if (a - 1 < b) return false;
  // 2. The refuted state is carried down; both paths refuted never join.
  if (!refutedPartner) refutedPartner = n.Flags & Refuted;
  if (refutedPartner && j.RefutedMain) return false;
  // 3. A five ends the walk: nothing is joined below it.
  if (!ThreatHasReply(n)) return false;
  // 4. A partner threat on a cell of the main tree drops this subtree.
  if (ThreatCollides(n, *j.MainMoves, *j.MainReplies)) return false;
  MarkThreatCells(n, partnerMoves, partnerReplies);
  const int a2 = ThreatReplyCount(n) == 1 ? a + 1 : a;
  // 5. Children first.
  bool win = WalkChildren(j.Pool, n, partnerMoves, partnerReplies, [&](int32_t c, CellMask& m, CellMask& r) {
    return WalkPartnerFour(j, c, m, r, a2, b + 1, refutedPartner);
  });
  // 6. Then the join at this node.
  if (n.Flags & Joined) return win;
  const ThreatNode& m = j.Pool.Nodes[j.MainNode];
  TJoinWindow w;
  if (!JoinWindowOf(ThreatX(m), ThreatY(m), ThreatX(n), ThreatY(n), w)) return win;
  if (!WindowHasFreeRun(w, [&](int x, int y) { return j.B.Cells[x][y].Side == j.Other; })) return win;
  if (PathsOverlap(partnerMoves, partnerReplies, *j.MainMoves, *j.MainReplies)) return win;
  win |= TryJoinFours(j, node, w, b, refutedPartner);
  return win;
}

bool WalkMainFour(TFourJoin& j, int32_t node, CellMask& mainMoves, CellMask& mainReplies, int a, int b,
                  bool refutedMain) {
  const ThreatNode& n = j.Pool.Nodes[node];
  // 1. The main walk goes down to level a - 2.
  if (a - 2 < b) return false;
  // 2. The walk goes on below a refuted node, carrying the state.
  if (!refutedMain) refutedMain = n.Flags & Refuted;
  // 3. A five ends the walk: nothing is joined below it.
  if (!ThreatHasReply(n)) return false;
  // 4. As the three-and-four walk: children first, each from the path.
  MarkThreatCells(n, mainMoves, mainReplies);
  const int a2 = ThreatReplyCount(n) == 1 ? a + 1 : a;
  bool win = WalkChildren(j.Pool, n, mainMoves, mainReplies, [&](int32_t c, CellMask& m, CellMask& r) {
    return WalkMainFour(j, c, m, r, a2, b + 1, refutedMain);
  });
  // 5. Copies inside a joined chain are not joined again.
  if (n.Flags & Joined) return win;
  // 6. Every partner root in range.
  const TTSSRoot& main = j.Roots[j.MainRoot];
  for (int k = j.JStart; k <= j.JEnd; ++k) {
    const TTSSRoot& r = j.Roots[k];
    if (main.SharesComponent(r)) continue;
    j.MainNode = node;
    j.MainMoves = &mainMoves;
    j.MainReplies = &mainReplies;
    j.RefutedMain = refutedMain;
    j.PartnerRoot = k;
    CellMask partnerMoves, partnerReplies;
    partnerMoves.Clear();
    partnerReplies.Clear();
    win |= WalkPartnerFour(j, r.Node, partnerMoves, partnerReplies, a2, b + 1, false);
  }
  return win;
}

}  // namespace

bool TBoard::JoinFourRoots(TStoneList* lineList, int& depth, int side, TTSS_BUF& pool, TTSSRoot* roots, int& total,
                           int i, int jStart, int jEnd, int32_t& winNode, int& winRoot) {
  TFourJoin j{*this, pool, roots, total, i, jStart, jEnd, side, side - 1, 3 - side, lineList, depth, winNode,
              winRoot};
  CellMask mainMoves, mainReplies;
  mainMoves.Clear();
  mainReplies.Clear();
  return WalkMainFour(j, roots[i].Node, mainMoves, mainReplies, depth, 0, false);
}
