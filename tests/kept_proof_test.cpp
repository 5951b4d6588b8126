// A proven win is never let go, and nothing the store holds is false. From
// frozen claim positions (tests/golden/claims.txt: positions of seeded games
// in which the engine's untimed search keeps a three-and-four win), every
// defence whose position the kept proof holds is played out through the
// turn driver: each answer comes from the proof without a search, and the
// referee confirms the win at every held position, down to the five. A reply
// the proof did not foresee (an unforeseen four among them) is searched, a
// stored move the opponent's four-only search refutes is not played, and a
// new game, a BOARD and a RESTART drop what is kept.
//
// The claims are searched untimed (no clock decides anything), so every run
// on every machine plays out the same proofs. To draw them again after a
// deliberate change of the search or the prover:
//
//   ./build/tests/kavrin_tests --gtest_also_run_disabled_tests
//       --gtest_filter='KeptProofClaims.DISABLED_WriteFrozenClaims'

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decision/deepening.h"
#include "decision/kept_proof.h"
#include "decision/report.h"
#include "lib/proven.h"
#include "search/root_detail.h"
#include "tests/decision_fixture.h"
#include "tests/engine_setup.h"
#include "tests/protocol_session.h"
#include "tests/search_fixture.h"
#include "tests/vct_checker.h"

namespace {

constexpr int RefereeMoves = 12;
constexpr int32_t Window = 2000000000;
// The untimed search of a claim deepens to this depth at most.
constexpr int ClaimDepth = 3;

// Three stones far apart: no threat anywhere.
const std::vector<TPlaced> Quiet = {{SideOpponent, 2, 17}, {SideOwn, 17, 2}, {SideOpponent, 16, 16}};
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

// The turn driver's search without a clock: iterative deepening to
// ClaimDepth that stops on a proven win, then the proof kept as the driver
// keeps it. Depth is the iteration that gave the move.
bool SearchUntimed(int& x, int& y, int& depth) {
  Board->RootStoneCount = Board->StoneCount;
  HashTable->ReleaseUpTo(Board->StoneCount);
  Board->ForcedWinMoves.clear();
  Board->NodePool.ResetTree();
  StartUntimedTurn(0);
  uint8_t bx = 255, by = 255;
  int32_t v = 0;
  for (depth = 1; depth <= ClaimDepth; ++depth) {
    SearchDepth = depth;
    v = Board->SearchNode(0, depth, -Window, Window, 0, bx, by, 0, 0, 0, 1, SideOwn, SideOpponent);
    if (IsProvenWin(v) || Board->NodePool.Nodes[0].FirstChild == 0) break;
  }
  depth = std::min(depth, ClaimDepth);
  SearchDepth = 1;
  if (bx >= BoardSize || Board->Cells[bx][by].Side != 0) return false;
  x = bx;
  y = by;
  KeepProvenWin(*Board, v, x, y);
  return Board->ProofStore.Kept;
}

struct TClaim {
  std::vector<TPlaced> Stones;  // the position before the announced move
  int X = -1, Y = -1;           // the announced move
  int Depth = 0;                // the iteration that found it
};

std::string ClaimsPath() { return std::string(KAVRIN_SOURCE_DIR) + "/tests/golden/claims.txt"; }

std::string ClaimText(const TClaim& c) {
  std::string text;
  for (const TPlaced& s : c.Stones)
    text += std::to_string(s.Side) + "," + std::to_string(s.X) + "," + std::to_string(s.Y) + " ";
  return text + "| move=" + std::to_string(c.X) + "," + std::to_string(c.Y) + " depth=" + std::to_string(c.Depth);
}

// The frozen claims, read once for the whole test program.
const std::vector<TClaim>& Claims() {
  static const std::vector<TClaim> claims = [] {
    std::vector<TClaim> read;
    std::ifstream in(ClaimsPath());
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      TClaim c;
      const size_t bar = line.find(" | ");
      std::istringstream stones(line.substr(0, bar));
      for (std::string t; stones >> t;) {
        TPlaced p{};
        if (std::sscanf(t.c_str(), "%d,%d,%d", &p.Side, &p.X, &p.Y) == 3) c.Stones.push_back(p);
      }
      std::sscanf(line.c_str() + bar, " | move=%d,%d depth=%d", &c.X, &c.Y, &c.Depth);
      read.push_back(c);
    }
    return read;
  }();
  return claims;
}

