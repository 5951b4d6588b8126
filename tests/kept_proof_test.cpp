// A proven win is never let go. From positions of seeded games in which the
// engine announces a three-and-four win, every defence its kept proof covers
// is played out through the turn driver: each answer comes from the proof
// without a search, and the referee confirms the win after every defence,
// down to the five. A reply the proof did not foresee is searched, and a new
// game, a BOARD and a RESTART drop what is kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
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
#include "tests/vct_checker.h"

namespace {

constexpr int RefereeMoves = 12;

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

struct TClaim {
  std::vector<TPlaced> Stones;  // the position before the announced move
};

// Seeded games of the engine against that defender, each up to the first
// turn at which the engine plays a proven win that it keeps. The positions
// differ from run to run only where the clock cuts a search; they are found
// once for the whole test program.
const std::vector<TClaim>& Claims() {
  static const std::vector<TClaim> claims = [] {
    std::vector<TClaim> found;
    const size_t wanted = SanitizedBuild ? 2 : 4;
    const int32_t turnMs = timeout_turn;
    timeout_turn = 40;
    for (int g = 0; g < 30 && found.size() < wanted; ++g) {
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
      for (int turn = 0; turn < 40 && Board->StoneCount < CellCount - 2 && !OwnFive(); ++turn) {
        const std::vector<TPlaced> before = stones;
        int x, y;
        EngineMove(x, y);
        if (Board->ProofStore.Kept) {
          found.push_back({before});
          break;
        }
        put(SideOwn, x, y);
        DefenderMove(rng, x, y);
        put(SideOpponent, x, y);
      }
    }
    timeout_turn = turnMs;
    return found;
  }();
  return claims;
}

// A fresh game in the claim's position; the engine announces its win again
// and its move is played. False when this search does not keep a proof.
bool ReplayClaim(const TClaim& claim, int& x, int& y) {
  Board->NewGame();
  HashTable->Reset();
  for (const TPlaced& s : claim.Stones) Board->PlaceStone(s.Side, s.X, s.Y);
  EngineMove(x, y);
  if (!Board->ProofStore.Kept) return false;
  Board->PlaceStone(SideOwn, x, y);
  return true;
}

// The defender's replies, split by whether the kept proof holds the position
// they give (a four of the defender counts as held: the block is forced and
// the proof goes on after it).
void SplitReplies(std::vector<std::pair<int, int>>& covered, std::vector<std::pair<int, int>>& others) {
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      if (Board->Cells[x][y].Side != 0) continue;
      Board->Make(SideOpponent, x, y);
      int kx, ky;
      const bool four = Board->ThreatCells[SideOpponent - 1][4].size() == 1;
      const bool held = Board->ProofStore.Find(Board->StoneCount, Board->PositionHash, kx, ky);
      Board->Unmake(SideOpponent, x, y);
      (held || four ? covered : others).push_back({x, y});
    }
}

// Whether the engine's move just played wins against every reply (referee):
// no reply leaves the engine without a win. Claims that fail it are false
// announcements, guarded by the announcement tests, with nothing to bring home.
bool WinsAgainstEveryReply() {
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      if (Board->Cells[x][y].Side != 0) continue;
      Board->Make(SideOpponent, x, y);
      bool refuted = false;
      if (!OwnFive()) {
        TVctChecker referee(*Board);
        refuted = referee.Check(SideOwn, RefereeMoves, RefereeBudget) == TVctChecker::NoWin;
      }
      Board->Unmake(SideOpponent, x, y);
      if (refuted) return false;
    }
  return true;
}

bool SearchReported(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (line.find("AB nodes:") != std::string::npos) return true;
  return false;
}

