// Move generation of the alpha-beta search: classify a node from the threat
// lists and the two threat searches, then build its ordered candidate list.

#include <algorithm>
#include <vector>

#include "board/board.h"
#include "hash_table/hash_table.h"
#include "HighPerformance/clock.h"
#include "lib/list.h"
#include "lib/minmax.h"

namespace {

// Candidates kept at each ply: (main width, extra cells from the global
// weight order), by TimeClass and ply 0, 1, 2, 3, 4 and deeper.
struct TWidth {
  int Main, Extra;
};
constexpr TWidth WidthTable[3][5] = {
    {{35, 16}, {30, 12}, {20, 10}, {18, 8}, {16, 8}},
    {{40, 16}, {35, 14}, {25, 12}, {20, 10}, {18, 9}},
    {{40, 16}, {35, 16}, {25, 12}, {22, 10}, {20, 10}},
};

// The first move and the attack cells of one root of the mover's four-only
// search. The opponent's four-only search that follows reuses TssPool and
// TssRoots, so the counter-attack step reads these copies instead.
struct TSavedRoot {
  uint8_t X, Y;
  CellMask AttackCells;
};
std::vector<TSavedRoot> MoverRoots;  // grows once to the largest count seen

constexpr int32_t FiveScore = 1000000000;
constexpr int32_t OpenFourScore = 999999999;

void SetBest(uint8_t& bestX, uint8_t& bestY, const TStone& cell) {
  bestX = cell.X;
  bestY = cell.Y;
}

void SaveMoverRoots(const TBoard& b) {
  MoverRoots.resize(size_t(std::max(b.MoverVcfRoots, 0)));
  for (int32_t r = 0; r < b.MoverVcfRoots; ++r) {
    const TTSSRoot& root = b.TssRoots[r];
    const ThreatNode& first = b.TssPool.Nodes[root.Node];
    MoverRoots[r].X = uint8_t(ThreatX(first));
    MoverRoots[r].Y = uint8_t(ThreatY(first));
    MoverRoots[r].AttackCells = root.AttackCells;
  }
}

// Each open-four cell of the opponent, then, right after it, the completion
// squares of the four it would make: every move that keeps the opponent from
// a five on the next move.
void OpenFourDefences(TBoard& b, int oppCode, TStoneList& scratch, TStoneList& out) {
  const int opp = oppCode - 1;
  out.clear();
  scratch = b.ThreatCells[opp][3];
  for (TStone* p : scratch) {
    ListAddUnique(out, p);
    b.Make(oppCode, p->X, p->Y);
    for (TStone* f : b.ThreatCells[opp][4]) ListAddUnique(out, f);
    b.Unmake(oppCode, p->X, p->Y);
  }
}

// Near every defence point already listed, the cells whose line for the mover
// improves with the mover's stone on that point and then makes at least an
// open three in that line, or that already hold a four for the mover.
void AddBuildingMoves(TBoard& b, int moverCode, TStoneList& candidates) {
  const int mover = moverCode - 1;
  struct TSeen {
    TStone* Cell;
    uint8_t Dir, Code;
  };
  const size_t given = candidates.size();
  for (size_t i = 0; i < given; ++i) {
    TStone& c = *candidates[i];
    if (c.Side != 0) continue;
    // 1. Remember the mover's codes along the eight half-lines.
    TSeen seen[32];
    int count = 0;
    for (const THalfLine& h : HalfLines) {
      const int reach = EdgeReach[c.X][c.Y][h.Slot];
      for (int s = 1; s <= reach; ++s) {
        TStone& n = b.Cells[c.X + s * h.DX][c.Y + s * h.DY];
        seen[count++] = {&n, uint8_t(h.Dir), n.Code[h.Dir][mover]};
      }
    }
    // 2.-4. Play the point and keep the cells that improved.
    b.Make(moverCode, c.X, c.Y);
    for (int k = 0; k < count; ++k) {
      TStone& n = *seen[k].Cell;
      if (n.Side != 0) continue;
      const uint8_t now = n.Code[seen[k].Dir][mover];
      if (now > seen[k].Code && (n.BestLevel[mover] >= 2 || PatternLevel[now] >= 1))
        ListAddUnique(candidates, &n);
    }
    b.Unmake(moverCode, c.X, c.Y);
  }
}

// Marks whether any defence candidate also serves the mover's own fours, and
// lists as extra candidates the first moves of the mover's four sequences
// that pass through a defence candidate, then the mover's other fours. True
// when anything was marked (the other fours mark nothing).
bool AddCounterAttacks(TBoard& b, int ply, const TStoneList& candidates, const CellMask& vcfMask) {
  bool marked = false;
  TStoneList& extras = b.PlyExtras[ply];
  for (const TStone* c : candidates) {
    if (vcfMask.Test(c->X, c->Y)) marked = true;
    for (const TSavedRoot& r : MoverRoots) {
      if (!r.AttackCells.Test(c->X, c->Y)) continue;
      TStone* m = &b.Cells[r.X][r.Y];
      if (!ListContains(candidates, m)) {
        extras.push_back(m);
        marked = true;
      }
    }
  }
  // Every other four of the mover defends as well: the forced reply gives
  // it the tempo for a second defensive move, and a node that has not tried
  // its fours is not proven lost.
  for (const TSavedRoot& r : MoverRoots) {
    TStone* m = &b.Cells[r.X][r.Y];
    if (!ListContains(candidates, m) && !ListContains(extras, m)) extras.push_back(m);
  }
  return marked;
}

// The mover's three-and-four search. On a proven win the node is decided; the
// side that moved into it gets the winning attack's first move and up to three
// of this node's best-weighted candidates as extra tries one ply up.
bool TryOwnVct(TBoard& b, int moverCode, int ply, int32_t node, uint8_t& bestX, uint8_t& bestY,
               TStoneList& candidates, int32_t& score, CellMask& vctMask) {
  int depth = 20;
  int x = bestX, y = bestY;
  CellMask replies;
  bool found = false;
  const int passes = ply == 0 ? 2 : ply == 1 ? 1 : 0;
  // The node's budget, but never far past the turn's abort time: the search
  // only looks at the clock between children, so a search started just
  // before the abort time would otherwise delay the move by up to its whole
  // budget.
  const double leftMs = DaysToMs(TurnStart + AbortLimit - ClockDays());
  const double budgetMs = leftMs < 1.0 ? 1.0 : Min(NodeThreatMs, leftMs);
  if (!b.FindThreatWin(depth, moverCode, x, y, vctMask, replies, found, passes, budgetMs)) return false;
  bestX = uint8_t(x);
  bestY = uint8_t(y);
  score = FiveScore - 10 * (depth + 1) - 1000 * (ply + 1);
  if (node != 0) {
    const int32_t parent = b.NodePool.Nodes[node].Parent;
    b.NodePool.AddMissingChild(parent, x, y);
    b.SortByWeight(candidates);
    for (size_t k = 0; k < 3 && k < candidates.size(); ++k)
      b.NodePool.AddMissingChild(parent, candidates[k]->X, candidates[k]->Y);
    candidates.clear();
  }
  return true;
}

}  // namespace

