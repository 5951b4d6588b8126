#include "threat_pns.h"

#include <algorithm>

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "board/scoped_move.h"
#include "hash_table/hash_table.h"

namespace kavrin::solve {

namespace {

constexpr uint32_t Infinite = 1u << 30;
// Plies below the root the threat game may last: 40 attacker moves, far
// beyond any win a board of this size holds, and well inside the undo log.
constexpr int MaxDepth = 80;
// The depth bounds of the rounds, in plies; the last is the full game.
constexpr int RoundDepths[] = {9, 13, 17, 23, 31, 45, MaxDepth};
// Clock reads: one every this many nodes.
constexpr int64_t ClockEvery = 256;

uint32_t Add(uint32_t a, uint32_t b) { return std::min<uint32_t>(Infinite, a + b); }

// The 1 + epsilon threshold of the second-best child (Pawlewicz and Lew): a
// little more room than "one more than the second best" keeps the search in
// one subtree longer, so it switches back and forth less.
uint32_t Widened(uint32_t second) { return second >= Infinite ? Infinite : std::min(Infinite, second + second / 4 + 1); }

}  // namespace

TThreatPns::TThreatPns(TBoard& board, int attacker, int64_t tableEntries)
    : B(board), Attacker(attacker), Defender(3 - attacker), A(attacker - 1), D(2 - attacker) {
  uint64_t size = 2;
  while (int64_t(size) < tableEntries) size <<= 1;
  Table.assign(size, TEntry{0, 0, 0, 0, 0, 0, 0});
  Mask = (size - 1) & ~uint64_t(1);  // buckets of two entries
}

const TThreatPns::TEntry* TThreatPns::Find(uint64_t key) const {
  const TEntry* bucket = &Table[key & Mask];
  if (bucket[0].Key == key && bucket[0].Generation == Generation) return &bucket[0];
  if (bucket[1].Key == key && bucket[1].Generation == Generation) return &bucket[1];
  return nullptr;
}

void TThreatPns::Store(uint64_t key, uint32_t pn, uint32_t dn, uint32_t work, int bestX, int bestY) {
  TEntry* bucket = &Table[key & Mask];
  auto current = [&](const TEntry& e) { return e.Key == key && e.Generation == Generation; };
  TEntry* slot = current(bucket[0]) ? &bucket[0] : current(bucket[1]) ? &bucket[1] : nullptr;
  // A new position takes the place of the one that cost less to search;
  // decided positions count as costly, since they end every later visit.
  // A slot of an earlier round (or never used) is taken first.
  auto weight = [&](const TEntry& e) {
    if (e.Generation != Generation) return 0u;
    return (e.Pn == 0 || e.Dn == 0) ? e.Work + (Infinite >> 4) : e.Work;
  };
  if (!slot) slot = weight(bucket[0]) <= weight(bucket[1]) ? &bucket[0] : &bucket[1];
  *slot = TEntry{key, pn, dn, work, uint8_t(bestX), uint8_t(bestY), Generation};
}

namespace {

const int Steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};

// Directions in which a stone of side index s on the empty cell makes a four
// or more (a five cell of its own after it).
int FourDirections(const TStone& c, int s) {
  int n = 0;
  for (int d = 0; d < 4; ++d) n += PatternLevel[c.Code[d][s]] >= TL_FOUR;
  return n;
}

}  // namespace

int TThreatPns::WinningCells(int s, const TStone** out, int cap) const {
  int n = 0;
  for (const TStone* c : B.ThreatCells[s][TL_OPEN_FOUR])
    if (n < cap) out[n++] = c;
  // Two fours crossing on one cell: two five cells at once, as an open four.
  for (const TStone* c : B.ThreatCells[s][TL_FOUR])
    if (n < cap && FourDirections(*c, s) >= 2) out[n++] = c;
  return n;
}

bool TThreatPns::HasWinningCell(int s) const {
  if (!B.ThreatCells[s][TL_OPEN_FOUR].empty()) return true;
  for (const TStone* c : B.ThreatCells[s][TL_FOUR])
    if (FourDirections(*c, s) >= 2) return true;
  return false;
}

