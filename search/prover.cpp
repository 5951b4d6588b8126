// The threat-sequence prover: plays a candidate three-and-four win out on the
// board against every defence point of every threat, respects the defender's
// fives, open fours and four sequences, and tries the defender's counter-fours
// (fours that gain a tempo) against the winning lines of a three. The result
// is the proven length of the win. Decided positions near the top go into the
// table of proven wins, and refuted threat nodes are flagged so that the
// combination stages of the threat-space search skip them.

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "hash_table/hash_table.h"
#include "lib/list.h"
#include "lib/minmax.h"

namespace {

// One ProveThreat call: its arguments and the working state that its steps
// AnswerDefences, CounterFourCheck and MarkWinningPath share.
class TProof {
 public:
  TProof(TBoard& board, int32_t node, int& limit, int32_t& winNode, int level, int attacker, TStoneList& cells,
         bool nested, double deadline)
      : B(board),
        Node(node),
        Limit(limit),
        WinNode(winNode),
        Level(level),
        Attacker(attacker),
        Defender(3 - attacker),
        A(attacker - 1),
        D(2 - attacker),
        Cells(cells),
        Nested(nested),
        Deadline(deadline) {}

  bool Run();

 private:
  bool AnswerDefences(bool nested);
  bool CounterFourCheck(int32_t n, bool first);
  void MarkWinningPath(int32_t n);

  TBoard& B;
  const int32_t Node;
  int& Limit;
  int32_t& WinNode;
  const int Level;
  const int Attacker, Defender;  // side codes
  const int A, D;                // side indexes
  TStoneList& Cells;
  const bool Nested;
  const double Deadline;