// Keeps the first main-width candidates, then appends up to extra-width + 1
// cells from the top of the whole board by weight, stopping at the first
// occupied cell (every empty cell of positive weight sorts above it).
bool TBoard::TrimToWidth(int ply, TStoneList& candidates) {
  const TWidth w = WidthTable[std::clamp(TimeClass, 0, 2)][Min(ply, 4)];
  const bool cut = int(candidates.size()) > w.Main;
  if (cut) candidates.resize(size_t(w.Main));
  SortByWeight(CellList);
  const int top = Min(w.Extra + 1, int(CellList.size()));
  for (int i = 0; i < top; ++i) {
    TStone* c = CellList[i];
    if (c->Side != 0) break;
    ListAddUnique(candidates, c);
  }
  return cut;
}

void TBoard::CandidateBox(int& xMin, int& yMin, int& xMax, int& yMax) const {
  xMin = yMin = BoardSize - 1;
  xMax = yMax = 0;
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      if (Cells[x][y].Side == 0) continue;
      xMin = Min(xMin, x - 4);
      yMin = Min(yMin, y - 4);
      xMax = Max(xMax, x + 4);
      yMax = Max(yMax, y + 4);
    }
  xMin = Max(xMin, 0);
  yMin = Max(yMin, 0);
  xMax = Min(xMax, BoardSize - 1);
  yMax = Min(yMax, BoardSize - 1);
}