int TThreatPns::Moves(bool attackerTurn, int ply, TCell* cells, int& count) {
  count = 0;
  bool seen[BoardSize][BoardSize] = {};
  auto push = [&](int x, int y, bool counter) {
    if (count < MaxMoves && !seen[x][y]) {
      seen[x][y] = true;
      cells[count++] = TCell{uint8_t(x), uint8_t(y), counter};
    }
  };
  if (attackerTurn) {
    if (!B.ThreatCells[A][TL_FIVE].empty()) return +1;
    const TStoneList& defenderFives = B.ThreatCells[D][TL_FIVE];
    if (defenderFives.size() >= 2) return -1;
    if (defenderFives.size() == 1) {
      push(defenderFives[0]->X, defenderFives[0]->Y, false);
      return 0;
    }
    if (ply >= DepthLimit) return -1;
    // Open fours first, then fours, then threes: the cheap proofs first.
    for (int level = TL_OPEN_FOUR; level >= TL_THREE; --level)
      for (const TStone* s : B.ThreatCells[A][level]) push(s->X, s->Y, false);
    // Moves that make no shape of their own on a line but a cell where two
    // fours cross: a four cell whose other line holds a three for it gets
    // its second four from a stone on that line.
    const int listed = count;
    for (const TStone* c : B.ThreatCells[A][TL_FOUR])
      for (int d = 0; d < 4; ++d) {
        const int code = c->Code[d][A];
        if (PatternLevel[code] >= TL_FOUR || code < PC_THREE_CLOSED) continue;
        for (int k = -4; k <= 4; ++k) {
          const int x = c->X + k * Steps[d][0], y = c->Y + k * Steps[d][1];
          if (!k || !OnBoard(x, y) || seen[x][y] || B.Cells[x][y].Side != 0) continue;
          seen[x][y] = true;
          bool threat;
          {
            const TScopedMove probe(B, Attacker, x, y);
            threat = HasWinningCell(A) && B.ThreatCells[D][TL_FIVE].empty();
          }
          if (threat && count < MaxMoves) cells[count++] = TCell{uint8_t(x), uint8_t(y), false};
        }
      }
    (void)listed;
    return count == 0 ? -1 : 0;
  }
  if (!B.ThreatCells[D][TL_FIVE].empty()) return -1;
  const TStoneList& fives = B.ThreatCells[A][TL_FIVE];
  if (fives.size() >= 2) return +1;
  if (fives.size() == 1) {
    push(fives[0]->X, fives[0]->Y, false);
    return 0;
  }
  const TStone* winning[MaxMoves];
  const int winningCount = WinningCells(A, winning, MaxMoves);
  if (winningCount == 0) return -1;
  // The defence points: cells on the four lines of the winning cells, within
  // reach of a five through them, after which the attacker has no winning
  // cell left. Every other defender move that is no four loses to one.
  bool tried[BoardSize][BoardSize] = {};
  TCell candidates[MaxMoves];
  int candidateCount = 0;
  auto consider = [&](int x, int y) {
    if (!OnBoard(x, y) || tried[x][y] || B.Cells[x][y].Side != 0) return;
    tried[x][y] = true;
    if (candidateCount < MaxMoves) candidates[candidateCount++] = TCell{uint8_t(x), uint8_t(y), false};
  };
  for (int i = 0; i < winningCount; ++i) {
    const TStone* s = winning[i];
    consider(s->X, s->Y);
    for (int d = 0; d < 4; ++d) {
      if (PatternLevel[s->Code[d][A]] < TL_FOUR) continue;
      for (int k = -4; k <= 4; ++k) consider(s->X + k * Steps[d][0], s->Y + k * Steps[d][1]);
    }
  }
  for (int i = 0; i < candidateCount; ++i) {
    const TCell c = candidates[i];
    bool stops;
    {
      const TScopedMove probe(B, Defender, c.X, c.Y);
      stops = !HasWinningCell(A);
    }
    if (stops) push(c.X, c.Y, false);
  }
  // No cell stops every threat (two threes crossing away from each other):
  // every tried cell is a reply still, each lost to the threat it leaves, so
  // that the proof shows how.
  if (count == 0)
    for (int i = 0; i < candidateCount; ++i) push(candidates[i].X, candidates[i].Y, false);
  // Fours of the defender's own that defend nothing: each gains a tempo.
  for (int level = TL_OPEN_FOUR; level >= TL_FOUR; --level)
    for (const TStone* s : B.ThreatCells[D][level]) push(s->X, s->Y, true);
  return count == 0 ? +1 : 0;
}

