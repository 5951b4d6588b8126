// The prover's counter-four check on positions built to exercise it: the
// attacker has an open three to make, and the defender has a four whose line
// runs through one of that three's defence points. Such a four can win the
// tempo the defender needs, and only the counter-four check sees it; every
// win the three-and-four search confirms here must be a win for the
// independent referee.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "tests/prover_fixture.h"
#include "tests/vct_checker.h"

using namespace prover_test;

namespace {

constexpr int DX[4] = {1, 0, 1, 1};
constexpr int DY[4] = {0, 1, 1, -1};

bool PutIfEmpty(int side, int x, int y) {
  if (!OnBoard(x, y) || Board->Cells[x][y].Side != 0) return false;
  Board->PlaceStone(side, x, y);
  return true;
}

// Two attacker stones that make an open three with one more, a defender four
// through a defence point of that three, and a few stones of either side
// around them for follow-up threats. False when the drawing failed or left a
// five cell on the board (the move generator settles those before any
// threat search runs).
bool BuildPosition(std::mt19937& rng) {
  EnsureEngineStartup();
  Board->NewGame();
  const int cx = 5 + int(rng() % 10), cy = 5 + int(rng() % 10);
  const int d1 = int(rng() % 4);
  // The attacker's two stones; its three cell is the next one along d1.
  if (!PutIfEmpty(SideOwn, cx, cy) || !PutIfEmpty(SideOwn, cx + DX[d1], cy + DY[d1])) return false;

  // A defence point of the three made at cx + 2 d1: one of the cells just
  // beyond it, or one further out.
  static constexpr int PointOffsets[4] = {-1, 3, -2, 4};
  const int k = PointOffsets[rng() % 4];
  const int px = cx + k * DX[d1], py = cy + k * DY[d1];
  if (!OnBoard(px, py)) return false;

  // The defender's four: three stones in a five-cell window through the point
  // along another direction, leaving the point and one more cell free.
  const int d2 = (d1 + 1 + int(rng() % 3)) % 4;
  const int start = -int(rng() % 5);  // the window's first cell, counted from the point
  const int gap = int(rng() % 4);      // which of the four other cells stays free
  for (int i = 0, other = 0; i < 5; ++i) {
    if (start + i == 0) continue;
    if (other++ == gap) continue;
    if (!PutIfEmpty(SideOpponent, px + (start + i) * DX[d2], py + (start + i) * DY[d2])) return false;
  }

  // Stones around the shape, within four cells of the three.
  const int extra = 3 + int(rng() % 8);
  for (int i = 0; i < extra; ++i) {
    const int side = i % 2 == 0 ? SideOwn : SideOpponent;
    PutIfEmpty(side, cx - 4 + int(rng() % 9), cy - 4 + int(rng() % 9));
  }
  return Board->ThreatCells[0][TL_FIVE].empty() && Board->ThreatCells[1][TL_FIVE].empty() &&
         !Board->ThreatCells[0][TL_THREE].empty();
}

TEST(ProverCounterFour, WinsConfirmedAgainstFoursThroughADefencePointAreRealWins) {
  std::mt19937 rng(20261225u);
  const int positions = SanitizedBuild ? 120 : 400;
  int built = 0, confirmed = 0, agree = 0, longer = 0, unknown = 0, disagree = 0;
  for (int i = 0; i < positions; ++i) {
    if (!BuildPosition(rng)) continue;
    ++built;
    int depth = 20, x = -1, y = -1;
    bool found = false;
    CellMask attack, reply;
    // A budget no deadline reaches, so that the verdicts do not depend on the
    // machine.
    if (!Board->FindThreatWin(depth, SideOwn, x, y, attack, reply, found, 2, 1e9)) continue;
    ++confirmed;
    TVctChecker referee(*Board);
    TVctChecker::TVerdict verdict = referee.Check(SideOwn, depth + 1, 400000);
    // A win longer than the proven length is still a win: the prover counts
    // no attacker move for the block of a defender's counter-four, and such
    // a block can cost the attacker a threat.
    if (verdict == TVctChecker::NoWin) {
      verdict = referee.Check(SideOwn, depth + 4, 2000000);
      if (verdict == TVctChecker::Win) ++longer;
    }
    switch (verdict) {
      case TVctChecker::Win:
        ++agree;
        break;
      case TVctChecker::Unknown:
        ++unknown;
        break;
      case TVctChecker::NoWin:
        ++disagree;
        ADD_FAILURE() << "position " << i << ": confirmed win at (" << x << ", " << y << ") length " << depth
                      << " is no win for the referee\n"
                      << BoardPicture();
        break;
    }
  }
  std::printf("[          ] %d positions built, %d confirmed wins: %d agree (%d of them longer than proven), "
              "%d disagree, %d undecided\n",
              built, confirmed, agree, longer, disagree, unknown);
  EXPECT_GT(agree, 0);
  EXPECT_EQ(disagree, 0);
}

}  // namespace
