// Combination stage of the three-and-four search. Two threat sequences that
// do not win alone may win together when cells of both meet in a five-cell
// window that neither the defender's stones nor the replies of either
// sequence block: playing both sequences can then make new threats along
// that window. For each such meeting a joined root is built (the partner's
// threats, then the main's) and the new threats are expanded below it.

#include <bit>

#include "lib/list.h"
#include "tss/join_walk.h"

namespace {

struct TThreatJoin {
  TBoard& B;
  TTSS_BUF& Pool;
  TTSSRoot* Roots;
  int& Total;
  int MainRoot;
  int Depth;
  int Side, SideIndex, Other;
  // Set by the main walk for the partner walks it starts.
  int32_t MainNode = 0;
  const CellMask* MainMoves = nullptr;
  const CellMask* MainReplies = nullptr;
  int PartnerRoot = 0;
  // Every attack cell of the partner candidates: a cell outside it meets none.
  CellMask PartnerCells{};
};

bool SharedFreeWindow(const TThreatJoin& j, int x, int y, int nx, int ny) {
  TJoinWindow w;
  if (!JoinWindowOf(x, y, nx, ny, w)) return false;
  return WindowHasFreeRun(w, [&](int cx, int cy) { return j.B.Cells[cx][cy].Side == j.Other; });
}

// One cell at step k along dir from a main attack cell: record the partners
// that can meet it. True ends the ray (off the board).
bool ProbePartnerCell(TThreatJoin& j, int x, int y, int dir, int k, bool& result) {
  const int nx = x + DirDX[dir] * k, ny = y + DirDY[dir] * k;
  if (!OnBoard(nx, ny)) return true;
  if (!j.PartnerCells.Test(nx, ny)) return false;
  TBoard& b = j.B;
  for (TTSSRoot* r : b.PartnerCandidates) {
    if (!r->AttackCells.Test(nx, ny) || !SharedFreeWindow(j, x, y, nx, ny)) continue;
    result = true;
    ListAddUnique(b.CellPartners[x][y], r);
    ListAddUnique(b.CellPartnerStones[x][y], &b.Cells[nx][ny]);
    b.CellMarked[x][y] = 1;
  }
  return false;
}

bool SelectPartners(TThreatJoin& j, int jStart, int jEnd) {
  TBoard& b = j.B;
  const ThreatNode* nodes = j.Pool.Nodes;
  // 1. and 2. Partners: no shared component, not both refuted.
  b.PartnerCandidates.clear();
  const TTSSRoot& main = j.Roots[j.MainRoot];
  const bool refutedMain = nodes[main.Node].Flags & Refuted;
  for (int k = jStart; k <= jEnd; ++k) {
    TTSSRoot& r = j.Roots[k];
    if (refutedMain && (nodes[r.Node].Flags & Refuted)) continue;
    if (main.SharesComponent(r)) continue;
    b.PartnerCandidates.push_back(&r);
    j.PartnerCells.OrWith(r.AttackCells);
  }
  // 3. No partner left: nothing to join.
  if (b.PartnerCandidates.empty()) return false;
  // 4. Forget the cells marked by the previous call.
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y)
      if (b.CellMarked[x][y]) {
        b.CellPartners[x][y].clear();
        b.CellPartnerStones[x][y].clear();
        b.CellMarked[x][y] = 0;
      }
  // 5. Every main attack cell, along both ways of its four lines.
  bool result = false;
  for (int x = 0; x < BoardSize; ++x)
    for (uint32_t row = main.AttackCells.Rows[x]; row != 0; row &= row - 1) {
      const int y = std::countr_zero(row);  // the set cells of the row, y ascending
      for (int dir = 0; dir < 4; ++dir) {
        for (int k = 1; k <= 4; ++k)
          if (ProbePartnerCell(j, x, y, dir, k, result)) break;
        for (int k = -1; k >= -4; --k)
          if (ProbePartnerCell(j, x, y, dir, k, result)) break;
      }
    }
  return result;
}

bool TryJoinThreats(TThreatJoin& j, int32_t partnerNode, const TJoinWindow& w, int b) {
  TBoard& B = j.B;
  // 1. Both sequences on the board, the partner's first.
  B.PlayThreatChain(j.Side, partnerNode, j.Pool);
  B.PlayThreatChain(j.Side, j.MainNode, j.Pool);
  // 2. New threats along the joining line.
  bool joined = false, win = false;
  int32_t newLeaf = 0, prev = 0;
  TTSSRoot* root = nullptr;
  for (int i = 0; i < w.Cells; ++i) {
    const int x = w.StartX + i * w.SX, y = w.StartY + i * w.SY;
    if (!OnBoard(x, y)) continue;
    const TStone& c = B.Cells[x][y];
    if (PatternLevel[c.Code[w.Dir][j.SideIndex]] == 0) continue;
    if (!joined) {
      if (!JoinChains(B, j.Pool, j.Roots, j.Total, j.MainRoot, j.PartnerRoot, j.MainNode, partnerNode, Joined,
                      newLeaf))
        break;
      joined = true;
      root = &j.Roots[j.Total - 1];
      prev = 0;
    }
    int32_t child;
    if (!B.AddThreatNode(j.Pool, x, y, j.SideIndex, newLeaf, prev, child)) continue;
    prev = child;
    if (B.ExpandThreat(child, b, j.Depth, j.Side, root->AttackCells, root->ReplyCells, j.Pool) && !win) {
      MarkWinPath(j.Pool, newLeaf);
      win = true;
    }
  }
  // 3. Take both sequences away again.
  B.UndoThreatChain(j.Side, j.MainNode, j.Pool);
  B.UndoThreatChain(j.Side, partnerNode, j.Pool);
  return win;
}

