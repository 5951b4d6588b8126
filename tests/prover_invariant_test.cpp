// ProveThreat leaves the board exactly as it found it, on every candidate win
// of many random positions, with and without time for its counter-four
// checks, nested or not.

#include <gtest/gtest.h>

#include <random>

#include "HighPerformance/clock.h"
#include "tests/prover_fixture.h"

using namespace prover_test;

namespace {

// A sanitized build plays 40 positions instead of 80.
constexpr int Scale = SanitizedBuild ? 2 : 1;
constexpr size_t MaxRoots = 12;

TEST(ProverInvariant, EveryProofLeavesTheBoardAsFound) {
  EnsureEngineStartup();
  std::mt19937 rng(31337);
  int proofs = 0, proven = 0, refuted = 0;
  for (int i = 0; i < 80 / Scale; ++i) {
    Board->NewGame();
    PlayRandomMoves(10 + int(rng() % 22), rng);
    if (!Board->ThreatCells[0][TL_FIVE].empty() || !Board->ThreatCells[1][TL_FIVE].empty()) continue;
    const int side = 1 + int(rng() % 2);
    const int si = side - 1;
    // Each listed cell adds at most one root below, so this also keeps count within MaxRoots.
    if (Board->ThreatCells[si][TL_THREE].size() + Board->ThreatCells[si][TL_FOUR].size() > MaxRoots) continue;

    // The first-level threats, expanded one by one as the driver does, with
    // a proof of every candidate win.
    Board->TssPool.NodeCount = 0;
    int count = 0;
    int32_t prev = 0;
    for (int level : {TL_THREE, TL_FOUR})
      for (TStone* c : Board->ThreatCells[si][level]) {
        int32_t node;
        // A cell that gives no node leaves prev alone, so the next node is still linked to the
        // last one really added; 0 means no sibling yet.
        if (!Board->AddThreatNode(Board->TssPool, c->X, c->Y, si, 0, prev, node)) continue;
        prev = node;
        Board->TssRoots[count].Node = node;
        Board->TssRoots[count].Index = count;
        ++count;
      }
    for (int r = 0; r < count && r < 6; ++r) {
      // Checked before an expansion, so a single root may still take the pool past this number.
      if (Board->TssPool.NodeCount > 30000) break;
      TTSSRoot& root = Board->TssRoots[r];
      if (!Board->ExpandRoot(root, 20, side)) continue;
      // Mode 0 is a plain proof with 20 ms, mode 1 has a deadline already 1 ms past, mode 2 is
      // nested with 20 ms.
      const int mode = int(rng() % 3);
      const bool nested = mode == 2;
      const double deadline = mode == 1 ? ClockDays() - MsToDays(1) : ClockDays() + MsToDays(20);
      Board->VerifyPool.NodeCount = 0;
      // Cells left from the previous root could satisfy the ListHasCell check below.
      Board->ProofCells[0].clear();
      TBoardSnapshot before;
      // Taken after ExpandRoot, so a difference can only come from the proof.
      before.Take();
      int limit = 20;
      int32_t winNode = 0;
      const bool ok = Board->ProveThreat(root.Node, limit, winNode, 0, side, Board->ProofCells[0], nested, deadline);
      ++proofs;
      proven += ok;
      // Counted apart from ok: a proof that fails for lack of time need not set Refuted, so proven
      // and refuted may not add up to proofs.
      refuted += (Board->TssPool.Nodes[root.Node].Flags & Refuted) != 0;
      ASSERT_EQ(before.Diff(), "") << "proof of root " << r << " in position " << i;
      ASSERT_TRUE(BoardIsSound());
      if (ok) {
        EXPECT_LT(limit, 20);
        EXPECT_GE(limit, 0);
        EXPECT_GT(winNode, 0);
        EXPECT_TRUE(ListHasCell(Board->ProofCells[0], ThreatX(Board->TssPool.Nodes[root.Node]),
                                ThreatY(Board->TssPool.Nodes[root.Node])))
            << "the proven line starts with the root's move";
      } else {
        EXPECT_EQ(limit, 20) << "a failed proof leaves the limit alone";
      }
    }
  }
  std::printf("[          ] %d proofs: %d proven, %d refuted\n", proofs, proven, refuted);
  // Both outcomes must occur, or one branch of the checks above was never run.
  EXPECT_GT(proven, 0);
  EXPECT_GT(proofs, proven);
}

}  // namespace
