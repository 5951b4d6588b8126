// The search against a plain full-width negamax over the same move generator
// and static evaluation, and the board left as found after every root call.
#include <gtest/gtest.h>

#include <string>

#include "tests/search_fixture.h"
#include "lib/proven.h"

namespace {

constexpr int32_t Inf = 2000000000;

// A straightforward negamax: no tree kept, no table read, no window. It walks
// SearchNode's finished tree alongside (node, or -1 where that tree has no
// node) and notes where the two legitimately part: the table (a hit or a known
// result credited without search), moves added to a parent by a child's best
// reply or by a three-and-four win below it (the tree grew), the counter-
// attacks of a defending node (tried or skipped by the window), and a
// different classification (the three-and-four search runs against the clock).
class TReference {
 public:
  std::string Diverged;

  int32_t Search(int ply, int depth, int32_t node, int parentVcf, int parentVct, int mover, int other,
                 int moverCode, int otherCode) {
    TBoard& b = *Board;
    if (ply > 50) return b.StaticScore(mover, other, 0, 0, parentVcf, parentVct);
    int vcf = 0, vct = 0;
    int32_t score = 0;
    uint8_t bx = 255, by = 255;
    const int status = b.ExpandNode(moverCode, mover, other, otherCode, ply, bx, by, b.PlyCandidates[ply], score, vcf,
                                    vct, 0, depth <= ply);
    const TStoneList cands = b.PlyCandidates[ply];
    const TStoneList extras = b.PlyExtras[ply];
    const TAB_Node* n = node >= 0 ? &b.NodePool.Nodes[node] : nullptr;
    if (n != nullptr && (NodeStatus(*n) != 0 || n->FirstChild != 0) && NodeStatus(*n) != status)
      Note("classification");
    // A decided score must match, whether SearchNode got it from its own
    // expansion or from the table. The three-and-four search stops at the
    // first proven win, and which one it meets first follows the order of the
    // board's threat lists, which earlier searches may have permuted.
    const bool decided = status == nsLost || status == nsThreatWin || status == nsWin;
    if (n != nullptr && IsProven(n->NodeScore)) {
      const bool tableHit = ply > 0 && NodeStatus(*n) == 0 && n->FirstChild == 0;
      if (tableHit && (!decided || score != n->NodeScore)) Note("table");
      if (!tableHit && decided && score != n->NodeScore) Note("threat search order");
    }
    if (n != nullptr && n->FirstChild != 0) {
      size_t count = 0;
      for (int32_t c = n->FirstChild; c != 0; c = b.NodePool.Nodes[c].NextSibling) ++count;
      if (count > cands.size() + extras.size()) Note("tree grew");
    }

    switch (status) {
      case nsLeaf:
        return b.StaticScore(mover, other, vcf, vct, parentVcf, parentVct);
      case nsForcedBlock:
        if (ply == 0) return 0;
        break;
      case nsLost:
      case nsThreatWin:
      case nsWin:
        return score;
      default:
        break;
    }
    bool deeper = depth > ply;
    if (!deeper && status == nsForcedBlock) {
      const TStone& block = *b.ThreatCells[other][4][0];
      deeper = !b.ThreatCells[mover][3].empty() || block.BestLevel[mover] == 1 || block.BestLevel[mover] == 2;
    }
    if (!deeper) return b.StaticScore(mover, other, vcf, vct, parentVcf, parentVct);
    if (status == nsDefend && !extras.empty()) Note("counter-attacks");

    bool any = false;
    int32_t best = -Inf;
    auto child = [&](const TStone* c, bool extra) {
      int32_t found = -1;
      if (n != nullptr)
        for (int32_t k = n->FirstChild; k != 0; k = b.NodePool.Nodes[k].NextSibling) {
          const TAB_Node& kn = b.NodePool.Nodes[k];
          if (NodeX(kn) == c->X && NodeY(kn) == c->Y && NodeExtra(kn) == extra) {
            found = k;
            break;
          }
        }
      b.Make(moverCode, c->X, c->Y);
      const int32_t v = -Search(ply + 1, depth, found, vcf, vct, other, mover, otherCode, moverCode);
      b.Unmake(moverCode, c->X, c->Y);
      best = std::max(best, v);
      any = true;
    };
    for (const TStone* c : cands) child(c, false);
    for (const TStone* c : extras) child(c, true);
    if (!any) return b.StaticScore(mover, other, vcf, vct, parentVcf, parentVct);
    return best;
  }