bool WalkPartnerTree(TThreatJoin& j, int32_t node, CellMask& partnerMoves, CellMask& partnerReplies,
                     const TStoneList& stones, int a, int b) {
  const ThreatNode& n = j.Pool.Nodes[node];
  // 1. Depth, refuted nodes and fives end the walk.
  if (a - 1 < b) return false;
  if ((n.Flags & Refuted) || !ThreatHasReply(n)) return false;
  // 2. A partner threat on a cell of the main tree drops this subtree.
  if (ThreatCollides(n, *j.MainMoves, *j.MainReplies)) return false;
  // 3. The partner path's move and replies.
  MarkThreatCells(n, partnerMoves, partnerReplies);
  const int a2 = ThreatReplyCount(n) == 1 ? a + 1 : a;
  // 4. The two paths may not share a cell.
  if (PathsOverlap(partnerMoves, partnerReplies, *j.MainMoves, *j.MainReplies)) return false;
  // 5. A recorded partner cell with a free window: join here instead of
  //    going deeper.
  const ThreatNode& m = j.Pool.Nodes[j.MainNode];
  const int px = ThreatX(n), py = ThreatY(n);
  if (!(n.Flags & Joined) && ListContains(stones, &j.B.Cells[px][py])) {
    TJoinWindow w;
    if (JoinWindowOf(ThreatX(m), ThreatY(m), px, py, w) &&
        WindowHasFreeRun(w, [&](int x, int y) { return j.MainReplies->Test(x, y) || partnerReplies.Test(x, y); }))
      return TryJoinThreats(j, node, w, b);
  }
  // 6. Otherwise the children, each from the path down to this node.
  return WalkChildren(j.Pool, n, partnerMoves, partnerReplies, [&](int32_t c, CellMask& m, CellMask& r) {
    return WalkPartnerTree(j, c, m, r, stones, a2, b + 1);
  });
}

bool WalkMainTree(TThreatJoin& j, int32_t node, CellMask& mainMoves, CellMask& mainReplies, int a, int b) {
  const ThreatNode& n = j.Pool.Nodes[node];
  // 1. The main walk goes down to level a - 2.
  if (a - 2 < b) return false;
  // 2. Refuted nodes and fives end the walk.
  if ((n.Flags & Refuted) || !ThreatHasReply(n)) return false;
  // 3. The main path's move and replies.
  MarkThreatCells(n, mainMoves, mainReplies);
  const int a2 = ThreatReplyCount(n) == 1 ? a + 1 : a;
  // 4. Children first; each starts from the ancestors and this node.
  bool win = WalkChildren(j.Pool, n, mainMoves, mainReplies, [&](int32_t c, CellMask& m, CellMask& r) {
    return WalkMainTree(j, c, m, r, a2, b + 1);
  });
  // 5. Only marked cells of open nodes meet partners.
  const int x = ThreatX(n), y = ThreatY(n);
  if ((n.Flags & Joined) || !j.B.CellMarked[x][y]) return win;
  // 6. The partners recorded for this cell.
  const TRootList& partners = j.B.CellPartners[x][y];
  for (size_t k = 0; k < partners.size(); ++k) {
    const TTSSRoot& r = *partners[k];
    j.MainNode = node;
    j.MainMoves = &mainMoves;
    j.MainReplies = &mainReplies;
    j.PartnerRoot = r.Index;
    CellMask partnerMoves, partnerReplies;
    partnerMoves.Clear();
    partnerReplies.Clear();
    win |= WalkPartnerTree(j, r.Node, partnerMoves, partnerReplies, j.B.CellPartnerStones[x][y], a2, b + 1);
  }
  return win;
}

}  // namespace

bool TBoard::JoinThreatRoots(int depth, int side, TTSS_BUF& pool, TTSSRoot* roots, int& total, int i, int jStart,
                             int jEnd) {
  TThreatJoin j{*this, pool, roots, total, i, depth, side, side - 1, 3 - side};
  // 1. Empty main masks.
  CellMask mainMoves, mainReplies;
  mainMoves.Clear();
  mainReplies.Clear();
  // 2. Partners in range, and the main cells they can meet.
  if (!SelectPartners(j, jStart, jEnd)) return false;
  // 3. Walk the main tree and try the recorded partners.
  return WalkMainTree(j, roots[i].Node, mainMoves, mainReplies, depth, 0);
}
