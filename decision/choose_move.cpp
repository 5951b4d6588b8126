// The turn driver: the engine's move for one turn. Fixed replies for the
// first moves, an immediate five, a stored forced win, the answer of a
// proven win kept from an earlier turn, and otherwise the alpha-beta search
// by iterative deepening under the turn's time budget.

#include "HighPerformance/clock.h"
#include "HighPerformance/console.h"
#include "board/board.h"
#include "decision/deepening.h"
#include "decision/detail.h"
#include "decision/kept_proof.h"
#include "decision/report.h"
#include "decision/time_budget.h"
#include "hash_table/hash_table.h"
#include "lib/proven.h"
#include "lib/random.h"
#include "search/root_detail.h"

int SearchDepth = 1;

namespace {

constexpr int32_t RootWindow = 2000000000;
constexpr int32_t LostAtOnce = -1000000000;
constexpr uint8_t NoMove = 255;

// The empty cell nearest to (fx, fy), ties by cell index; false on a full board.
bool NearestEmptyCell(const TBoard& board, int fx, int fy, int& x, int& y) {
  int bestDistance = -1;
  for (int i = 0; i < CellCount; ++i) {
    const int cx = i / BoardSize, cy = i % BoardSize;
    if (board.Cells[cx][cy].Side != 0) continue;
    const int distance = (cx - fx) * (cx - fx) + (cy - fy) * (cy - fy);
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      x = cx;
      y = cy;
    }
  }
  return bestDistance >= 0;
}

// A diagonal neighbour of the game's first stone, drawn at random. A draw off
// the board, or a first stone with no empty diagonal neighbour, takes the
// nearest empty cell instead, so the reply is always legal and the redraws
// end.
bool OpeningReply(const TBoard& board, int& x, int& y) {
  const int fx = board.FirstStoneX, fy = board.FirstStoneY;
  bool anyFree = false;
  for (int dx = -1; dx <= 1; dx += 2)
    for (int dy = -1; dy <= 1; dy += 2)
      if (OnBoard(fx + dx, fy + dy) && board.Cells[fx + dx][fy + dy].Side == 0) anyFree = true;
  if (anyFree) {
    // Each draw hits a free neighbour with probability 1/4 at least; the cap
    // only guards against a broken generator.
    for (int draw = 0; draw < 1000; ++draw) {
      const int r1 = Random(2);
      const int r2 = Random(2);
      const int cx = fx - 1 + 2 * r1, cy = fy - 1 + 2 * r2;
      if (!OnBoard(cx, cy)) break;
      if (board.Cells[cx][cy].Side == 0) {
        x = cx;
        y = cy;
        return true;
      }
    }
  }
  return NearestEmptyCell(board, fx, fy, x, y);
}

// The root's candidate of the highest cell weight for the engine, ties by
// chain order (the expansion's order); false when the root has none.
bool HeaviestRootChild(TBoard& board, int& x, int& y) {
  board.WeightMover = 0;
  board.WeightOpponent = 1;
  const TAB_Node* nodes = board.NodePool.Nodes;
  bool found = false;
  int best = 0;
  for (int32_t c = nodes[0].FirstChild; c != 0; c = nodes[c].NextSibling) {
    const TStone& cell = board.Cells[NodeX(nodes[c])][NodeY(nodes[c])];
    if (cell.Side != 0) continue;
    const int weight = board.CellWeight(cell);
    if (!found || weight > best) {
      found = true;
      best = weight;
      x = cell.X;
      y = cell.Y;
    }
  }
  return found;
}

}  // namespace

bool StopDeepening(int32_t acceptedScore, double elapsed) {
  return IsProvenWin(acceptedScore) || elapsed >= DeepenLimit || SearchDepth > MaxSearchDepth;
}

bool ContinueDeepening(TBoard& board, bool& widened) {
  // 1. The second iteration always runs.
  if (SearchDepth < 2) return true;

  // 2. Root moves not proven lost; their cells, while not yet widened.
  TAB_BUF& pool = board.NodePool;
  uint32_t childCells[BoardSize] = {};
  int notLost = 0;
  int32_t last = 0;
  for (int32_t c = pool.Nodes[0].FirstChild; c != 0; c = pool.Nodes[c].NextSibling) {
    const TAB_Node& child = pool.Nodes[c];
    if (!IsProvenWin(child.NodeScore)) ++notLost;
    if (!widened) childCells[NodeX(child)] |= 1u << NodeY(child);
    last = c;
  }

  // 3. A single move that is not lost is played without deeper search.
  const bool answer = notLost > 1 || (notLost == 0 && !widened);

  // 4. Every root move lost: widen once.
  if (notLost == 0 && !widened) {
    int xMin, yMin, xMax, yMax;
    board.CandidateBox(xMin, yMin, xMax, yMax);
    bool room = true;
    for (int x = xMin; x <= xMax && room; ++x) {
      for (int y = yMin; y <= yMax; ++y) {
        if (board.Cells[x][y].Side != 0 || (childCells[x] >> y & 1u)) continue;
        int32_t added;
        if (!pool.AddChild(0, last, x, y, false, added)) {
          room = false;
          break;
        }
        last = added;
      }
    }
    widened = true;
    // A decided root score would be returned without any search.
    pool.Nodes[0].NodeScore = 0;
  }
  return answer;
}