int TBoard::ExpandNode(int moverCode, int mover, int other, int otherCode, int ply, uint8_t& bestX,
                       uint8_t& bestY, TStoneList& candidates, int32_t& score, int& vcfSpread, int& vctSpread,
                       int32_t node, bool atHorizon) {
  // 1. Fresh lists; weights from the mover's side.
  NodeTrimmed[node] = 0;
  WorkCells.clear();
  candidates.clear();
  PlyExtras[ply].clear();
  WeightMover = uint8_t(mover);
  WeightOpponent = uint8_t(other);

  // 2. The mover completes five.
  if (!ThreatCells[mover][4].empty()) {
    if (ply == 0) SetBest(bestX, bestY, *ThreatCells[mover][4][0]);
    score = FiveScore - 100 * ply;
    return nsWin;
  }
  // 3. The opponent completes five: lost with two cells, one forced block with one.
  const TStoneList& oppFives = ThreatCells[other][4];
  if (oppFives.size() >= 2) {
    score = 1000 * (ply + 1) - FiveScore;
    return nsLost;
  }
  if (oppFives.size() == 1) {
    if (ply == 0) SetBest(bestX, bestY, *oppFives[0]);
    candidates.push_back(oppFives[0]);
    return nsForcedBlock;
  }
  // 4. The mover makes an open four.
  if (!ThreatCells[mover][3].empty()) {
    score = OpenFourScore - 100 * ply;
    if (ply == 0) SetBest(bestX, bestY, *ThreatCells[mover][3][0]);
    return nsWin;
  }

  // 5. The mover's win by continuous fours; recorded for later turns at the root.
  CellMask vcfMask, scratchMask, vctMask;
  vcfMask.Clear();
  vctMask.Clear();
  {
    TssPool.NodeCount = 0;
    MoverVcfRoots = 0;
    int x = bestX, y = bestY, depth = 100;
    int32_t winNode = 0;
    if (FindFourWin(&WorkCells, moverCode, x, y, vcfMask, scratchMask, TssPool, TssRoots, MoverVcfRoots, ply == 0,
                    winNode, depth)) {
      HashTable->Store(StoneCount, PositionHash, depth);
      score = OpenFourScore - depth - 1000 * (ply + 1);
      if (ply == 0) {
        bestX = uint8_t(x);
        bestY = uint8_t(y);
      }
      return nsWin;
    }
    SaveMoverRoots(*this);
  }

  int status = nsNormal;
  if (!ThreatCells[other][3].empty()) {
    // 6. The opponent has an open-four cell: only its defences.
    OpenFourDefences(*this, otherCode, PlyScratch[ply], PlyDefences[ply]);
    candidates = PlyDefences[ply];
    status = nsDefend;
  } else {
    // 7. The opponent's win by continuous fours: the cells of its line and the
    // mover's building moves around them.
    TssPool.NodeCount = 0;
    WorkCells.clear();
    OpponentVcfRoots = 0;
    int x = bestX, y = bestY, depth = 100;
    int32_t winNode = 0;
    CellMask oppAttack, oppReply;
    if (FindFourWin(&WorkCells, otherCode, x, y, oppAttack, oppReply, TssPool, TssRoots, OpponentVcfRoots, false,
                    winNode, depth)) {
      for (size_t i = WorkCells.size(); i-- > 0;) ListAddUnique(candidates, WorkCells[i]);
      AddBuildingMoves(*this, moverCode, candidates);
      // Until the first child is searched the root's move is the opponent's
      // first attacking cell, one of the defences.
      if (ply == 0) {
        bestX = uint8_t(x);
        bestY = uint8_t(y);
      }
      status = nsDefend;
    }
  }

  if (status == nsDefend) {
    // 8. Counter-attacks, and near the root a try of the mover's own threats.
    if (AddCounterAttacks(*this, ply, candidates, vcfMask) && ply < 2 &&
        TryOwnVct(*this, moverCode, ply, node, bestX, bestY, candidates, score, vctMask))
      return nsThreatWin;
    return nsDefend;
  }

  // 9. A quiet node: the mover's win by threes and fours.
  if (TryOwnVct(*this, moverCode, ply, node, bestX, bestY, candidates, score, vctMask)) return nsThreatWin;

  // 10. How far the mover's threat attempts reach beyond its threat cells.
  int xMin, yMin, xMax, yMax;
  CandidateBox(xMin, yMin, xMax, yMax);
  for (int x = xMin; x <= xMax; ++x)
    for (int y = yMin; y <= yMax; ++y) {
      if (Cells[x][y].Side != 0) continue;
      if (vcfMask.Test(x, y)) ++vcfSpread;
      if (vctMask.Test(x, y)) ++vctSpread;
    }
  vctSpread -= vcfSpread + int(ThreatCells[mover][1].size());
  vcfSpread -= int(ThreatCells[mover][2].size());

  // 11. Horizon.
  if (atHorizon) return nsLeaf;

  // 12. Cells of the four attempts first, those of the three attempts after.
  WorkCells.clear();
  for (int x = xMin; x <= xMax; ++x)
    for (int y = yMin; y <= yMax; ++y) {
      TStone& c = Cells[x][y];
      if (c.Side != 0) continue;
      if (vcfMask.Test(x, y))
        candidates.push_back(&c);
      else if (vctMask.Test(x, y))
        WorkCells.push_back(&c);
    }

  // 13. Each group by weight, the second appended up to 100 cells.
  SortByWeight(candidates);
  SortByWeight(WorkCells);
  size_t moved = 0;
  while (candidates.size() < 100 && moved < WorkCells.size()) candidates.push_back(WorkCells[moved++]);
  WorkCells.erase(WorkCells.begin(), WorkCells.begin() + std::ptrdiff_t(moved));

  // 14. Trim to the width of this ply and top up from the whole board.
  if (TrimToWidth(ply, candidates)) NodeTrimmed[node] = TrimMark();
  return nsNormal;
}