// A fresh game in the claim's position, searched untimed: the engine keeps
// its proof again with the same move, which is played.
void ReplayClaim(const TClaim& claim) {
  Board->NewGame();
  HashTable->Reset();
  for (const TPlaced& s : claim.Stones) Board->PlaceStone(s.Side, s.X, s.Y);
  int x, y, depth;
  ASSERT_TRUE(SearchUntimed(x, y, depth)) << ClaimText(claim);
  ASSERT_EQ(std::make_pair(x, y), std::make_pair(claim.X, claim.Y)) << ClaimText(claim);
  ASSERT_EQ(depth, claim.Depth) << ClaimText(claim);
  Board->PlaceStone(SideOwn, x, y);
}

// The defender's replies, split by whether the kept proof holds the position
// they give (an opponent four included: the proof holds it with its block
// when it foresaw the four).
void SplitReplies(std::vector<std::pair<int, int>>& held, std::vector<std::pair<int, int>>& others) {
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      if (Board->Cells[x][y].Side != 0) continue;
      TScopedMove reply(*Board, SideOpponent, x, y);
      int kx, ky;
      const bool found = Board->ProofStore.Find(Board->StoneCount, Board->PositionHash, kx, ky);
      (found ? held : others).push_back({x, y});
    }
}

// Whether a line holds the text.
bool Says(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

bool SearchReported(const std::vector<std::string>& lines) { return Says(lines, "AB nodes:"); }

// Writes tests/golden/claims.txt: seeded games of the engine, moving by the
// untimed search, against the random defender, each up to the first turn at
// which the engine keeps a proven three-and-four win.
TEST(KeptProofClaims, DISABLED_WriteFrozenClaims) {
  StartEngineModules();
  std::vector<TClaim> found;
  for (int g = 0; g < 60 && found.size() < 8; ++g) {
    Board->NewGame();
    HashTable->Reset();
    std::mt19937 rng(uint32_t(1000 + g));
    std::vector<TPlaced> stones;
    auto put = [&](int side, int x, int y) {
      Board->PlaceStone(side, x, y);
      stones.push_back({side, x, y});
    };
    // Three opening stones near the centre, then the engine to move.
    for (int side : {SideOpponent, SideOwn, SideOpponent}) {
      int x, y;
      do {
        x = 7 + int(rng() % 5);
        y = 7 + int(rng() % 5);
      } while (Board->Cells[x][y].Side != 0);
      put(side, x, y);
    }
    for (int turn = 0; turn < 40 && Board->StoneCount < CellCount - 2 && !OwnFive(); ++turn) {
      if (Board->ThreatCells[SideOpponent - 1][4].size() > 1) break;
      // Every turn searched from a fresh game in the position, as the test
      // replays it: nothing kept from the game's earlier turns.
      const std::vector<TPlaced> before = stones;
      Board->NewGame();
      HashTable->Reset();
      for (const TPlaced& p : before) Board->PlaceStone(p.Side, p.X, p.Y);
      int x, y, depth;
      if (SearchUntimed(x, y, depth)) {
        found.push_back({before, x, y, depth});
        std::printf("claim %zu: game %d, %zu stones, depth %d\n", found.size(), g, before.size(), depth);
        break;
      }
      if (x < 0) break;
      put(SideOwn, x, y);
      DefenderMove(rng, x, y);
      if (Board->Cells[x][y].Side != 0) break;
      put(SideOpponent, x, y);
    }
  }
  std::ofstream out(ClaimsPath());
  out << "# Frozen claims of tests/kept_proof_test.cpp: a position (side,x,y per stone, side 1 the engine to\n"
         "# move), then the move its untimed search announces as a kept three-and-four win and the iteration\n"
         "# that found it. Written by KeptProofClaims.DISABLED_WriteFrozenClaims.\n";
  for (const TClaim& c : found) out << ClaimText(c) << "\n";
  ASSERT_TRUE(out.good());
  EXPECT_GE(found.size(), 4u);
}

class KeptProofTest : public DecisionTest {
 protected:
  // One turn with the detail lines asked for: the lines it wrote.
  static std::vector<std::string> ChooseWithDetail(int& x, int& y, bool& ok) {
    DetailRequested = 1;
    std::vector<std::string> lines = ChooseCapturing(x, y, ok);
    DetailRequested = 0;
    return lines;
  }

  // The defender to move after the engine's answer: every reply whose
  // position the proof holds is won for the engine (referee), and the
  // engine's answer to it comes from the kept proof; then on, down to the
  // five. Replies it does not hold go to the search and are not followed.
  void PlayOut(int depth) {
    if (++Visited > MaxVisited || depth > 40) return;
    std::vector<std::pair<int, int>> held, others;
    SplitReplies(held, others);
    for (auto [dx, dy] : held) {
      Board->Make(SideOpponent, dx, dy);
      // A reply that leaves the engine's five ends the play-out (the turn
      // driver takes a five before anything else).
      if (!OwnFive()) {
        const bool four = !Board->ThreatCells[SideOpponent - 1][4].empty();
        TVctChecker referee(*Board);
        const TVctChecker::TVerdict v = referee.Check(SideOwn, RefereeMoves, RefereeBudget);
        EXPECT_NE(v, TVctChecker::NoWin) << "a held position is refuted: reply " << dx << "," << dy << " at depth "
                                         << depth;
        ++Held;
        if (v == TVctChecker::Win) ++Confirmed;
        if (four) ++HeldFours;
        const uint64_t answered = Board->ProofStore.Answered, overruled = Board->ProofStore.Overruled;
        int ax, ay;
        EngineMove(ax, ay);
        ASSERT_EQ(Board->ProofStore.Overruled, overruled) << "the stored move after " << dx << "," << dy
                                                          << " failed the four-only check";
        ASSERT_EQ(Board->ProofStore.Answered, answered + 1) << "reply " << dx << "," << dy << " was searched";
        ASSERT_TRUE(Board->ProofStore.Kept);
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
    for (auto [dx, dy] : others) {
      TScopedMove reply(*Board, SideOpponent, dx, dy);
      if (!OwnFive() && Board->ThreatCells[SideOpponent - 1][4].size() == 1) ++UnforeseenFours;
    }
  }

  // A bound on the positions of one claim's play-out: most claims end in a few
  // dozen, but a long one can reach thousands, each with a referee check.
  static constexpr int MaxVisited = 400;
  int Visited = 0, Answers = 0, Held = 0, HeldFours = 0, Confirmed = 0, Fives = 0, UnforeseenFours = 0;
};

TEST_F(KeptProofTest, EveryHeldDefenceOfAFrozenClaimIsWonAndAnsweredFromTheProof) {
  const std::vector<TClaim>& claims = Claims();
  ASSERT_GE(claims.size(), 4u) << "the frozen claims are missing: " << ClaimsPath();
  for (const TClaim& claim : claims) {
    SCOPED_TRACE(ClaimText(claim));
    Board->NewGame();
    HashTable->Reset();
    Place(claim.Stones);
    {
      // The claim's own position is the first the store holds.
      TVctChecker referee(*Board);
      EXPECT_NE(referee.Check(SideOwn, RefereeMoves, RefereeBudget), TVctChecker::NoWin) << "a false claim";
    }
    ReplayClaim(claim);
    if (HasFatalFailure()) return;
    const int answersBefore = Answers;
    Visited = 0;
    PlayOut(0);
    if (HasFatalFailure()) return;
    EXPECT_GT(Answers, answersBefore) << "no defence of the claim was answered from the proof";
  }
  EXPECT_GT(Held, 0);
  EXPECT_EQ(Confirmed, Held) << "the referee gave up on some held positions";
  RecordProperty("held_fours", HeldFours);
  RecordProperty("unforeseen_fours", UnforeseenFours);
  EXPECT_GT(Fives, 0) << "no play-out reached the five";
}

TEST_F(KeptProofTest, AReplyTheProofDidNotForeseeIsSearchedAndANewGameDropsTheProof) {
  // A claim whose first move is a three: a reply elsewhere leaves the
  // engine no five to take.
  const TClaim* claim = nullptr;
  for (const TClaim& c : Claims()) {
    ReplayClaim(c);
    if (HasFatalFailure()) return;
    if (!OwnFive()) {
      claim = &c;
      break;
    }
  }
  ASSERT_NE(claim, nullptr) << "no frozen claim begins with a three";
  std::vector<std::pair<int, int>> held, others;
  SplitReplies(held, others);
  ASSERT_FALSE(held.empty());
  ASSERT_FALSE(others.empty());

  // The reply farthest from the engine's move: the proof never met it.
  const int x = claim->X, y = claim->Y;
  std::pair<int, int> far = others[0];
  for (auto c : others)
    if (std::abs(c.first - x) + std::abs(c.second - y) > std::abs(far.first - x) + std::abs(far.second - y)) far = c;
  Board->PlaceStone(SideOpponent, far.first, far.second);
  const uint64_t answered = Board->ProofStore.Answered, unforeseen = Board->ProofStore.Unforeseen;
  bool ok;
  int ax, ay;
  const std::vector<std::string> lines = ChooseCapturing(ax, ay, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Board->ProofStore.Answered, answered);
  EXPECT_EQ(Board->ProofStore.Unforeseen, unforeseen + 1);
  EXPECT_TRUE(SearchReported(lines)) << "the unforeseen reply was not searched";

  // A new game keeps nothing: no proof is played out and no position is held.
  ReplayClaim(*claim);
  if (HasFatalFailure()) return;
  Board->NewGame();
  EXPECT_FALSE(Board->ProofStore.Kept);
  EXPECT_EQ(Board->ProofStore.Count, 0u);
}

// What a searched turn keeps, on a tree built by hand: the root's winning
// move (10,10), the opponent's reply (11,11) that it refuted, and the win
// (12,12) after it, each proven. A proven score keeps the root's move and the
// won position after the reply; a score below the proven-win mark keeps
// nothing and ends a proof being played out.
TEST_F(KeptProofTest, AProvenWinKeepsTheDecidedTreeAndNothingElseDoes) {
  Place(Quiet);
  TProofStore& store = Board->ProofStore;
  auto buildTree = [] {
    TAB_BUF& pool = Board->NodePool;
    pool.ResetTree();
    int32_t win, reply, again, other;
    pool.AddChild(0, 0, 9, 9, false, other);
    pool.Nodes[other].NodeScore = 0;
    pool.AddChild(0, other, 10, 10, false, win);
    pool.Nodes[win].NodeScore = -ProvenMark - 10;  // lost for the opponent to move
    pool.AddChild(win, 0, 11, 11, false, reply);
    pool.Nodes[reply].NodeScore = ProvenMark + 10;  // won for the engine to move
    pool.AddChild(reply, 0, 12, 12, false, again);
    pool.Nodes[again].NodeScore = -ProvenMark - 8;
    // A second reply (13, 13) won for the engine only at the mark, through a
    // node cut to the width table: no proof, so nothing below it is kept.
    int32_t unproven, below;
    pool.AddChild(win, reply, 13, 13, false, unproven);
    pool.Nodes[unproven].NodeScore = ProvenMark;
    pool.AddChild(unproven, 0, 14, 14, false, below);
    pool.Nodes[below].NodeScore = -ProvenMark - 8;
  };
  const uint64_t afterReply =
      Board->PositionHash ^ ZobristKeys[SideOwn - 1][10][10] ^ ZobristKeys[SideOpponent - 1][11][11];
  int x, y;

  // Below the mark, and the mark itself (the score through a node cut to
  // the width table): no proven win.
  for (int32_t below : {ProvenMark - 1, ProvenMark}) {
    buildTree();
    store.Kept = true;
    KeepProvenWin(*Board, below, 10, 10);
    EXPECT_FALSE(store.Kept) << below;
    EXPECT_EQ(store.Count, 0u) << below;
  }

  buildTree();
  KeepProvenWin(*Board, ProvenMark + 1, 10, 10);
  EXPECT_TRUE(store.Kept);
  ASSERT_TRUE(store.Find(Board->StoneCount, Board->PositionHash, x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(10, 10));
  ASSERT_TRUE(store.Find(Board->StoneCount + 2, afterReply, x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(12, 12));
  const uint64_t afterUnproven =
      Board->PositionHash ^ ZobristKeys[SideOwn - 1][10][10] ^ ZobristKeys[SideOpponent - 1][13][13];
  EXPECT_FALSE(store.Find(Board->StoneCount + 2, afterUnproven, x, y));
  EXPECT_EQ(store.Count, 2u);

  // The reply foreseen is answered; a reply not foreseen drops the whole
  // proof, the positions it held included.
  Board->PlaceStone(SideOwn, 10, 10);
  Board->PlaceStone(SideOpponent, 11, 11);
  ASSERT_TRUE(AnswerFromKeptProof(*Board, x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(12, 12));
  Board->PlaceStone(SideOwn, 12, 12);
  Board->PlaceStone(SideOpponent, 0, 0);
  EXPECT_FALSE(AnswerFromKeptProof(*Board, x, y));
  EXPECT_FALSE(store.Kept);
  EXPECT_EQ(store.Count, 0u);
}

// Between proofs the store is pruned once it is a quarter full: positions
// with fewer stones than the board cannot come again.
TEST_F(KeptProofTest, AWellFilledStoreLosesThePositionsThatCannotComeAgain) {
  Place(Quiet);
  TProofStore& store = Board->ProofStore;
  const uint32_t many = TProofStore::Capacity / 4 + 1;
  for (uint32_t i = 0; i < many; ++i) store.Add(Board->StoneCount - 1, (uint64_t(i) + 1) * 0x9E3779B97F4A7C15ull, 1, 1);
  store.Add(Board->StoneCount + 2, 12345, 2, 2);
  int x, y;
  EXPECT_FALSE(AnswerFromKeptProof(*Board, x, y));
  EXPECT_EQ(store.Count, 1u);
  EXPECT_TRUE(store.Find(Board->StoneCount + 2, 12345, x, y));
}

// A stored answer is played only if it does not leave the opponent an open
// four with no five for the engine: an entry that would is wrong, and the
// turn is searched instead. With detail asked for, an answer from the proof
// says so in a "win threes" line.
TEST_F(KeptProofTest, AStoredAnswerThatLeavesAnOpenFourIsSearchedInstead) {
  struct TCase {
    int X, Y;
    bool Answered;
  };
  // O's open three on column 5 (open-four cells 5,4 and 5,8); X's stones
  // make no threat.
  for (const TCase& c : std::vector<TCase>{{15, 15, false}, {5, 4, true}}) {
    Board->NewGame();
    Place({{SideOpponent, 5, 5}, {SideOwn, 10, 10}, {SideOpponent, 5, 6}, {SideOwn, 12, 14}, {SideOpponent, 5, 7}});
    ASSERT_FALSE(Board->ThreatCells[SideOpponent - 1][3].empty());
    TProofStore& store = Board->ProofStore;
    store.Add(Board->StoneCount, Board->PositionHash, c.X, c.Y);
    store.Kept = true;
    const uint64_t answered = store.Answered;
    int x, y;
    bool ok;
    const std::vector<std::string> lines = ChooseWithDetail(x, y, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(store.Answered, answered + (c.Answered ? 1 : 0)) << c.X << "," << c.Y;
    EXPECT_EQ(x == c.X && y == c.Y, c.Answered) << x << "," << y;
    EXPECT_EQ(Says(lines, "win threes pv " + std::to_string(c.X) + "," + std::to_string(c.Y)), c.Answered);
  }
}

// The stored move is checked as the prover checks a three: against the
// opponent's four-only search, which sees the double fours and four-threes
// whose cells are only fours (best level four, no open-four cell). O's
// closed threes on column 5 and row 6 meet at (5,6): a double four there.
// An entry whose move leaves it is wrong, and the turn is searched, with no
// "win threes" line; the entry that takes the cell is played, and so is one
// that makes a four.
TEST_F(KeptProofTest, AStoredAnswerThatLeavesADoubleFourIsSearchedInstead) {
  struct TCase {
    int X, Y;
    bool Answered;
  };
  // X's closed three on row 14: (17,14) makes a four, which O must block
  // whatever it could do after.
  for (const TCase& c : std::vector<TCase>{{15, 15, false}, {5, 6, true}, {17, 14, true}}) {
    SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
    Board->NewGame();
    Place({{SideOpponent, 5, 3}, {SideOwn, 5, 2}, {SideOpponent, 5, 4}, {SideOwn, 1, 6}, {SideOpponent, 5, 5},
           {SideOwn, 14, 14}, {SideOpponent, 2, 6}, {SideOwn, 15, 14}, {SideOpponent, 3, 6}, {SideOwn, 16, 14},
           {SideOpponent, 4, 6}, {SideOwn, 10, 17}, {SideOpponent, 13, 14}});
    ASSERT_TRUE(Board->ThreatCells[SideOpponent - 1][TL_OPEN_FOUR].empty());
    ASSERT_EQ(Board->Cells[5][6].BestLevel[SideOpponent - 1], TL_FOUR);
    TProofStore& store = Board->ProofStore;
    store.Add(Board->StoneCount, Board->PositionHash, c.X, c.Y);
    store.Kept = true;
    const uint64_t answered = store.Answered, overruled = store.Overruled;
    int x, y;
    bool ok;
    const std::vector<std::string> lines = ChooseWithDetail(x, y, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(store.Answered, answered + (c.Answered ? 1 : 0));
    EXPECT_EQ(store.Overruled, overruled + (c.Answered ? 0 : 1));
    EXPECT_EQ(x == c.X && y == c.Y, c.Answered) << x << "," << y;
    EXPECT_EQ(Says(lines, "win threes"), c.Answered);
    EXPECT_EQ(SearchReported(lines), !c.Answered);
  }
}

// A four of the opponent while a proof is kept: blocked from the proof (with
// its "win threes" line) only when the store holds the position after it,
// that is when the proof foresaw the four; otherwise the proof is dropped
// and the turn searched, which finds the block too.
TEST_F(KeptProofTest, AnOpponentFourTheProofDidNotForeseeIsSearched) {
  struct TCase {
    const char* What;
    bool Held;       // the store holds the position after the four
    int X, Y;        // with this move
    bool Foreseen;   // answered from the proof
  };
  const TCase cases[] = {
      {"not held", false, 0, 0, false},
      {"held with its block", true, 7, 3, true},
      {"held with another move: a wrong entry", true, 12, 12, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const bool foreseen = c.Foreseen;
    Board->NewGame();
    // O's four on row 3 (five cell 7,3); X's stones make no threat.
    Place({{SideOpponent, 3, 3}, {SideOwn, 2, 3}, {SideOpponent, 4, 3}, {SideOwn, 12, 14}, {SideOpponent, 5, 3},
           {SideOwn, 15, 10}, {SideOpponent, 6, 3}});
    ASSERT_EQ(Board->ThreatCells[SideOpponent - 1][TL_FIVE].size(), 1u);
    TProofStore& store = Board->ProofStore;
    // The proof holds another position; when foreseen, this one with its block.
    store.Add(Board->StoneCount - 2, Board->PositionHash ^ 1, 10, 10);
    if (c.Held) store.Add(Board->StoneCount, Board->PositionHash, c.X, c.Y);
    store.Kept = true;
    const uint64_t answered = store.Answered, unforeseen = store.Unforeseen;
    int x, y;
    bool ok;
    const std::vector<std::string> lines = ChooseWithDetail(x, y, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(7, 3)) << "the block";
    EXPECT_EQ(store.Answered, answered + (foreseen ? 1 : 0));
    EXPECT_EQ(store.Unforeseen, unforeseen + (foreseen ? 0 : 1));
    EXPECT_EQ(store.Kept, foreseen);
    EXPECT_EQ(Says(lines, "win threes"), foreseen);
  }
}

// The whole engine: a claim set up by BOARD, a foreseen reply answered
// without a search, and the same position reached after RESTART, or through
// a later BOARD, searched again. The claim is one that the first iteration
// finds (the root's own three-and-four search), so the engine process, with
// its clock, announces the same move as the untimed search here.
TEST(KeptProofProcess, BoardAndRestartDropAKeptProof) {
  StartEngineModules();
  const TClaim* claim = nullptr;
  int mx = -1, my = -1, dx = -1, dy = -1, ax = -1, ay = -1;
  for (const TClaim& c : Claims()) {
    if (c.Depth != 1) continue;
    ReplayClaim(c);
    if (::testing::Test::HasFatalFailure()) return;
    mx = c.X;
    my = c.Y;
    std::vector<std::pair<int, int>> held, others;
    SplitReplies(held, others);
    for (auto [rx, ry] : held) {
      TScopedMove reply(*Board, SideOpponent, rx, ry);
      if (Board->ThreatCells[SideOpponent - 1][4].empty() && !OwnFive() &&
          Board->ProofStore.Find(Board->StoneCount, Board->PositionHash, ax, ay)) {
        dx = rx;
        dy = ry;
        break;
      }
    }
    if (dx >= 0) {
      claim = &c;
      break;
    }
  }
  Board->NewGame();
  ASSERT_NE(claim, nullptr) << "no frozen claim of the first iteration with a held quiet reply";

  auto boardLines = [](const std::vector<TPlaced>& stones) {
    std::string text = "BOARD";
    for (const TPlaced& s : stones)
      text += "\r\n" + std::to_string(s.X) + "," + std::to_string(s.Y) + "," + std::to_string(s.Side);
    return text + "\r\nDONE";
  };
  // The lines up to the next move; whether a search report came first.
  auto readMove = [](TEngineProcess& engine, int& x, int& y, bool& searched) {
    searched = false;
    for (;;) {
      const std::optional<std::string> line = engine.ReadRawLine();
      ASSERT_TRUE(line.has_value());
      if (line->rfind("MESSAGE ", 0) == 0) {
        if (line->find("AB nodes:") != std::string::npos) searched = true;
        continue;
      }
      ASSERT_TRUE(ParseMoveLine(*line, x, y)) << *line;
      return;
    }
  };
  const std::string reply = "TURN " + std::to_string(dx) + "," + std::to_string(dy);
  std::vector<TPlaced> after = claim->Stones;
  after.push_back({SideOwn, mx, my});
  after.push_back({SideOpponent, dx, dy});

  TEngineProcess engine;
  ASSERT_TRUE(engine.Running());
  ASSERT_TRUE(engine.Send("INFO timeout_turn 10000"));
  ASSERT_TRUE(engine.Send("START 20"));
  ExpectReply(engine, "OK", "START");
  int x, y;
  bool searched;
  // 1. The claim, then the foreseen reply: answered from the proof.
  ASSERT_TRUE(engine.Send(boardLines(claim->Stones)));
  readMove(engine, x, y, searched);
  ASSERT_EQ(x * 100 + y, mx * 100 + my) << "the engine process announced another move";
  ASSERT_TRUE(engine.Send(reply));
  readMove(engine, x, y, searched);
  EXPECT_FALSE(searched);
  EXPECT_EQ(x * 100 + y, ax * 100 + ay);
  // 2. RESTART, and the same position set up: searched.
  ASSERT_TRUE(engine.Send("RESTART"));
  ExpectReply(engine, "OK", "RESTART");
  ASSERT_TRUE(engine.Send(boardLines(after)));
  readMove(engine, x, y, searched);
  EXPECT_TRUE(searched) << "a proof kept before RESTART answered";
  // 3. The claim again, and the reply given by a BOARD: searched.
  ASSERT_TRUE(engine.Send("RESTART"));
  ExpectReply(engine, "OK", "RESTART");
  ASSERT_TRUE(engine.Send(boardLines(claim->Stones)));
  readMove(engine, x, y, searched);
  ASSERT_EQ(x * 100 + y, mx * 100 + my);
  ASSERT_TRUE(engine.Send(boardLines({{SideOpponent, dx, dy}})));
  readMove(engine, x, y, searched);
  EXPECT_TRUE(searched) << "a proof kept before BOARD answered";
  FinishSession(engine, "kept proof");
}

}  // namespace
