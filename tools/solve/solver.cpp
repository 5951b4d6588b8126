#include "solver.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "board/geometry.h"
#include "board/scoped_move.h"
#include "decision/report.h"
#include "decision/time_budget.h"
#include "hash_table/hash_table.h"
#include "lib/proven.h"
#include "search/root_detail.h"
#include "threat_pns.h"
#include "walks.h"

namespace kavrin::solve {

namespace {

// The depth bound the engine gives its three-and-four search.
constexpr int ThreatDepthBound = 20;
// A four-only line never has more attacker moves than there are cells; the
// bound only guards the walk against a search that stops shrinking.
constexpr int MaxFourLineMoves = 200;
// Proofs one walk may run before it gives up.
constexpr int MaxWalkProofs = 20000;
// Defender fours in a row against one threat that a walk follows; a threat
// met with more is given up (no line, so no win reported).
constexpr int MaxCounterFours = 8;

// Cells of a threat list, in the list's order.
std::vector<TLineCell> CellsOf(const TStoneList& list) {
  std::vector<TLineCell> cells;
  for (const TStone* s : list) cells.push_back({s->X, s->Y});
  return cells;
}

TProofMove DefenderMove(int x, int y, bool counterFour = false) { return TProofMove{x, y, false, counterFour, "", {}}; }

// The four-only line as a chain of the tree: at every attacker turn the
// four-only search names the move, which leaves the defender one cell to
// block (two or more cells: a win next move); the chain ends with the five.
// Every step is checked on the board, so a search that named a move that is
// no four ends the line with no result. The searches grow their trees in
// pool with the roots given. Appends the chain's first move to into.
bool FourLine(TBoard& b, int attacker, TTSS_BUF& pool, TTSSRoot* roots, std::vector<TProofMove>& into) {
  const int a = attacker - 1, d = 2 - attacker, defender = 3 - attacker;
  struct TMade {
    int X, Y, Side;
  };
  std::vector<TMade> made;  // the moves to take back, in order
  std::vector<TProofMove> chain;  // attacker and defender moves in playing order
  bool ok = false;
  for (int step = 0; step < MaxFourLineMoves; ++step) {
    if (!b.ThreatCells[a][TL_FIVE].empty()) {
      const TStone& f = *b.ThreatCells[a][TL_FIVE][0];
      chain.push_back({f.X, f.Y, true, false, "five", {}});
      ok = true;
      break;
    }
    int x = -1, y = -1, rootCount = 0, depth = 0;
    int32_t winNode = 0;
    CellMask found, replies;
    pool.NodeCount = 0;
    // An open-four cell wins at once, unless it leaves the defender a five
    // cell: the defender now has a five cell after the move (its own four,
    // or the block it just played made one), and would win first. The
    // four-only search starts from four cells only: the engine's move
    // generator settles open fours before it.
    const TStoneList& defenderFives = b.ThreatCells[d][TL_FIVE];
    const TStone* openFour = nullptr;
    for (const TStone* c : b.ThreatCells[a][TL_OPEN_FOUR]) {
      const TScopedMove probe(b, attacker, c->X, c->Y);
      if (b.ThreatCells[d][TL_FIVE].empty()) {
        openFour = c;
        break;
      }
    }
    if (openFour) {
      x = openFour->X;
      y = openFour->Y;
    } else if (!b.FindFourWin(nullptr, attacker, x, y, found, replies, pool, roots, rootCount, false, winNode, depth)) {
      break;
    } else if (!OnBoard(x, y) && winNode > 0 && winNode <= pool.NodeCount) {
      // A win found by joining two four sequences names no first move when
      // nothing is recorded: the chain that won starts at the top of the
      // winning node's chain, the first of its fours to be played.
      int32_t top = winNode;
      for (int guard = 0; pool.Nodes[top].Parent != 0 && guard < MaxFourLineMoves; ++guard) top = pool.Nodes[top].Parent;
      x = ThreatX(pool.Nodes[top]);
      y = ThreatY(pool.Nodes[top]);
    }
    if (!OnBoard(x, y) || b.Cells[x][y].Side != 0) break;
    const bool block = !defenderFives.empty();
    TProofMove move{x, y, true, false, ThreatName(b, attacker, x, y, block), {}};
    b.Make(attacker, x, y);
    made.push_back({x, y, attacker});
    // The move must leave a five cell; the defender is left none, by the
    // probe above for an open four and by the four-only search's own rule
    // (only a four that blocks counts) for the rest.
    const TStoneList& fives = b.ThreatCells[a][TL_FIVE];
    if (fives.empty()) break;
    const TLineCell reply{fives[0]->X, fives[0]->Y};
    chain.push_back(std::move(move));
    chain.push_back(DefenderMove(reply.X, reply.Y));
    b.Make(defender, reply.X, reply.Y);
    made.push_back({reply.X, reply.Y, defender});
  }
  for (auto m = made.rbegin(); m != made.rend(); ++m) b.Unmake(m->Side, m->X, m->Y);
  if (!ok) return false;
  // Nest the chain: each move the one reply of the move before it.
  TProofMove top = std::move(chain.back());
  for (int i = int(chain.size()) - 2; i >= 0; --i) {
    TProofMove above = std::move(chain[size_t(i)]);
    above.Next.push_back(std::move(top));
    top = std::move(above);
  }
  into.push_back(std::move(top));
  return true;
}

// The three-and-four tree: a walk over the threat tree the prover confirmed.
// At an attacker node the move is the node's. Against a three the defender
// may play each defence point of the threat, and each four of its own that
// gains a tempo (the attacker blocks it, and the defender faces the same
// threat again); after a defence point the first child the prover confirms
// there is walked on, as the proof itself does. Where a move leaves the
// attacker a five cell the defender's only reply is to block it; when that
// block is no defence point the threat still stands with the attacker to
// move, and the four-only line goes on from there. Every branch must hold.
class TThreatWalk {
 public:
  TThreatWalk(TBoard& board, int attacker, double deadline, double proofDays)
      : B(board),
        Attacker(attacker),
        Defender(3 - attacker),
        A(attacker - 1),
        D(2 - attacker),
        Deadline(deadline),
        ProofDays(proofDays) {}

