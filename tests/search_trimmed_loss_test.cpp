// A node whose candidates were cut to the width table, and whose kept moves
// all lose, is lost but has not proven it: a move cut may hold. Its score
// stays at the proven-loss mark (-500,000,000, not beyond it), so that the
// side that moved into it is never told it has a proven win there. Checked on
// small hand-made trees whose children carry preset decided scores, with the
// mark the expansion leaves on a cut node set by hand, and on the expansion
// itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "hash_table/hash_table.h"
#include "tests/board_fixture.h"
#include "tests/search_fixture.h"
#include "lib/proven.h"

namespace {

constexpr int32_t Inf = 2000000000;

class TrimmedLossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NewSearchBoard();
    StartUntimedTurn(0);
    PlacePicture({"X.O", ".X.", "O.."}, 8, 8);
  }
  void TearDown() override { Board->ForcedWinMoves.clear(); }

  TAB_BUF& Pool() { return Board->NodePool; }

  // Children of node with preset decided scores (each returns its score at once).
  void Expand(int32_t node, const std::vector<std::pair<int, int32_t>>& kids) {
    SetNodeStatus(Pool().Nodes[node], nsNormal);
    int32_t last = 0;
    for (auto [cell, score] : kids) {
      int32_t c = 0;
      ASSERT_TRUE(Pool().AddChild(node, last, cell % BoardSize, cell / BoardSize, false, c));
      Pool().Nodes[c].NodeScore = score;
      last = c;
    }
  }

  int32_t Root(int depth) {
    uint8_t bx = 255, by = 255;
    return Board->SearchNode(0, depth, -Inf, Inf, 0, bx, by, 0, 0, 0, 1, SideOwn, SideOpponent);
  }
};

}  // namespace

TEST_F(TrimmedLossTest, AllKeptMovesLosingIsNoProvenLossWhenTheNodeWasCut) {
  struct TCase {
    const char* What;
    uint32_t Mark;  // the node's entry; TrimMark() is the mark of a cut node here
    int32_t Value;
  };
  const uint32_t cut = Board->TrimMark();
  // The opponent wins by force after each of the two kept moves; the better
  // of the two losses is -900,000,000.
  const TCase cases[] = {
      {"a node that was not cut: a proven loss", 0, -900000000},
      {"a cut node: lost, at the proven-loss mark", cut, -ProvenMark},
      {"the mark of another position (an earlier tree): a proven loss", cut ^ 2u, -900000000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Pool().ResetTree();
    Expand(0, {{2 * BoardSize + 2, 1500000000}, {3 * BoardSize + 3, 900000000}});
    Board->NodeTrimmed[0] = c.Mark;
    EXPECT_EQ(Root(1), c.Value);
    EXPECT_EQ(Pool().Nodes[0].NodeScore, c.Value);
    // A later visit searches the node again (its score is not decided) and
    // comes to the same value.
    EXPECT_EQ(Root(2), c.Value);
  }
  // A kept move that holds is taken as it is: only a loss is capped.
  Pool().ResetTree();
  Expand(0, {{2 * BoardSize + 2, 1500000000}, {3 * BoardSize + 3, -700000000}});
  Board->NodeTrimmed[0] = cut;
  EXPECT_EQ(Root(1), 700000000);
}

TEST_F(TrimmedLossTest, NoProvenWinIsAnnouncedThroughACutNode) {
  // The root's move (2, 2) leads to a node of the opponent whose kept replies
  // all lose to a proven win of ours.
  for (bool wasCut : {false, true}) {
    SCOPED_TRACE(wasCut ? "the opponent's node was cut" : "the opponent's node was not cut");
    Pool().ResetTree();
    Expand(0, {{2 * BoardSize + 2, 0}});
    const int32_t child = Pool().Nodes[0].FirstChild;
    Expand(child, {{5 * BoardSize + 5, 800000000}, {6 * BoardSize + 6, 900000000}});
    Board->Make(SideOwn, 2, 2);
    Board->NodeTrimmed[child] = wasCut ? Board->TrimMark() : 0;
    Board->Unmake(SideOwn, 2, 2);
    Board->NodeTrimmed[0] = 0;
    const int32_t value = Root(2);
    if (wasCut) {
      EXPECT_EQ(value, ProvenMark) << "a win, but not a proven one";
    } else {
      EXPECT_EQ(value, 800000000) << "a proven win";
    }
  }
}

// Every expansion writes its node's entry: the mark of its position when the
// candidates were cut to the width table, 0 otherwise (an entry left from
// before is cleared). Checked against the same node expanded at ply 2, whose
// main width is 20 instead of 16 and whose generation is otherwise the same:
// an uncut list at ply 4 is then a beginning of the list at ply 2 (the same
// candidates, then fewer of the same top-up cells), while a cut one shares
// only its first 16 cells with it.
TEST_F(TrimmedLossTest, TheExpansionMarksExactlyTheNodesItCuts) {
  std::mt19937 rng(515);
  int cutSeen = 0, uncutSeen = 0;
  auto expand = [](int mover, int ply, int32_t node) {
    uint8_t bx = 255, by = 255;
    int32_t score = 0;
    int vcf = 0, vct = 0;
    const int status = Board->ExpandNode(mover, mover - 1, 2 - mover, 3 - mover, ply, bx, by,
                                         Board->PlyCandidates[ply], score, vcf, vct, node, false);
    Board->ForcedWinMoves.clear();
    return status;
  };
  // The walk stops once both kinds are seen: after 62 positions with this seed.
  for (int i = 0; i < 200 && (cutSeen < 3 || uncutSeen < 3); ++i) {
    NewSearchBoard();
    StartUntimedTurn(0);
    PlayRandomMoves(10 + int(rng() % 30), rng);
    if (!Board->ThreatCells[0][TL_FIVE].empty() || !Board->ThreatCells[1][TL_FIVE].empty()) continue;
    const int mover = Board->StoneCount % 2 == 0 ? SideOwn : SideOpponent;
    Board->NodeTrimmed[7] = 12345;  // left from before
    const int status = expand(mover, 4, 7);
    const uint32_t entry = Board->NodeTrimmed[7];
    if (status != nsNormal) {
      EXPECT_EQ(entry, 0u) << "status " << status;
      continue;
    }
    const auto narrow = CellsOf(Board->PlyCandidates[4]);
    ASSERT_EQ(expand(mover, 2, 8), nsNormal);
    const auto wide = CellsOf(Board->PlyCandidates[2]);
    if (entry != 0) {
      ++cutSeen;
      EXPECT_EQ(entry, Board->TrimMark());
      ASSERT_GE(narrow.size(), 16u) << "a cut list keeps the whole main width";
      ASSERT_GE(wide.size(), 16u);
      EXPECT_TRUE(std::equal(narrow.begin(), narrow.begin() + 16, wide.begin()));
    } else {
      ++uncutSeen;
      ASSERT_LE(narrow.size(), wide.size());
      EXPECT_TRUE(std::equal(narrow.begin(), narrow.end(), wide.begin())) << "an uncut list lost candidates";
    }
  }
  EXPECT_GE(cutSeen, 3);
  EXPECT_GE(uncutSeen, 3);
}