void TThreatPns::Mid(bool attackerTurn, int ply, uint32_t thPn, uint32_t thDn) {
  const uint64_t key = B.PositionHash;
  const int64_t startNodes = NodeCount;
  if (++NodeCount >= NodeLimit || (NodeCount % ClockEvery == 0 && ClockDays() > Deadline)) Aborted = true;
  TCell cells[MaxMoves];
  int count = 0;
  const int outcome = Moves(attackerTurn, ply, cells, count);
  if (outcome != 0) {
    Store(key, outcome > 0 ? 0 : Infinite, outcome > 0 ? Infinite : 0, 1, 255, 255);
    return;
  }
  const int mover = attackerTurn ? Attacker : Defender;
  uint64_t childKeys[MaxMoves];
  uint8_t firstPn[MaxMoves];
  for (int i = 0; i < count; ++i) {
    childKeys[i] = key ^ ZobristKeys[mover - 1][cells[i].X][cells[i].Y];
    firstPn[i] = B.Cells[cells[i].X][cells[i].Y].BestLevel[A] >= TL_FOUR ? 1 : 3;
  }
  uint32_t pn = 0, dn = 0;
  int best = 0;
  for (;;) {
    // The node's numbers from its children's: at the attacker's turn one
    // proven child proves it (pn the least, dn the sum), at the defender's
    // every child must be proven (pn the sum, dn the least).
    uint32_t least = Infinite + 1, second = Infinite, sum = 0, bestOther = 0;
    best = 0;
    for (int i = 0; i < count; ++i) {
      const TEntry* e = Find(childKeys[i]);
      // A child not searched yet: a four leaves one reply, a three more, so
      // a four is taken as the nearer proof.
      const uint32_t cpn = e ? e->Pn : attackerTurn ? firstPn[i] : 1, cdn = e ? e->Dn : 1;
      const uint32_t mine = attackerTurn ? cpn : cdn, other = attackerTurn ? cdn : cpn;
      sum = Add(sum, other);
      if (mine < least) {
        second = least;
        least = mine;
        best = i;
        bestOther = other;
      } else if (mine < second) {
        second = mine;
      }
    }
    second = std::min(second, Infinite);
    pn = attackerTurn ? least : sum;
    dn = attackerTurn ? sum : least;
    if (pn >= thPn || dn >= thDn || Aborted) break;
    const uint32_t thMine = std::min(attackerTurn ? thPn : thDn, Widened(second));
    const uint32_t thOwn = attackerTurn ? thDn : thPn;
    const uint32_t thOther = thOwn >= Infinite ? Infinite : thOwn - sum + bestOther;
    {
      const TScopedMove move(B, mover, cells[best].X, cells[best].Y);
      if (attackerTurn)
        Mid(false, ply + 1, thMine, thOther);
      else
        Mid(true, ply + 1, thOther, thMine);
    }
  }
  const int64_t work = NodeCount - startNodes;
  Store(key, pn, dn, uint32_t(std::min<int64_t>(work, Infinite)), cells[best].X, cells[best].Y);
}

TThreatPns::TResult TThreatPns::Search(double deadline, int64_t maxNodes) {
  Deadline = deadline;
  NodeLimit = maxNodes == INT64_MAX ? INT64_MAX : NodeCount + maxNodes;
  Aborted = false;
  constexpr int Rounds = int(sizeof RoundDepths / sizeof RoundDepths[0]);
  if (Round < 0) {
    Round = 0;
    DepthLimit = RoundDepths[0];
  }
  for (; Round < Rounds; ++Round) {
    // A new round: the entries of the last one no longer count (a position
    // lost under a shallower bound may be won under this one).
    if (DepthLimit != RoundDepths[Round]) {
      Generation = uint8_t(Generation == 255 ? 1 : Generation + 1);
      if (Generation == 1)
        for (TEntry& e : Table) e.Generation = 0;
      DepthLimit = RoundDepths[Round];
    }
    for (;;) {
      Mid(true, 0, Infinite, Infinite);
      const TEntry* root = Find(B.PositionHash);
      if (root && root->Pn == 0) return Proven;
      if (root && root->Dn == 0) break;
      if (Aborted || ClockDays() > Deadline || NodeCount >= NodeLimit) return Unknown;
    }
  }
  return Disproven;
}