  // The prover's verdict on node at level, in the current position.
  bool Prove(int32_t node, int level) {
    const double now = ClockDays();
    if (now > Deadline || ++Proofs > MaxWalkProofs) {
      Stopped = true;
      return false;
    }
    B.VerifyPool.NodeCount = 0;
    int limit = ThreatDepthBound;
    int32_t winNode = 0;
    Cells.clear();
    return B.ProveThreat(node, limit, winNode, level, Attacker, Cells, false, std::min(now + ProofDays, Deadline));
  }

  // The tree from node on, which the prover confirmed at this level: the
  // node's move with every reply below it, appended to into.
  bool Walk(int32_t node, int level, std::vector<TProofMove>& into) {
    const ThreatNode tn = B.TssPool.Nodes[node];
    const int x = ThreatX(tn), y = ThreatY(tn);
    const TStone& cell = B.Cells[x][y];
    if (cell.Side != 0) return false;
    TProofMove move{x, y, true, false, ThreatName(B, Attacker, x, y, false), {}};
    // The move completes five.
    if (cell.BestLevel[A] == TL_FIVE) {
      into.push_back(std::move(move));
      return true;
    }
    // The defence points are the key squares of the threat before the move.
    const uint32_t keys = cell.Keys(ThreatDir(tn), A);
    const TScopedMove made(B, Attacker, x, y);
    // The defender's five cell, which the move left open: the defender
    // would win first. This check guards every attacker move of the walk.
    if (!B.ThreatCells[D][TL_FIVE].empty()) return false;
    std::vector<TLineCell> points;
    for (int slot = 0; slot < 3 && PackedHas(keys, slot); ++slot)
      points.push_back({PackedX(keys, slot), PackedY(keys, slot)});
    bool ok;
    if (!B.ThreatCells[A][TL_FIVE].empty())
      ok = BlockFive(node, level, points, move.Next);
    else
      ok = !points.empty() && Defend(node, level, points, 0, move.Next);
    if (ok) into.push_back(std::move(move));
    return ok;
  }

  bool Stopped = false;

