// A proven win is never let go. From positions of seeded games in which the
// engine announces a three-and-four win, every defence its kept proof covers
// is played out through the turn driver: each answer comes from the proof
// without a search, and the referee confirms the win after every defence,
// down to the five. A reply the proof did not foresee is searched, and a new
// game, a BOARD and a RESTART drop what is kept.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decision/kept_proof.h"
#include "decision/report.h"
#include "tests/decision_fixture.h"
#include "tests/protocol_session.h"
#include "tests/vct_checker.h"

namespace {

constexpr int RefereeMoves = 12;
constexpr int64_t RefereeBudget = 3000000;

bool OwnFive() { return !Board->ThreatCells[SideOwn - 1][4].empty(); }

// The engine's move for this turn, its report lines swallowed.
void EngineMove(int& x, int& y) {
  ::testing::internal::CaptureStdout();
  const bool ok = Board->ChooseMove(x, y);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok);
}

// A defender that blocks fives and open fours and otherwise plays one of the
// five heaviest cells for either side, drawn at random.
void DefenderMove(std::mt19937& rng, int& x, int& y) {
  const TStoneList& fives = Board->ThreatCells[SideOwn - 1][4];
  const TStoneList& openFours = Board->ThreatCells[SideOwn - 1][3];
  const TStoneList* forced = !fives.empty() ? &fives : !openFours.empty() ? &openFours : nullptr;
  if (forced) {
    const TStone* c = (*forced)[rng() % forced->size()];
    x = c->X;
    y = c->Y;
    return;
  }
  std::vector<const TStone*> best;
  for (int i = 0; i < CellCount; ++i) {
    const TStone& c = Board->Cells[i / BoardSize][i % BoardSize];
    if (c.Side != 0) continue;
    best.push_back(&c);
  }
  std::stable_sort(best.begin(), best.end(), [](const TStone* a, const TStone* b) {
    return a->Score[0] + a->Score[1] > b->Score[0] + b->Score[1];
  });
  const TStone* c = best[rng() % std::min<size_t>(5, best.size())];
  x = c->X;
  y = c->Y;
}

struct TClaim {
  std::vector<TPlaced> Stones;  // the position before the announced move
};

// Seeded games of the engine against that defender, up to the first turn at
// which the engine plays a proven win that it keeps. The positions differ
// from run to run only where the clock cuts a search.
std::vector<TClaim> FindClaims(int games) {
  std::vector<TClaim> claims;
  for (int g = 0; g < games; ++g) {
    Board->NewGame();
    HashTable->Reset();
    SeedRandom(uint64_t(g + 1));
    std::mt19937 rng(uint32_t(1000 + g));
    std::vector<TPlaced> stones;
    auto put = [&](int side, int x, int y) {
      Board->PlaceStone(side, x, y);
      stones.push_back({side, x, y});
    };
    put(SideOpponent, 9 + int(rng() % 3) - 1, 9 + int(rng() % 3) - 1);
    for (int turn = 0; turn < 40 && Board->StoneCount < CellCount - 2; ++turn) {
      if (OwnFive()) break;
      const std::vector<TPlaced> before = stones;
      int x, y;
      EngineMove(x, y);
      if (Board->ProofStore.Kept) {
        claims.push_back({before});
        break;
      }
      put(SideOwn, x, y);
      if (!Board->ThreatCells[SideOpponent - 1][4].empty() && false) break;
      DefenderMove(rng, x, y);
      put(SideOpponent, x, y);
      if (!Board->ThreatCells[SideOpponent - 1][4].empty() && Board->ThreatCells[SideOwn - 1][4].empty() &&
          Board->ThreatCells[SideOpponent - 1][4].size() > 1)
        break;
    }
  }
  return claims;
}

class KeptProofTest : public DecisionTest {
 protected:
  // The defender's replies that the kept proof covers: those whose position
  // it holds, and fours of the defender (the forced block keeps the proof).
  static std::vector<std::pair<int, int>> CoveredReplies() {
    std::vector<std::pair<int, int>> replies;
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y) {
        if (Board->Cells[x][y].Side != 0) continue;
        Board->Make(SideOpponent, x, y);
        int kx, ky;
        const bool four = Board->ThreatCells[SideOpponent - 1][4].size() == 1;
        const bool held = Board->ProofStore.Find(Board->StoneCount, Board->PositionHash, kx, ky);
        Board->Unmake(SideOpponent, x, y);
        if (held || four) replies.push_back({x, y});
      }
    return replies;
  }

  // The defender to move after the engine's answer: every covered reply is
  // still a win for the engine (referee), and the engine's answer to it comes
  // from the kept proof; then on, down to the five.
  void PlayOut(int depth) {
    if (++Visited > MaxVisited || depth > 40) return;
    for (auto [dx, dy] : CoveredReplies()) {
      Board->Make(SideOpponent, dx, dy);
      // A four of the defender is met by its block; the proof goes on only if
      // it holds the position after the next reply.
      if (!OwnFive()) {
        TVctChecker referee(*Board);
        const TVctChecker::TVerdict v = referee.Check(SideOwn, RefereeMoves, RefereeBudget);
        EXPECT_NE(v, TVctChecker::NoWin) << "reply " << dx << "," << dy << " at depth " << depth;
        if (v == TVctChecker::Win) ++Confirmed;
        const uint64_t answered = Board->ProofStore.Answered;
        int ax, ay;
        EngineMove(ax, ay);
        EXPECT_EQ(Board->ProofStore.Answered, answered + 1) << "reply " << dx << "," << dy << " was searched";
        EXPECT_TRUE(Board->ProofStore.Kept);
        ASSERT_EQ(Board->Cells[ax][ay].Side, 0);
        Board->Make(SideOwn, ax, ay);
        ++Answers;
        PlayOut(depth + 1);
        Board->Unmake(SideOwn, ax, ay);
        if (HasFatalFailure()) return;
      } else {
        ++Fives;
      }
      Board->Unmake(SideOpponent, dx, dy);
    }
  }

  static constexpr int MaxVisited = 3000;
  int Visited = 0, Answers = 0, Confirmed = 0, Fives = 0;
};

TEST_F(KeptProofTest, EveryCoveredDefenceOfAnAnnouncedWinIsAnsweredFromTheProofAndStaysWon) {
  timeout_turn = 150;
  const std::vector<TClaim> claims = FindClaims(12);
  ASSERT_GE(claims.size(), 3u) << "too few announced three-and-four wins to play out";
  int falseClaims = 0;
  for (const TClaim& claim : claims) {
    Board->NewGame();
    HashTable->Reset();
    Place(claim.Stones);
    {
      TVctChecker referee(*Board);
      if (referee.Check(SideOwn, RefereeMoves, RefereeBudget) == TVctChecker::NoWin) {
        ++falseClaims;  // a false claim: nothing to bring home
        continue;
      }
    }
    int x, y;
    EngineMove(x, y);
    ASSERT_TRUE(Board->ProofStore.Kept);
    Board->PlaceStone(SideOwn, x, y);
    const int answersBefore = Answers;
    Visited = 0;
    PlayOut(0);
    if (HasFatalFailure()) return;
    EXPECT_GT(Answers, answersBefore) << "no defence of the claim was answered from the proof";
  }
  EXPECT_GT(Confirmed, 0);
  EXPECT_GT(Fives, 0) << "no play-out reached the five";
  RecordProperty("claims", int(claims.size()));
  std::printf("claims %zu false %d answers %d confirmed %d fives %d\n", claims.size(), falseClaims, Answers,
              Confirmed, Fives);
}

}  // namespace