bool TThreatPns::Extract(bool attackerTurn, int ply, std::vector<TProofMove>& into, double deadline, int& budget) {
  if (--budget < 0 || ClockDays() > deadline) return false;
  TCell cells[MaxMoves];
  int count = 0;
  const int outcome = Moves(attackerTurn, ply, cells, count);
  if (attackerTurn) {
    if (outcome < 0) return false;
    if (outcome > 0) {
      const TStone& f = *B.ThreatCells[A][TL_FIVE][0];
      into.push_back(TProofMove{f.X, f.Y, true, false, "five", {}});
      return true;
    }
    const bool block = !B.ThreatCells[D][TL_FIVE].empty();
    // The proven child: the stored best move when it still holds, else the
    // first child the table knows as proven; with none (the table lost the
    // entries) this position is searched again.
    for (int round = 0; round < 2; ++round) {
      int chosen = -1;
      const TEntry* here = Find(B.PositionHash);
      for (int i = 0; i < count && chosen < 0; ++i) {
        if (!here || here->BestX != cells[i].X || here->BestY != cells[i].Y) continue;
        const TEntry* e = Find(B.PositionHash ^ ZobristKeys[A][cells[i].X][cells[i].Y]);
        if (e && e->Pn == 0) chosen = i;
      }
      for (int i = 0; i < count && chosen < 0; ++i) {
        const TEntry* e = Find(B.PositionHash ^ ZobristKeys[A][cells[i].X][cells[i].Y]);
        if (e && e->Pn == 0) chosen = i;
      }
      if (chosen >= 0) {
        const TCell c = cells[chosen];
        TProofMove move{c.X, c.Y, true, false, ThreatName(B, Attacker, c.X, c.Y, block), {}};
        bool ok;
        {
          const TScopedMove made(B, Attacker, c.X, c.Y);
          ok = Extract(false, ply + 1, move.Next, deadline, budget);
        }
        if (ok) {
          into.push_back(std::move(move));
          return true;
        }
      }
      if (round == 0) {
        Deadline = deadline;
        Aborted = false;
        while (!Aborted) {
          Mid(true, ply, Infinite, Infinite);
          const TEntry* e = Find(B.PositionHash);
          if (!e || e->Pn == 0 || e->Dn == 0) break;
        }
        const TEntry* e = Find(B.PositionHash);
        if (!e || e->Pn != 0) return false;
      }
    }
    return false;
  }
  // The defender's turn: every reply is answered.
  if (outcome < 0) return false;
  if (outcome > 0) {
    // Two five cells: either block, and the other one makes five.
    const TStoneList& fives = B.ThreatCells[A][TL_FIVE];
    if (fives.size() < 2) return false;
    for (int i = 0; i < 2; ++i) {
      TProofMove reply{fives[i]->X, fives[i]->Y, false, false, "", {}};
      reply.Next.push_back(TProofMove{fives[1 - i]->X, fives[1 - i]->Y, true, false, "five", {}});
      into.push_back(std::move(reply));
    }
    return true;
  }
  for (int i = 0; i < count; ++i) {
    const TCell c = cells[i];
    TProofMove reply{c.X, c.Y, false, c.Counter, "", {}};
    bool ok;
    {
      const TScopedMove made(B, Defender, c.X, c.Y);
      ok = Extract(true, ply + 1, reply.Next, deadline, budget);
    }
    if (!ok) return false;
    into.push_back(std::move(reply));
  }
  return true;
}

bool TThreatPns::Tree(TProofMove& top, double deadline, int maxMoves) {
  std::vector<TProofMove> roots;
  int budget = maxMoves;
  NodeLimit = INT64_MAX;
  if (!Extract(true, 0, roots, deadline, budget) || roots.size() != 1) return false;
  top = std::move(roots[0]);
  return true;
}

std::string ThreatName(const TBoard& board, int attacker, int x, int y, bool block) {
  const TStone& c = board.Cells[x][y];
  const int a = attacker - 1;
  int fives = 0, fours = 0, threes = 0;
  bool openFour = false, broken = false;
  for (int d = 0; d < 4; ++d) {
    const int code = c.Code[d][a];
    switch (PatternLevel[code]) {
      case TL_FIVE:
        ++fives;
        break;
      case TL_OPEN_FOUR:
        if (code == PC_OPEN_FOUR)
          openFour = true;
        else
          fours += 2;  // two fours on one line
        break;
      case TL_FOUR:
        ++fours;
        break;
      case TL_THREE:
        ++threes;
        broken |= code == PC_THREE_SPLIT1 || code == PC_THREE_SPLIT2;
        break;
    }
  }
  std::string name = fives          ? "five"
                     : openFour     ? "open four"
                     : fours >= 2   ? "double four"
                     : fours && threes ? "four-three"
                     : fours        ? "four"
                     : threes >= 2  ? "double three"
                     : threes       ? (broken ? "broken three" : "open three")
                                    : "quiet";
  if (!block) return name;
  return name == "quiet" ? "block" : "block, " + name;
}

int ProofLength(const TProofMove& top) {
  if (top.Attacker) {
    int longest = 0;
    for (const TProofMove& reply : top.Next) longest = std::max(longest, ProofLength(reply));
    return 1 + longest;
  }
  int longest = 0;
  for (const TProofMove& answer : top.Next) longest = std::max(longest, ProofLength(answer));
  return longest;
}

int ProofSize(const TProofMove& top) {
  int size = 1;
  for (const TProofMove& m : top.Next) size += ProofSize(m);
  return size;
}

}  // namespace kavrin::solve