 private:
  // The defender to move against the threat of node, whose defence points
  // are given, the attacker without a five cell; counters fours of the
  // defender's own played before. Appends every reply with its answer.
  bool Defend(int32_t node, int level, const std::vector<TLineCell>& points, int counters,
              std::vector<TProofMove>& replies) {
    for (const TLineCell& p : points)
      if (B.Cells[p.X][p.Y].Side != 0) return false;
    // The same position against the same threat is reached by fours played
    // in another order: walked once.
    const auto key = std::make_pair(B.PositionHash, node);
    if (auto known = Walked.find(key); known != Walked.end()) {
      replies.insert(replies.end(), known->second.begin(), known->second.end());
      return true;
    }
    std::vector<TProofMove> found;
    // Each defence point, answered by the first child the prover confirms.
    for (const TLineCell& p : points) {
      const TScopedMove reply(B, Defender, p.X, p.Y);
      TProofMove branch = DefenderMove(p.X, p.Y);
      if (!Continue(node, level, branch.Next)) return false;
      found.push_back(std::move(branch));
    }
    // Against a three, each four of the defender that is not a defence point:
    // the attacker blocks its five cell, and the threat stands again.
    std::vector<TLineCell> counterFours;
    if (points.size() > 1)
      for (const TStone* g : B.ThreatCells[D][TL_FOUR])
        if (std::none_of(points.begin(), points.end(), [&](const TLineCell& p) { return p.X == g->X && p.Y == g->Y; }))
          counterFours.push_back({g->X, g->Y});
    if (!counterFours.empty() && counters >= MaxCounterFours) return false;
    for (const TLineCell& g : counterFours) {
      const TScopedMove four(B, Defender, g.X, g.Y);
      if (B.ThreatCells[D][TL_FIVE].size() != 1) return false;
      const TLineCell f{B.ThreatCells[D][TL_FIVE][0]->X, B.ThreatCells[D][TL_FIVE][0]->Y};
      TProofMove branch = DefenderMove(g.X, g.Y, true);
      TProofMove block{f.X, f.Y, true, false, ThreatName(B, Attacker, f.X, f.Y, true), {}};
      const TScopedMove blocked(B, Attacker, f.X, f.Y);
      if (B.ThreatCells[A][TL_FIVE].empty()) {
        if (!Defend(node, level, points, counters + 1, block.Next)) return false;
      } else {
        // The block is a four of the attacker's own.
        if (!BlockFive(node, level, points, block.Next)) return false;
      }
      branch.Next.push_back(std::move(block));
      found.push_back(std::move(branch));
    }
    Walked[key] = found;
    replies.insert(replies.end(), found.begin(), found.end());
    return true;
  }

  // The defender to move while the attacker has a five cell: it must block
  // (two cells cannot be blocked). A block on a defence point is answered as
  // the proof answers that point; any other block leaves the threat of node
  // standing with the attacker to move: the four-only line goes on, or else
  // a continuation of the threat that the prover confirms there.
  // The defender has no five cell here: Walk does not go on from a move that
  // leaves it one, and a defender four met by a block leaves none.
  bool BlockFive(int32_t node, int level, const std::vector<TLineCell>& points, std::vector<TProofMove>& replies) {
    const std::vector<TLineCell> fives = CellsOf(B.ThreatCells[A][TL_FIVE]);
    // Two five cells: either block, and the other one makes five.
    if (fives.size() >= 2) {
      for (int i = 0; i < 2; ++i) {
        TProofMove reply = DefenderMove(fives[i].X, fives[i].Y);
        reply.Next.push_back({fives[1 - i].X, fives[1 - i].Y, true, false, "five", {}});
        replies.push_back(std::move(reply));
      }
      return true;
    }
    const TLineCell f = fives[0];
    const TScopedMove blocked(B, Defender, f.X, f.Y);
    TProofMove reply = DefenderMove(f.X, f.Y);
    bool ok;
    if (std::any_of(points.begin(), points.end(), [&](const TLineCell& p) { return p.X == f.X && p.Y == f.Y; })) {
      ok = Continue(node, level, reply.Next);
    } else {
      // The threat tree being walked lives in TssPool; the four-only search
      // grows its trees in the prover's pool, which no proof holds between
      // two proofs of the walk. No fours win: the threat's own
      // continuations, with the block standing where a defence point would.
      ok = FourLine(B, Attacker, B.VerifyPool, B.VerifyRoots[0], reply.Next) || Continue(node, level, reply.Next);
    }
    if (ok) replies.push_back(std::move(reply));
    return ok;
  }

  // After the defender's reply to node: the first child the prover confirms
  // here, walked on; appended to into.
  bool Continue(int32_t node, int level, std::vector<TProofMove>& into) {
    for (int32_t c = B.TssPool.Nodes[node].FirstChild; c != 0; c = B.TssPool.Nodes[c].NextSibling) {
      if (Prove(c, level + 1) && Walk(c, level + 1, into)) return true;
      if (Stopped) return false;
    }
    return false;
  }

