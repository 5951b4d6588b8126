#include "board/board.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "hash_table/hash_table.h"
#include "lib/random.h"

TBoard* Board = nullptr;

namespace {

template <class T>
T* ZeroBlock(size_t count) {
  // calloc: zero pages the searches never reach are never made resident.
  T* block = static_cast<T*>(std::calloc(count, sizeof(T)));
  if (!block) std::abort();
  return block;
}

}  // namespace

TBoard::TBoard() {
  // The roots are all-zero until a driver takes one into use and writes its
  // Index; writing 810,000 indexes here would make every root page resident.
  TssRoots = ZeroBlock<TTSSRoot>(TssRootCount);
  VerifyRoots[0] = ZeroBlock<TTSSRoot>(size_t(VerifyRootRows) * VerifyRootCount);
  for (int i = 1; i < VerifyRootRows; ++i) VerifyRoots[i] = VerifyRoots[0] + size_t(i) * VerifyRootCount;

  Undo.Clear();
  for (auto& dir : LineBits)
    for (auto& line : dir) line[0] = line[1] = 0;
  for (auto& dir : LineCells)
    for (uint64_t& line : dir) line = 0;
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      Cells[x][y] = TStone{};
      Cells[x][y].X = uint8_t(x);
      Cells[x][y].Y = uint8_t(y);
    }
  for (auto& cell : CellMarked)
    for (uint8_t& m : cell) m = 0;
  // A cell is in at most one list per side; room for all of them up front
  // keeps the lists from growing during a search.
  for (auto& side : ThreatCells)
    for (TStoneList& list : side) list.reserve(CellCount);
  CellList.reserve(CellCount);
}

TBoard::~TBoard() {
  std::free(VerifyRoots[0]);
  std::free(TssRoots);
}

void TBoard::SortByWeight(TStoneList& list) const {
  std::sort(list.begin(), list.end(), [this](const TStone* a, const TStone* b) {
    const int wa = CellWeight(*a), wb = CellWeight(*b);
    return wa != wb ? wa > wb : a->Index() < b->Index();
  });
}

void TBoard::NewGame() {
  // 1. Turn driver state.
  ReportedScore = 0;
  FirstTurn = 1;
  // 2.-3. Counters and stored winning moves.
  StoneCount = 0;
  Eval = 0;
  ForcedWinMoves.clear();
  ProofStore.Clear();
  // 4. Hash and the table of proven wins.
  PositionHash = 0;
  if (HashTable) HashTable->Reset();
  // 5.-6. Line words and threat lists.
  for (auto& dir : LineBits)
    for (auto& line : dir) line[0] = line[1] = 0;
  // The two-bit lines of the empty board hold only the positions beyond the edge.
  for (int d = 0; d < 4; ++d)
    for (int line = 0; line < LineCount[d]; ++line) LineCells[d][line] = TwoBitLine(EdgeMaskOf(d, line), 0, 0);
  for (auto& side : ThreatCells)
    for (TStoneList& list : side) list.clear();
  // 7. Every cell judged again against the empty board; so every cell is
  // fresh and no make is left to undo.
  Undo.Trusted = true;
  Undo.Clear();
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      TStone& c = Cells[x][y];
      c.Owner = this;
      c.Side = 0;
      c.Stale = 0;
      c.ClearPatterns();
      c.X = uint8_t(x);
      c.Y = uint8_t(y);
      RecodeCell(x, y);
    }
}

void TBoard::PlaceStone(int side, int x, int y) {
  if (StoneCount == 0) {
    FirstStoneX = x;
    FirstStoneY = y;
  }
  Make(side, x, y);
}

void TBoard::BuildCellList() {
  CellList.clear();
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) CellList.push_back(&Cells[x][y]);
}

void BoardStartup() {
  Board = new TBoard();
  Board->BuildCellList();
  SeedRandom(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  // A stone placed before the manager's first START finds a sound board.
  Board->NewGame();
}