 private:
  void Note(const char* why) {
    if (Diverged.empty()) Diverged = why;
  }
};

// True when the table holds the position after a child move of a node
// SearchNode expanded: only then can a child have been credited with a known
// result instead of being searched (entries are never removed).
bool TableCouldHaveHit(int32_t node, int ply, int moverCode) {
  TBoard& b = *Board;
  const TAB_BUF& pool = b.NodePool;
  int d;
  for (int32_t c = pool.Nodes[node].FirstChild; c != 0; c = pool.Nodes[c].NextSibling) {
    const int x = NodeX(pool.Nodes[c]), y = NodeY(pool.Nodes[c]);
    if (b.Cells[x][y].Side != 0) continue;
    // A credited child is never visited: no score, no status, no children.
    const TAB_Node& cn = pool.Nodes[c];
    const bool unvisited = cn.NodeScore == 0 && NodeStatus(cn) == 0 && cn.FirstChild == 0;
    if (unvisited && HashTable->Lookup(b.StoneCount + 1, b.PositionHash ^ ZobristKeys[moverCode - 1][x][y], d))
      return true;
    b.Make(moverCode, x, y);
    const bool hit = TableCouldHaveHit(c, ply + 1, 3 - moverCode);
    b.Unmake(moverCode, x, y);
    if (hit) return true;
  }
  return false;
}

int32_t SearchRoot(int depth, uint8_t& bx, uint8_t& by) {
  return Board->SearchNode(0, depth, -Inf, Inf, 0, bx, by, 0, 0, 0, 1, SideOwn, SideOpponent);
}

class SearchReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureEngineStartup();
    StartUntimedTurn(0);
  }
  void TearDown() override { Board->ForcedWinMoves.clear(); }
};

TEST_F(SearchReferenceTest, RootValueAgreesWithPlainNegamax) {
  // The threat searches are slow under the sanitizers.
  const int positions = SanitizedBuild ? 2 : 24, depths = SanitizedBuild ? 1 : 3;
  int compared = 0, agreed = 0;
  std::map<std::string, int> parted;
  for (int seed = 1; seed <= positions; ++seed) {
    const int depth = 1 + seed % depths;
    const int stones = depth == 3 ? 4 + seed % 2 : 4 + seed % 9;  // depth 3 only on small positions
    Board->NewGame();
    const std::vector<TMove> moves = RandomPosition(1000 + seed, stones);
    Board->NodePool.ResetTree();
    HashTable->Reset();
    uint8_t bx = 255, by = 255;
    const int32_t value = SearchRoot(depth, bx, by);
    const bool tableUsed = TableCouldHaveHit(0, 0, SideOwn);

    HashTable->Reset();
    TReference ref;
    const int32_t expect = ref.Search(0, depth, 0, 0, 0, 0, 1, SideOwn, SideOpponent);
    if (tableUsed) ref.Diverged = "known results";
    if (!ref.Diverged.empty()) {
      ++parted[ref.Diverged];
    } else {
      ++compared;
      agreed += value == expect;
      EXPECT_EQ(value, expect) << "seed " << seed << " depth " << depth;
    }
    TakeBack(moves);
  }
  std::string summary;
  for (auto& [why, count] : parted) summary += why + ": " + std::to_string(count) + "; ";
  RecordProperty("parted", summary);
  // A good share of the positions must be comparable, or the check says nothing.
  EXPECT_GE(compared * 3, positions) << summary;
  EXPECT_EQ(agreed, compared);
  std::printf("compared %d positions, parted: %s\n", compared, summary.c_str());
}

// Iterative deepening to depth 3 on a fresh tree, then an aborted search on a
// fresh tree: every root call leaves the board exactly as it found it.
TEST_F(SearchReferenceTest, RootCallsLeaveTheBoardAsFound) {
  const int positions = SanitizedBuild ? 1 : 8;
  for (int seed = 1; seed <= positions; ++seed) {
    Board->NewGame();
    const std::vector<TMove> moves = RandomPosition(5000 + seed, 6 + (seed * 7) % 18);
    TBoardSnapshot before;
    before.Take();
    Board->NodePool.ResetTree();
    HashTable->Reset();
    uint8_t bx = 255, by = 255;
    for (int depth = 1; depth <= 3; ++depth) {
      const int32_t v = SearchRoot(depth, bx, by);
      ASSERT_TRUE(BoardAsBefore(before)) << "seed " << seed << " depth " << depth;
      ASSERT_TRUE(BoardIsSound()) << "seed " << seed;
      if (bx < BoardSize) {
        EXPECT_EQ(Board->Cells[bx][by].Side, 0) << "seed " << seed;
      }
      if (IsProven(v)) break;
    }
    // An aborted iteration unwinds just as cleanly.
    Board->NodePool.ResetTree();
    TurnStart = ClockDays();
    AbortLimit = MsToDays(2);
    SearchRoot(5, bx, by);
    EXPECT_TRUE(BoardAsBefore(before)) << "seed " << seed << " after an abort";
    StartUntimedTurn(0);
    TakeBack(moves);
  }
}

}  // namespace