  TBoard& B;
  const int Attacker, Defender, A, D;
  const double Deadline, ProofDays;
  int Proofs = 0;
  TStoneList Cells;
  // Positions against a threat node already walked, with their replies.
  std::map<std::pair<uint64_t, int32_t>, std::vector<TProofMove>> Walked;
};

}  // namespace

bool WalkThreatNode(TBoard& board, int attacker, int32_t node, TProofMove& top) {
  TThreatWalk walk(board, attacker, ClockDays() + MsToDays(1000), MsToDays(200));
  std::vector<TProofMove> tree;
  if (!walk.Walk(node, 0, tree)) return false;
  top = std::move(tree[0]);
  return true;
}

namespace {

// After a confirmed three-and-four win with first move (x, y): the root of the
// proven tree is a first-level node, or the top of a joined chain, on that
// cell; the first one the prover confirms again is walked, until deadline.
bool ThreatTree(TBoard& b, int attacker, int x, int y, double deadline, double proofMs, TProofMove& top) {
  TThreatWalk walk(b, attacker, deadline, MsToDays(proofMs));
  const TTSS_BUF& pool = b.TssPool;
  for (int32_t n = 1; n <= pool.NodeCount && !walk.Stopped; ++n) {
    const ThreatNode& tn = pool.Nodes[n];
    if (tn.Parent != 0 || !(tn.Flags & WinPath) || ThreatX(tn) != x || ThreatY(tn) != y) continue;
    std::vector<TProofMove> tree;
    if (walk.Prove(n, 0) && walk.Walk(n, 0, tree)) {
      top = std::move(tree[0]);
      return true;
    }
  }
  return false;
}

// The position on the Board with the attacker's stones as side 1, the side
// the engine's searches play; stones in row order (y, then x), so that nothing found
// depends on the order the input listed them in.
void PlacePosition(TBoard& b, const TSolvePosition& position, int attacker) {
  std::vector<TPlacedStone> stones = position.Stones;
  std::sort(stones.begin(), stones.end(),
            [](const TPlacedStone& p, const TPlacedStone& q) { return p.Y != q.Y ? p.Y < q.Y : p.X < q.X; });
  b.NewGame();
  for (const TPlacedStone& s : stones) b.PlaceStone(s.Side == attacker ? SideOwn : SideOpponent, s.X, s.Y);
  b.TssPool.NodeCount = 0;
  b.VerifyPool.NodeCount = 0;
}

double Now() { return ClockDays(); }
double MsLeft(double deadline) { return (deadline - ClockDays()) * 86400000.0; }

// Table entries of a proof-number search given ms: about the positions it
// visits, between 64 thousand and 2 million (48 MB).
int64_t PnsTableEntries(double ms) {
  return std::clamp<int64_t>(int64_t(ms * 400.0), int64_t(1) << 16, int64_t(1) << 21);
}

// The line a player reads from a tree: at each attacker move the defender
// reply whose branch lasts longest, the replies covered listed with it.
std::vector<TLineMove> LongestLine(const TProofMove& top) {
  std::vector<TLineMove> line;
  const TProofMove* m = &top;
  while (m) {
    TLineMove move{m->X, m->Y, true, {}, {}, m->Threat, std::nullopt};
    const TProofMove* longest = nullptr;
    int length = -1;
    for (const TProofMove& reply : m->Next) {
      (reply.CounterFour ? move.CounterFours : move.Defences).push_back({reply.X, reply.Y});
      const int l = ProofLength(reply);
      if (l > length) {
        length = l;
        longest = &reply;
      }
    }
    line.push_back(std::move(move));
    m = nullptr;
    if (longest) {
      line.push_back({longest->X, longest->Y, false, {}, {}, "", std::nullopt});
      if (!longest->Next.empty()) m = &longest->Next[0];
    }
  }
  return line;
}

// A proof-number search of the attacker (side code) on the board's position
// until deadline; on a proof its tree, written by treeDeadline.
// The search object is kept in keep, when given, for the caller to resume
// it; its table is sized for tableMs.
TThreatPns::TResult PnsStage(TBoard& b, int attacker, double deadline, double treeDeadline,
                             std::optional<TProofMove>& tree, int64_t& nodes,
                             std::unique_ptr<TThreatPns>* keep = nullptr, double tableMs = 0) {
  auto pns = std::make_unique<TThreatPns>(b, attacker, PnsTableEntries(std::max(tableMs, MsLeft(deadline))));
  const TThreatPns::TResult result = pns->Search(deadline);
  nodes += pns->Nodes();
  if (result == TThreatPns::Proven) {
    TProofMove top;
    if (pns->Tree(top, treeDeadline)) tree = std::move(top);
  }
  if (keep) *keep = std::move(pns);
  return result;
}

// The engine's own turn on the board's position (side 1 to move) for ms
// milliseconds, its detail lines read back: the principal line of its last
// report when that report's score is a proven win, else empty. The lines go
// to a temporary file instead of the standard output for the length of the
// turn.
std::vector<TLineCell> EngineWinLine(TBoard& b, double ms, std::string& flags) {
  std::vector<TLineCell> line;
  // The first replies of a game are fixed moves, not searched.
  if (b.StoneCount <= 2 || ms < 1) return line;
  FILE* capture = std::tmpfile();
  if (!capture) return line;
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  if (saved < 0 || dup2(fileno(capture), STDOUT_FILENO) < 0) {
    if (saved >= 0) close(saved);
    std::fclose(capture);
    return line;
  }
  // The turn takes its detail switch from what the manager asked for.
  const int32_t oldTimeout = timeout_turn, oldLeft = time_left, oldDetail = DetailRequested;
  timeout_turn = std::max(1, int(ms));
  time_left = 1000000000;
  DetailRequested = 1;
  int x = -1, y = -1;
  b.ChooseMove(x, y);
  timeout_turn = oldTimeout;
  time_left = oldLeft;
  DetailRequested = oldDetail;
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  std::rewind(capture);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, capture)) > 0 && text.size() < (1u << 22)) text.append(buffer, n);
  std::fclose(capture);
  // The last "MESSAGE depth D ev E n N tm T [win fours |win threes ]pv ..."
  const size_t at = text.rfind("MESSAGE depth ");
  if (at == std::string::npos) return line;
  std::istringstream words(text.substr(at, text.find('\n', at) - at));
  std::string word, mesage, depthWord;
  long long score = 0;
  words >> mesage >> depthWord >> word >> word >> score;
  if (!IsProvenWin(score)) return line;
  flags.clear();
  bool inLine = false;
  while (words >> word) {
    if (word == "pv") {
      inLine = true;
      continue;
    }
    if (!inLine) {
      if (word == "win") continue;
      if (word == "fours" || word == "threes") flags = word;
      continue;
    }
    int cx, cy;
    char tail;
    if (std::sscanf(word.c_str(), "%d,%d%c", &cx, &cy, &tail) != 2 || !OnBoard(cx, cy)) break;
    line.push_back({cx, cy});
  }
  return line;
}

