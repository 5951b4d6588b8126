// The negamax alpha-beta search over the persistent tree of the turn, with the
// static evaluation of its leaves.

#include "board/board.h"
#include "hash_table/hash_table.h"
#include "HighPerformance/clock.h"
#include "lib/proven.h"
#include "lib/wrapping.h"
#include "search/root_detail.h"

namespace {

constexpr int32_t OpenFourScore = 999999999;
constexpr int MaxExpandPly = 50;

int32_t KnownWinScore(int distance, int ply) { return OpenFourScore - distance - 1000 * (ply + 1); }

// Children of a node in the order one visit tries them. A node expanded in
// this visit gets its children here, after the known results of the table
// have been moved to the front.
struct TChildWalk {
  TBoard& B;
  const int32_t Node;
  const int Ply;
  const int MoverCode;
  const bool WasExpanded;
  const int Status;
  bool Started = false;
  int32_t Current = 0;
  bool KnownFirst = false;
  int32_t KnownScore = 0;

  // Puts the candidate whose resulting position the table knows best (the
  // least bad loss: every stored entry is a win for the side then to move)
  // at the front; it is then credited with that value without a search.
  void OrderByKnownResults() {
    TStoneList& cands = B.PlyCandidates[Ply];
    TStoneList& extras = B.PlyExtras[Ply];
    const int side = MoverCode - 1;
    bool have = false;
    int32_t best = 0;
    auto known = [&](const TStone* c, int32_t& value) {
      int d;
      if (!HashTable->Lookup(B.StoneCount + 1, B.PositionHash ^ ZobristKeys[side][c->X][c->Y], d)) return false;
      value = -KnownWinScore(d, Ply);
      return true;
    };
    int found = -1;
    for (size_t i = 0; i < cands.size(); ++i) {
      int32_t v;
      if (known(cands[i], v) && (!have || v > best)) {
        have = true;
        best = v;
        found = int(i);
      }
    }
    if (found > 0) {
      TStone* c = cands[found];
      cands.erase(cands.begin() + found);
      cands.insert(cands.begin(), c);
    }
    found = -1;
    for (size_t i = 0; i < extras.size(); ++i) {
      int32_t v;
      if (known(extras[i], v) && (!have || v > best)) {
        have = true;
        best = v;
        found = int(i);
      }
    }
    if (found >= 0) {
      TStone* c = extras[found];
      extras.erase(extras.begin() + found);
      cands.insert(cands.begin(), c);
    }
    if (have) {
      KnownFirst = true;
      KnownScore = best;
    }
  }

  void CreateChildren() {
    TAB_BUF& pool = B.NodePool;
    int32_t last = 0, made = 0;
    for (const TStone* c : B.PlyCandidates[Ply]) {
      if (!pool.AddChild(Node, last, c->X, c->Y, false, made)) return;
      last = made;
    }
    for (const TStone* c : B.PlyExtras[Ply]) {
      if (!pool.AddChild(Node, last, c->X, c->Y, true, made)) return;
      last = made;
    }
  }

  // Next child to try, or 0. addToParent is raised when the node's children
  // are made in this visit.
  int32_t Next(int32_t alpha, bool& addToParent) {
    TAB_BUF& pool = B.NodePool;
    if (!Started) {
      Started = true;
      if (!WasExpanded) {
        addToParent = true;
        if (!B.PlyCandidates[Ply].empty()) {
          OrderByKnownResults();
          CreateChildren();
        }
      }
      Current = pool.Nodes[Node].FirstChild;
    } else if (Current != 0) {
      Current = pool.Nodes[Current].NextSibling;
    }
    // A defending node tries its counter-attacks only while every defence
    // tried so far loses: proven lost, or lost at the mark through a node cut
    // to the width table, which is no proof but no defence that holds either.
    while (Current != 0) {
      const TAB_Node& c = pool.Nodes[Current];
      const bool occupied = B.Cells[NodeX(c)][NodeY(c)].Side != 0;
      const bool skipExtra = Current != pool.Nodes[Node].FirstChild && NodeExtra(c) && Status == nsDefend &&
                             alpha > -ProvenMark;
      if (!occupied && !skipExtra) break;
      Current = c.NextSibling;
    }
    return Current;
  }
};

}  // namespace

int32_t TBoard::StaticScore(int mover, int other, int vcfSpread, int vctSpread, int parentVcfSpread,
                            int parentVctSpread) const {
  // 1. The incremental evaluation from the mover's side.
  int32_t base = mover == 0 ? Eval : WrapNeg(Eval);
  // 2. The side that has just moved cannot use its open fours and fives before
  // the mover answers: count them as open threes and fours.
  const size_t openFours = ThreatCells[other][3].size(), fives = ThreatCells[other][4].size();
  if (openFours != 0 || fives != 0) {
    const int32_t openFourTerm =
        WrapMul(PatternScore[PC_OPEN_FOUR] - PatternScore[PC_THREE_STRAIGHT], int32_t(openFours));
    const int32_t fiveTerm = WrapMul(PatternScore[PC_FIVE] - PatternScore[PC_FOUR_4], int32_t(fives));
    base = WrapAdd(base, WrapAdd(openFourTerm, fiveTerm));
  }
  // 3. How much further the mover's threat attempts reach than the parent's.
  return WrapAdd(base, 20 * (vcfSpread - parentVcfSpread) + 5 * (vctSpread - parentVctSpread));
}