class KeptProofTest : public DecisionTest {
 protected:
  // The defender to move after the engine's answer: every reply whose
  // position the proof holds is still a win for the engine (referee), and the
  // engine's answer to every covered reply comes from the kept proof; then
  // on, down to the five.
  void PlayOut(int depth) {
    if (++Visited > MaxVisited || depth > 40) return;
    std::vector<std::pair<int, int>> covered, others;
    SplitReplies(covered, others);
    for (auto [dx, dy] : covered) {
      Board->Make(SideOpponent, dx, dy);
      // A reply that leaves the engine's five ends the play-out (the turn
      // driver takes a five before anything else). A four of the defender is
      // met by its block from the kept proof.
      if (!OwnFive()) {
        // A held position must be won. A four of the defender that the proof
        // did not hold is blocked all the same; if the referee finds no win
        // there, the announced win was false against that counter-four (the
        // next unforeseen reply goes to the search), which is counted and
        // left to the announcement tests.
        int kx, ky;
        const bool held = Board->ProofStore.Find(Board->StoneCount, Board->PositionHash, kx, ky);
        TVctChecker referee(*Board);
        const TVctChecker::TVerdict v = referee.Check(SideOwn, RefereeMoves, RefereeBudget);
        if (held) {
          EXPECT_NE(v, TVctChecker::NoWin) << "reply " << dx << "," << dy << " at depth " << depth;
          ++Held;
          if (v == TVctChecker::Win) ++Confirmed;
        } else if (v == TVctChecker::NoWin) {
          ++FalseAgainstFours;
        }
        const uint64_t answered = Board->ProofStore.Answered;
        int ax, ay;
        EngineMove(ax, ay);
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
  }

  // A bound on the positions of one claim's play-out: most claims end in a few
  // dozen, but a long one can reach thousands, each with a referee check.
  static constexpr int MaxVisited = SanitizedBuild ? 200 : 400;
  int Visited = 0, Answers = 0, Held = 0, Confirmed = 0, Fives = 0, FalseAgainstFours = 0;
};

TEST_F(KeptProofTest, EveryCoveredDefenceOfAnAnnouncedWinIsAnsweredFromTheProofAndStaysWon) {
  timeout_turn = 40;
  const std::vector<TClaim>& claims = Claims();
  ASSERT_GE(claims.size(), SanitizedBuild ? 1u : 3u) << "too few announced three-and-four wins to play out";
  int played = 0, falseClaims = 0;
  for (const TClaim& claim : claims) {
    Board->NewGame();
    HashTable->Reset();
    Place(claim.Stones);
    {
      TVctChecker referee(*Board);
      // A false claim has nothing to bring home; the announcement tests guard it.
      if (referee.Check(SideOwn, RefereeMoves, RefereeBudget) == TVctChecker::NoWin) continue;
    }
    int x, y;
    if (!ReplayClaim(claim, x, y)) continue;  // this search found its win otherwise
    if (!WinsAgainstEveryReply()) {
      ++falseClaims;
      continue;
    }
    ++played;
    const int answersBefore = Answers;
    Visited = 0;
    PlayOut(0);
    if (HasFatalFailure()) return;
    EXPECT_GT(Answers, answersBefore) << "no defence of the claim was answered from the proof";
  }
  EXPECT_GT(played, 0);
  EXPECT_GT(Held, 0);
  EXPECT_EQ(Confirmed, Held) << "the referee gave up on some held positions";
  RecordProperty("false_claims", falseClaims);
  RecordProperty("false_against_fours", FalseAgainstFours);
  EXPECT_GT(Fives, 0) << "no play-out reached the five";
}

TEST_F(KeptProofTest, AReplyTheProofDidNotForeseeIsSearchedAndANewGameDropsTheProof) {
  timeout_turn = 40;
  // A claim whose first move is a three: a reply elsewhere leaves the
  // engine no five to take.
  const TClaim* claim = nullptr;
  int x, y;
  for (const TClaim& c : Claims())
    if (ReplayClaim(c, x, y) && !OwnFive()) {
      claim = &c;
      break;
    }
  if (!claim) GTEST_SKIP() << "no claim began with a three";
  std::vector<std::pair<int, int>> covered, others;
  SplitReplies(covered, others);
  ASSERT_FALSE(covered.empty());
  ASSERT_FALSE(others.empty());

  // The reply farthest from the engine's move: the proof never met it.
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
  ASSERT_TRUE(ReplayClaim(*claim, x, y));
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
    DetailRequested = 1;
    const std::vector<std::string> lines = ChooseCapturing(x, y, ok);
    DetailRequested = 0;
    ASSERT_TRUE(ok);
    EXPECT_EQ(store.Answered, answered + (c.Answered ? 1 : 0)) << c.X << "," << c.Y;
    EXPECT_EQ(x == c.X && y == c.Y, c.Answered) << x << "," << y;
    const std::string said = "win threes pv " + std::to_string(c.X) + "," + std::to_string(c.Y);
    const bool told = std::any_of(lines.begin(), lines.end(),
                                  [&](const std::string& line) { return line.find(said) != std::string::npos; });
    EXPECT_EQ(told, c.Answered);
  }
}

// The whole engine: a claim set up by BOARD, a foreseen reply answered
// without a search, and the same position reached after RESTART, or through
// a later BOARD, searched again.
TEST(KeptProofProcess, BoardAndRestartDropAKeptProof) {
  StartEngineModules();
  ASSERT_FALSE(Claims().empty());
  // The claim found again in this process with the engine process's time,
  // and one of its foreseen replies with the stored answer.
  const int32_t turnMs = timeout_turn;
  timeout_turn = 1000;
  const TClaim* claim = nullptr;
  int mx = -1, my = -1, dx = -1, dy = -1, ax = -1, ay = -1;
  for (const TClaim& c : Claims()) {
    if (!ReplayClaim(c, mx, my) || SearchDepth != 1) continue;
    std::vector<std::pair<int, int>> covered, others;
    SplitReplies(covered, others);
    for (auto [rx, ry] : covered) {
      Board->Make(SideOpponent, rx, ry);
      const bool held = Board->ThreatCells[SideOpponent - 1][4].empty() &&
                        Board->ProofStore.Find(Board->StoneCount, Board->PositionHash, ax, ay);
      Board->Unmake(SideOpponent, rx, ry);
      if (held) {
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
  timeout_turn = turnMs;
  Board->NewGame();
  if (!claim) GTEST_SKIP() << "no claim found at the first iteration";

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
  StartQuick(engine);
  ASSERT_TRUE(engine.Send("START 20"));
  ExpectReply(engine, "OK", "START");
  int x, y;
  bool searched;
  // 1. The claim, then the foreseen reply: answered from the proof.
  ASSERT_TRUE(engine.Send(boardLines(claim->Stones)));
  readMove(engine, x, y, searched);
  if (x != mx || y != my) GTEST_SKIP() << "the engine process announced another move";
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