// The threat stages on the board's position for the attacker (side code),
// until deadline: the four-only line, the engine's three-and-four search
// with its walk, the proof-number search. True with the tree of the win.
struct TThreatStages {
  std::optional<TProofMove> Tree;
  std::string Stage;
  bool Unwritten = false;  // a win was confirmed but no tree written
  TLineCell First{-1, -1};
  TThreatPns::TResult Pns = TThreatPns::Unknown;
  int64_t PnsNodes = 0;
  double EngineThreatMs = 0, PnsMs = 0;
};

bool RunThreatStages(TBoard& b, int attacker, double threatMs, double deadline, TThreatStages& out,
                     std::unique_ptr<TThreatPns>* keep = nullptr, double tableMs = 0) {
  std::vector<TProofMove> chain;
  if (FourLine(b, attacker, b.TssPool, b.TssRoots, chain)) {
    out.Tree = std::move(chain[0]);
    out.Stage = "fours";
    return true;
  }
  const double start = Now();
  int depth = ThreatDepthBound, x = -1, y = -1;
  bool found = false;
  CellMask attackMask, replyMask;
  const double engineMs = std::max(1.0, std::min(threatMs, MsLeft(deadline)));
  if (b.FindThreatWin(depth, attacker, x, y, attackMask, replyMask, found, 2, engineMs)) {
    TProofMove top;
    const double walkEnd = std::min(deadline, Now() + MsToDays(std::max(engineMs, 1.0)));
    if (ThreatTree(b, attacker, x, y, walkEnd, engineMs / 5, top)) {
      out.Tree = std::move(top);
      out.Stage = "threes";
      out.EngineThreatMs = (Now() - start) * 86400000.0;
      return true;
    }
    out.Unwritten = true;
    out.First = {x, y};
  }
  out.EngineThreatMs = (Now() - start) * 86400000.0;
  const double pnsStart = Now();
  if (pnsStart < deadline) {
    // The tree of a proof may take a little past the search's share: it is
    // what the solve reports.
    const double treeEnd = deadline + (deadline - pnsStart) / 4;
    out.Pns = PnsStage(b, attacker, deadline, treeEnd, out.Tree, out.PnsNodes, keep, tableMs);
  }
  out.PnsMs = (Now() - pnsStart) * 86400000.0;
  if (out.Tree) {
    out.Stage = "proof-number";
    out.Unwritten = false;
    return true;
  }
  if (out.Pns == TThreatPns::Proven) out.Unwritten = true;
  return out.Unwritten;
}