  int K = 0;  // number of defence points
  int PointX[3] = {}, PointY[3] = {};
  int32_t WinNodeOf[3] = {};
  int MaxLen = 0;
  CellMask M{};  // relevance area of the defender's counter-fours
  bool ThreeCheck = false;
  int NFours = 0;
  int VerifyRootsMade = 0;  // first-level roots the defender's four search made
};

bool TProof::Run() {
  ThreatNode& tn = B.TssPool.Nodes[Node];
  const int x = ThreatX(tn), y = ThreatY(tn);
  TStone& cell = B.Cells[x][y];

  // 1. Out of depth, not on a winning line, or already taken. Levels past the
  //    per-level root rows cannot be proven (callers stay far below them).
  if (Limit <= Level || Level >= VerifyRootRows || !(tn.Flags & WinPath) || cell.Side != 0) return false;

  // 2. The move completes five.
  if (cell.BestLevel[A] == TL_FIVE) {
    Limit = Level;
    WinNode = Node;
    return true;
  }

  // 3. The defence points are the key squares of the threat, read before the
  //    move is played.
  const uint32_t keys = cell.Keys(ThreatDir(tn), A);
  B.Make(Attacker, x, y);

  bool ok = false;
  do {
    // 4. The defender completes five first.
    if (!B.ThreatCells[D][TL_FIVE].empty()) {
      tn.Flags |= Refuted;
      break;
    }
    // 5. Two or more five cells: one reply cannot stop them all.
    if (B.ThreatCells[A][TL_FIVE].size() >= 2) {
      Limit = Level;
      WinNode = Node;
      for (TStone* f : B.ThreatCells[A][TL_FIVE]) ListAddUnique(Cells, f);
      ok = true;
      break;
    }
    // 6. A three while the defender can make an open four.
    if (!B.ThreatCells[D][TL_OPEN_FOUR].empty() && B.ThreatCells[A][TL_FIVE].empty()) {
      tn.Flags |= Refuted;
      break;
    }
    // 7. Decode the defence points.
    K = 0;
    bool occupied = false;
    for (int slot = 0; slot < 3 && PackedHas(keys, slot); ++slot) {
      PointX[K] = PackedX(keys, slot);
      PointY[K] = PackedY(keys, slot);
      if (B.Cells[PointX[K]][PointY[K]].Side != 0) occupied = true;
      ++K;
    }
    if (K == 0 || occupied) break;

    // 8. Against a three the defender may win first by its own fours.
    ThreeCheck = K > 1 && !B.ThreatCells[D][TL_FOUR].empty();
    if (ThreeCheck) {
      NFours = int(B.ThreatCells[D][TL_FOUR].size());
      // The search makes its first-level roots first, one per four cell, as
      // long as the pool has room; roots beyond that are stale.
      VerifyRootsMade = Min(NFours, TTSS_BUF::Capacity - B.VerifyPool.NodeCount);
      if (VerifyRootsMade < 0) VerifyRootsMade = 0;
      int fx = 0, fy = 0, rootCount = 0, v = 100;
      int32_t fourWinNode = 0;
      CellMask found, replies;
      if (B.FindFourWin(nullptr, Defender, fx, fy, found, replies, B.VerifyPool, B.VerifyRoots[Level], rootCount,
                        false, fourWinNode, v)) {
        if (Level < 2) HashTable->Store(B.StoneCount, B.PositionHash, v);
        tn.Flags |= Refuted;
        break;
      }
      // A four of the defender left without a root, or a search that filled
      // the pool, leaves counter-fours unchecked: the three is not proven
      // (nor refuted) then.
      if (VerifyRootsMade < NFours || B.VerifyPool.NodeCount >= TTSS_BUF::Capacity) break;
    }

    // 9. Every defence point must be answered by a winning follow-up; then the
    //    counter-fours that touch the winning lines are tried.
    MaxLen = 0;
    if (!AnswerDefences(Nested)) break;
    if (ThreeCheck) {
      M.Clear();
      for (TStone* c : B.ProofCells[Level]) MarkStar(M.Rows, c->X, c->Y);
      MarkWinningPath(WinNodeOf[0]);
      if (WinNodeOf[1] != WinNodeOf[0]) MarkWinningPath(WinNodeOf[1]);
      if (K == 3 && WinNodeOf[2] != WinNodeOf[0] && WinNodeOf[2] != WinNodeOf[1]) MarkWinningPath(WinNodeOf[2]);
      M.Set(PointX[1], PointY[1]);
      if (K == 3) M.Set(PointX[2], PointY[2]);

      bool held = true;
      for (int j = 0; j < VerifyRootsMade && held; ++j) {
        const TTSSRoot& r = B.VerifyRoots[Level][j];
        if (r.AttackCells.Intersects(M)) held = CounterFourCheck(r.Node, true);
      }
      if (!held) break;
    }
    Limit = MaxLen;
    if (K > 1) WinNode = Node;
    ok = true;
  } while (false);

  // 10. The move belongs to the proven line.
  if (ok) ListAddUnique(Cells, &cell);
  // 11. Take the attacker's move away.
  B.Unmake(Attacker, x, y);
  // 12. The attacker, to move here, wins.
  if (ok && !Nested && Level < 2) HashTable->Store(B.StoneCount, B.PositionHash, Limit);
  // 13. A position proven for the engine is kept with its winning move, at
  //     every level and inside counter-four checks too, so that a later turn
  //     can answer each defence this proof met.
  if (ok && Attacker == SideOwn) B.ProofStore.Add(B.StoneCount, B.PositionHash, x, y);
  return ok;
}

bool TProof::AnswerDefences(bool nested) {
  for (int i = 0; i < K; ++i)
    if (B.Cells[PointX[i]][PointY[i]].Side != 0) return false;

  const ThreatNode* nodes = B.TssPool.Nodes;
  for (int i = 0; i < K; ++i) {
    int limitCopy = Limit;
    bool found = false;
    B.Make(Defender, PointX[i], PointY[i]);
    for (int32_t c = nodes[Node].FirstChild; c != 0 && !found; c = nodes[c].NextSibling) {
      // Against a three each defence point gets a fresh list, so that the
      // list of the last one survives for the counter-four area.
      TStoneList* list = &Cells;
      if (K > 1) {
        B.ProofCells[Level].swap(B.ProofCellsSpare[Level]);
        B.ProofCells[Level].clear();
        list = &B.ProofCells[Level];
      }
      if (B.ProveThreat(c, limitCopy, WinNode, Level + 1, Attacker, *list, nested, Deadline)) {
        found = true;
        WinNodeOf[i] = WinNode;
      } else if (K > 1) {
        B.ProofCells[Level].swap(B.ProofCellsSpare[Level]);
      }
    }
    B.Unmake(Defender, PointX[i], PointY[i]);
    MaxLen = Max(MaxLen, limitCopy);
    if (!found) return false;
  }
  return true;
}

void TProof::MarkWinningPath(int32_t n) {
  const ThreatNode* nodes = B.TssPool.Nodes;
  // n descends from the proof's node; the guard on 0 only keeps a broken
  // link from walking into the sentinel.
  while (n != Node && n != 0) {
    M.Set(ThreatX(nodes[n]), ThreatY(nodes[n]));
    n = nodes[n].Parent;
    if (ThreatHasReply(nodes[n])) MarkStar(M.Rows, PackedX(nodes[n].Replies, 0), PackedY(nodes[n].Replies, 0));
  }
}

bool TProof::CounterFourCheck(int32_t n, bool first) {
  // 1. Past the deadline nothing more is proven.
  if (ClockDays() > Deadline) return false;
  const ThreatNode& fn = B.VerifyPool.Nodes[n];
  const int fx = ThreatX(fn), fy = ThreatY(fn);
  // 2. The caller tries only fours whose trees touch the winning lines. The
  //    tree is searched even when its first four lies outside that area: a
  //    four there can gain the tempo for a later four that lands on a
  //    defence point, and skipping it let false wins through.

  // A defender five or open four has no forced reply of the attacker; the
  // four search reports no win here, so such a node means the defender wins.
  if (!ThreatHasReply(fn)) return false;
  const int rx = PackedX(fn.Replies, 0), ry = PackedY(fn.Replies, 0);

  // 3. The defender's four and the attacker's forced reply. The position
  //    after the four, with the reply, is kept for the engine below.
  if (first) {
    B.PlayThreatChain(Defender, n, B.VerifyPool);
  } else {
    if (B.Cells[fx][fy].Side != 0 || B.Cells[rx][ry].Side != 0) return false;
    B.Make(Defender, fx, fy);
    B.Make(Attacker, rx, ry);
  }
  const uint64_t afterFour = B.PositionHash ^ ZobristKeys[A][rx][ry];
  const int afterFourStones = B.StoneCount - 1;

  // 4. The attacker's threat must still win with these stones on the board.
  bool ok = AnswerDefences(true);
  // 5. And after every continuation of the defender's fours.
  for (int32_t c = fn.FirstChild; ok && c != 0; c = B.VerifyPool.Nodes[c].NextSibling) ok = CounterFourCheck(c, false);

  // 6. A position proven for the engine: a later turn that meets this four
  //    answers it from the store.
  if (ok && Attacker == SideOwn) B.ProofStore.Add(afterFourStones, afterFour, rx, ry);
  // 7. Take the defender's four and the attacker's reply away.
  if (first) {
    B.UndoThreatChain(Defender, n, B.VerifyPool);
  } else {
    B.Unmake(Defender, fx, fy);
    B.Unmake(Attacker, rx, ry);
  }
  return ok;
}

}  // namespace

bool TBoard::ProveThreat(int32_t node, int& limit, int32_t& winNode, int level, int attacker, TStoneList& cells,
                         bool nested, double deadline) {
  TProof proof(*this, node, limit, winNode, level, attacker, cells, nested, deadline);
  return proof.Run();
}