bool TBoard::ChooseMove(int& x, int& y) {
  // A full board has no turn to play: no greeting, no move; the caller
  // answers with an error line.
  if (StoneCount >= CellCount) return false;

  // 1. The greeting, until the first turn that reports.
  if (FirstTurn) send_message("Here we go-mo-ku...");

  // 2. Turn start.
  RootStoneCount = StoneCount;
  HashTable->ReleaseUpTo(StoneCount);
  bool widened = false;
  StartTurn();
  BeginDetailTurn();

  // 3. The first move of the game.
  if (StoneCount == 0) {
    x = 9;
    y = 9;
    return true;
  }

  // 4. The first reply: next to the first stone.
  if (StoneCount <= 2) return OpeningReply(*this, x, y);

  // 5. Our own five.
  if (!ThreatCells[0][4].empty()) {
    x = ThreatCells[0][4][0]->X;
    y = ThreatCells[0][4][0]->Y;
    ReportTurn(0);
    return true;
  }

  // 6. The next move of a forced win found on an earlier turn. A stored cell
  // that is no longer empty, or an opponent five cell the stored move leaves
  // open, means the line no longer fits the position: it is dropped and the
  // turn is searched.
  if (!ForcedWinMoves.empty()) {
    const TStone* next = ForcedWinMoves.front();
    ForcedWinMoves.erase(ForcedWinMoves.begin());
    const TStoneList& fives = ThreatCells[SideOpponent - 1][4];
    if (next->Side == 0 && (fives.empty() || (fives.size() == 1 && fives[0] == next))) {
      x = next->X;
      y = next->Y;
      if (ShowDetail > 0) ReportStoredWin(*this, x, y);
      return true;
    }
    ForcedWinMoves.clear();
  }

  // 6.1 A reply that a proven win kept from an earlier turn foresaw.
  if (AnswerFromKeptProof(*this, x, y)) {
    if (ShowDetail > 0) ReportProvenLine(TProofKind::Threes, 0, StoredWinScore, 0, {{x, y}});
    return true;
  }

  // 7. The search, by iterative deepening.
  // 7.1 A fresh tree and the turn's budget.
  SearchDepth = 1;
  NodePool.ResetTree();
  ComputeTimeBudget();
  TimedOut = false;
  uint8_t bestX = NoMove, bestY = NoMove;
  auto rootSearch = [&] {
    RootScored = false;
    return SearchNode(0, SearchDepth, -RootWindow, RootWindow, 0, bestX, bestY, 0, 0, 0, 1, SideOwn,
                      SideOpponent);
  };

  // 7.2 Two opponent fives: nothing to search.
  int32_t lastScore = ThreatCells[1][4].size() > 1 ? LostAtOnce : rootSearch();

  // 7.3 The first result. An iteration cut by the clock before it scored a
  // root move (with no time at all, right after the first one) returns the
  // window's lower bound, or the mark of a node cut to the width table: no
  // score of any move, and no loss either. It plays the root's candidate of
  // the highest weight (the expansion chose them: the defences, when the
  // opponent threatens), with the root's static score.
  int32_t acceptedScore;
  x = -1;
  y = -1;
  const bool unscored = TimedOut && !RootScored;
  if (unscored) lastScore = StaticScore(0, 1, 0, 0, 0, 0);
  if (unscored && HeaviestRootChild(*this, x, y)) {
    acceptedScore = lastScore;
  } else if (unscored || bestX >= BoardSize || bestY >= BoardSize) {
    StaticBestCell(x, y);
    acceptedScore = lastScore;
  } else if (Cells[bestX][bestY].Side != 0) {
    StaticBestCell(x, y);
    send_message("time break => stupid move");
    acceptedScore = 0;
  } else {
    x = bestX;
    y = bestY;
    acceptedScore = lastScore;
  }
  if (ShowDetail > 0) ReportIteration(*this, SearchDepth, acceptedScore, x, y);

  // 7.4 Deeper iterations while time and the results allow; none once the
  // first was cut.
  if (NodePool.Nodes[0].FirstChild != 0 && !TimedOut) {
    double elapsed = ClockDays() - TurnStart;
    for (;;) {
      if (StopDeepening(acceptedScore, elapsed)) break;
      if (!ContinueDeepening(*this, widened)) break;
      ++SearchDepth;
      lastScore = rootSearch();
      x = bestX;
      y = bestY;
      // An aborted iteration keeps the last complete iteration's score, and
      // reports it too when it scored no root move.
      if (TimedOut) {
        if (!RootScored) lastScore = acceptedScore;
        break;
      }
      acceptedScore = lastScore;
      if (ShowDetail > 0) ReportIteration(*this, SearchDepth, acceptedScore, x, y);
      elapsed = ClockDays() - TurnStart;
    }
  }

  // 7.5 Lost at once, or no cell to play: a move by chance. A move onto a
  // taken cell would be illegal; it is treated like no move at all.
  const bool noCell = !OnBoard(x, y) || Cells[x][y].Side != 0;
  if ((acceptedScore <= LostAtOnce && SearchDepth < 2) || noCell) RandomFallbackMove(x, y);

  // 7.6 The end-of-turn report, after the detail lines of the move.
  if (ShowDetail > 0) ReportTurnMove(*this, SearchDepth, lastScore, x, y);
  ReportTurn(lastScore);
  // 7.7 A proven win played now is kept for the turns that bring it home.
  // The report's score decides: an aborted iteration that found the win
  // announces it too.
  KeepProvenWin(*this, lastScore, x, y);
  return true;
}