std::string MsText(double ms) { return std::to_string(int64_t(ms + 0.5)) + " ms"; }

// What the side to move faces: the board holds the position with the side
// to move as side 1. The opponent's threat stages get until deadline.
TFacing FacingOf(TBoard& b, double deadline) {
  TFacing f;
  if (!b.ThreatCells[1][TL_FIVE].empty()) f.FiveCell = TLineCell{b.ThreatCells[1][TL_FIVE][0]->X, b.ThreatCells[1][TL_FIVE][0]->Y};
  if (!b.ThreatCells[1][TL_FIVE].empty()) {
    f.OpponentWin = TWinKind::Fours;
    f.OpponentLength = 1;
    f.OpponentFirst = f.FiveCell;
    return f;
  }
  TThreatStages stages;
  const double ms = MsLeft(deadline);
  if (RunThreatStages(b, SideOpponent, ms / 3, deadline, stages) && stages.Tree) {
    f.OpponentWin = stages.Stage == "fours" ? TWinKind::Fours : TWinKind::Threes;
    f.OpponentLength = ProofLength(*stages.Tree);
    f.OpponentFirst = TLineCell{stages.Tree->X, stages.Tree->Y};
  }
  return f;
}

}  // namespace

std::string TFacing::Text() const {
  std::string out;
  auto cell = [](const TLineCell& c) { return std::to_string(c.X) + "," + std::to_string(c.Y); };
  if (FiveCell) {
    out = "faces a five of the opponent's at " + cell(*FiveCell) + " to block";
  } else if (OpponentWin != TWinKind::None && OpponentFirst) {
    out = std::string("faces the opponent's win by ") + (OpponentWin == TWinKind::Fours ? "fours" : "threes and fours") +
          " in " + std::to_string(OpponentLength) + " from " + cell(*OpponentFirst) + " if it were to move";
  } else {
    return "faces no forced win of the opponent's found";
  }
  return out + (OwnWinAnswers ? "; its own win answers it" : "; it has no win of its own that answers it");
}

std::string TSideSolution::Text() const {
  switch (Kind) {
    case TWinKind::Fours:
      return "win by fours in " + std::to_string(Length);
    case TWinKind::Threes:
      return "win by threes and fours in " + std::to_string(Length);
    case TWinKind::Engine:
      return "win by the engine's search in " + std::to_string(Length);
    case TWinKind::Unwritten:
      return "a win was proven but its line could not be written out";
    case TWinKind::None:
      break;
  }
  return "no forced win found: " + Searched;
}

void SolverStartup() {
  ClockStartup();
  GeometryStartup();
  HashTableStartup();
  BoardStartup();
}