int32_t TBoard::SearchNode(int ply, int depth, int32_t alpha, int32_t beta, int32_t node, uint8_t& bestX,
                           uint8_t& bestY, int parentVcfSpread, int parentVctSpread, int mover, int other,
                           int moverCode, int otherCode) {
  // 1. Scratch of this visit.
  PlyExtras[ply].clear();
  int vcfSpread = 0, vctSpread = 0;
  bool addToParent = false, searchedAny = false;
  TAB_Node* const nodes = NodePool.Nodes;
  auto leaf = [&] {
    const int32_t s = StaticScore(mover, other, vcfSpread, vctSpread, parentVcfSpread, parentVctSpread);
    nodes[node].NodeScore = s;
    return s;
  };

  // 2. Decided scores stick for the rest of the turn.
  if (IsProven(nodes[node].NodeScore)) return nodes[node].NodeScore;
  // 3. Too deep to expand.
  if (ply > MaxExpandPly) return leaf();
  // 4. Children made by an earlier visit.
  const bool expanded = nodes[node].FirstChild != 0;
  // 5. A proven win of the side to move in the table.
  if (ply > 0) {
    int d;
    if (HashTable->Lookup(StoneCount, PositionHash, d)) return nodes[node].NodeScore = KnownWinScore(d, ply);
  }
  // 6. Classify the node on its first visit.
  int status;
  if (expanded) {
    status = NodeStatus(nodes[node]);
  } else {
    int32_t score = 0;
    status = ExpandNode(moverCode, mover, other, otherCode, ply, bestX, bestY, PlyCandidates[ply], score, vcfSpread,
                        vctSpread, node, depth <= ply);
    SetNodeStatus(nodes[node], status);
    switch (status) {
      case nsLeaf:
        return leaf();
      case nsForcedBlock:
        if (ply == 0) return nodes[node].NodeScore = 0;  // the block is in the best bytes
        break;
      case nsLost:
      case nsThreatWin:
      case nsWin:
        return nodes[node].NodeScore = score;
      default:
        break;
    }
  }

  // 7. Search the children below the nominal depth, and beyond it for a
  // forced block that gives the mover a threat of its own.
  bool searchChildren = depth > ply;
  if (!searchChildren && status == nsForcedBlock && ThreatCells[other][4].size() == 1) {
    const TStone& block = *ThreatCells[other][4][0];
    // BestLevel 1 or 2: the cell is in the mover's open-three or four list.
    searchChildren = !ThreatCells[mover][3].empty() || block.BestLevel[mover] == 1 || block.BestLevel[mover] == 2;
  }
  if (!searchChildren) return leaf();

  // 8. Cell weights from this node's mover's side again.
  WeightMover = uint8_t(mover);
  WeightOpponent = uint8_t(other);

  // 9. The children.
  TChildWalk walk{*this, node, ply, moverCode, expanded, status};
  int32_t best = 0;
  for (int32_t c = walk.Next(alpha, addToParent); c != 0; c = walk.Next(alpha, addToParent)) {
    const int x = NodeX(nodes[c]), y = NodeY(nodes[c]);
    int32_t v;
    if (walk.KnownFirst) {
      v = walk.KnownScore;
      walk.KnownFirst = false;
    } else {
      uint8_t childX = 255, childY = 255;
      if (ply == 0 && ShowDetail > 0) RootMoveStarted(x, y, depth);
      Make(moverCode, x, y);
      v = -SearchNode(ply + 1, depth, -beta, -alpha, c, childX, childY, vcfSpread, vctSpread, other, mover,
                      otherCode, moverCode);
      Unmake(moverCode, x, y);
    }
    if (TimedOut) break;
    if (!searchedAny) {
      best = c;
      bestX = uint8_t(x);
      bestY = uint8_t(y);
      searchedAny = true;
    }
    const double elapsed = ClockDays() - TurnStart;
    if (elapsed > AbortLimit) {
      TimedOut = true;
      break;
    }
    if (ShowDetail > 0) SearchProgress(elapsed, depth, NodePool.NodeCount);
    if (ply == 0) RootScored = true;
    if (v > alpha) {
      alpha = v;
      best = c;
      bestX = uint8_t(x);
      bestY = uint8_t(y);
      if (v >= beta) break;
    }
    if (ply == 0 && ShowDetail > 0) RootMoveFinished(x, y, depth, v, bestX, bestY);
    if (ply == 0 && ClockDays() - TurnStart > RootLimit) break;
  }

  // 10. Nothing searched: the node is a leaf after all.
  if (!searchedAny) return leaf();
  // 11. The best child goes first next time.
  if (!TimedOut && best != nodes[node].FirstChild) {
    NodePool.MoveChildToFront(node, best);
    addToParent = true;
  }
  // 12. The best reply here is worth a try for the side that moved into this node.
  if (addToParent) NodePool.AddMissingChild(nodes[node].Parent, NodeX(nodes[best]), NodeY(nodes[best]));
  // 13. Fail-hard at the lower bound. A node cut to the width table whose
  // kept moves all lose has not proven its loss, since a move cut may hold:
  // it is lost, but above the proven-loss mark, so that no proven win is
  // announced through it.
  if (IsProvenLoss(alpha) && NodeTrimmed[node] == TrimMark()) alpha = -ProvenMark;
  nodes[node].NodeScore = alpha;
  return alpha;
}