namespace {

// One side's solve on the board holding the position with the attacker as
// side 1, from t0 until end. Faces is filled by the caller.
TSideSolution SolveOnBoard(TBoard& b, const TSolvePosition& position, int attacker, double t0, double end) {
  TSideSolution s;
  s.ToMove = attacker == SideOwn ? position.ToMove : position.OtherColour();
  s.Attacker = attacker;
  const double budgetMs = (end - t0) * 86400000.0;
  auto finish = [&](TWinKind kind) {
    s.Kind = kind;
    if (s.Tree) {
      s.Line = LongestLine(*s.Tree);
      s.Length = ProofLength(*s.Tree);
    }
    s.Ms = (Now() - t0) * 86400000.0;
    return s;
  };
  // A five cell of the attacker: the win is one move.
  if (!b.ThreatCells[0][TL_FIVE].empty()) {
    const TStone& f = *b.ThreatCells[0][TL_FIVE][0];
    s.Tree = TProofMove{f.X, f.Y, true, false, "five", {}};
    s.Stage = "five";
    return finish(TWinKind::Fours);
  }
  // Two five cells of the defender: one block cannot stop both.
  if (b.ThreatCells[1][TL_FIVE].size() >= 2) {
    s.Searched = "the opponent has two five cells, and one block cannot stop both";
    return finish(TWinKind::None);
  }
  // The threat stages first, until half of the budget (the engine's
  // three-and-four search a tenth of it, the proof-number search the rest);
  // then the engine's turn search; then, if neither has decided, the
  // proof-number search again, going on where it stopped. A disproof by the
  // proof-number search hands the whole rest to the engine's search.
  TThreatStages stages;
  std::unique_ptr<TThreatPns> pns;
  const double threatEnd = t0 + (end - t0) * 0.5;
  if (RunThreatStages(b, SideOwn, std::min(budgetMs * 0.1, 1000.0), threatEnd, stages, &pns, budgetMs)) {
    s.PnsNodes = stages.PnsNodes;
    s.Stage = stages.Stage;
    if (stages.Tree) {
      s.Tree = std::move(stages.Tree);
      return finish(s.Stage == "fours" ? TWinKind::Fours : TWinKind::Threes);
    }
    if (OnBoard(stages.First.X, stages.First.Y))
      s.Line.push_back({stages.First.X, stages.First.Y, true, {}, {}, "", std::nullopt});
    return finish(TWinKind::Unwritten);
  }
  s.PnsNodes = stages.PnsNodes;
  // The engine's own turn search: seven tenths of what is left while the
  // proof-number search may still prove, else all of it but a twentieth of
  // the budget kept to check its line with the threat stages.
  const double engineStart = Now();
  const bool resume = pns && stages.Pns == TThreatPns::Unknown;
  const double engineMs =
      std::max(0.0, resume ? MsLeft(end) * 0.7 : MsLeft(end) - std::min(budgetMs * 0.05, 200.0));
  std::string flags;
  const std::vector<TLineCell> pv = EngineWinLine(b, engineMs, flags);
  const double engineUsed = (Now() - engineStart) * 86400000.0;
  if (!pv.empty()) {
    // The engine's line, move by move on the board, until a threat stage
    // proves the win from the position before one of its attacker moves:
    // from there the line is the proof's (each of its attacker moves proved),
    // before it the engine's (none proved; the first was tried above).
    std::vector<TLineCell> played;
    std::vector<TProofMove> chain;  // the engine's moves, then the proof
    for (size_t i = 0; i < pv.size(); ++i) {
      const bool attackerMove = i % 2 == 0;
      if (b.Cells[pv[i].X][pv[i].Y].Side != 0) break;
      if (attackerMove && i > 0) {
        const int left = int(pv.size() - i + 1) / 2;
        const double checkEnd = std::min(end, Now() + MsToDays(std::max(1.0, MsLeft(end) / left)));
        TThreatStages check;
        if (RunThreatStages(b, SideOwn, std::max(1.0, MsLeft(checkEnd) / 4), checkEnd, check) && check.Tree) {
          for (TLineMove m : LongestLine(*check.Tree)) {
            if (m.Attacker) m.Proved = true;
            s.Line.push_back(std::move(m));
          }
          chain.push_back(std::move(*check.Tree));
          break;
        }
      }
      TLineMove m{pv[i].X, pv[i].Y, attackerMove, {}, {}, "", std::nullopt};
      if (attackerMove) {
        m.Threat = ThreatName(b, SideOwn, pv[i].X, pv[i].Y, !b.ThreatCells[1][TL_FIVE].empty());
        m.Proved = false;
      }
      chain.push_back(TProofMove{pv[i].X, pv[i].Y, attackerMove, false, m.Threat, {}});
      s.Line.push_back(std::move(m));
      b.Make(attackerMove ? SideOwn : SideOpponent, pv[i].X, pv[i].Y);
      played.push_back(pv[i]);
    }
    // The tree: the engine's moves one after the other, ending in the proof
    // when a threat stage gave one.
    if (!chain.empty()) {
      TProofMove top = std::move(chain.back());
      for (size_t i = chain.size() - 1; i-- > 0;) {
        TProofMove above = std::move(chain[i]);
        above.Next.push_back(std::move(top));
        top = std::move(above);
      }
      s.Tree = std::move(top);
    }
    for (size_t i = played.size(); i-- > 0;) b.Unmake(i % 2 == 0 ? SideOwn : SideOpponent, played[i].X, played[i].Y);
    s.Stage = "engine";
    s.Length = int(std::count_if(s.Line.begin(), s.Line.end(), [](const TLineMove& m) { return m.Attacker; }));
    s.Kind = TWinKind::Engine;
    s.Ms = (Now() - t0) * 86400000.0;
    return s;
  }
  // The proof-number search again, for the rest.
  if (resume && Now() < end) {
    const double again = Now();
    const TThreatPns::TResult r = pns->Search(end);
    s.PnsNodes = stages.PnsNodes = pns->Nodes();
    stages.Pns = r;
    if (r == TThreatPns::Proven) {
      TProofMove top;
      if (pns->Tree(top, end + (end - again) / 4)) {
        s.Tree = std::move(top);
        s.Stage = "proof-number";
        return finish(TWinKind::Threes);
      }
      s.Stage = "proof-number";
      return finish(TWinKind::Unwritten);
    }
    stages.PnsMs += (Now() - again) * 86400000.0;
  }
  s.Searched = "fours searched to the end; threes and fours for " +
               MsText(stages.EngineThreatMs + stages.PnsMs) +
               (stages.Pns == TThreatPns::Disproven ? " (the proof-number search shows there is no win by threes and fours)"
                                                    : " (" + std::to_string(stages.PnsNodes) + " positions of the proof-number search)") +
               "; the engine's search for " + MsText(engineUsed) + " proved no win";
  return finish(TWinKind::None);
}

}  // namespace

TSideSolution SolveSide(const TSolvePosition& position, int attacker, double budgetMs) {
  TBoard& b = *Board;
  PlacePosition(b, position, attacker);
  const double t0 = Now();
  return SolveOnBoard(b, position, attacker, t0, t0 + MsToDays(budgetMs));
}

TSolveReport SolvePosition(const TSolvePosition& position, const TSolveSettings& settings) {
  TSolveReport report;
  TBoard& b = *Board;
  const double t0 = Now(), end = t0 + MsToDays(settings.Ms);
  // What the side to move faces first, in a twentieth of the budget; then
  // its own solve in the rest.
  PlacePosition(b, position, SideOwn);
  TFacing faces = FacingOf(b, t0 + (end - t0) * 0.05);
  PlacePosition(b, position, SideOwn);
  report.Mover = SolveOnBoard(b, position, SideOwn, Now(), end);
  report.Mover.Ms = (Now() - t0) * 86400000.0;
  faces.OwnWinAnswers = report.Mover.Kind != TWinKind::None;
  report.Mover.Faces = faces;
  if (settings.Both) report.Other = SolveSide(position, SideOpponent, settings.Ms);
  return report;
}

int RunSolve(const TSolveSettings& settings, const std::string& input, std::string& out, std::string& err) {
  TSolvePosition position;
  std::string why;
  if (!ReadSolvePosition(input, settings.Format, settings.ToMove, position, why)) {
    err = "kavrin-solve: " + why + "\n";
    return 2;
  }
  if (settings.Threats) {
    out = ThreatsJson(PositionThreats(position));
    return 0;
  }
  // The SGF file is opened before the solve, so a name that cannot be
  // written costs no search, and the report is printed only once it is
  // written.
  std::ofstream sgf;
  if (!settings.Sgf.empty()) {
    sgf.open(settings.Sgf, std::ios::binary | std::ios::trunc);
    if (!sgf) {
      err = "kavrin-solve: cannot write the SGF file " + PrintableText(settings.Sgf) + "\n";
      return 2;
    }
  }
  const TSolveReport report = SolvePosition(position, settings);
  if (!settings.Sgf.empty() && (!(sgf << ProofSgf(position, report.Mover)) || !sgf.flush())) {
    err = "kavrin-solve: cannot write the SGF file " + PrintableText(settings.Sgf) + "\n";
    return 2;
  }
  out = settings.Json ? ReportJson(report) : ReportText(report);
  return 0;
}

}  // namespace kavrin::solve
