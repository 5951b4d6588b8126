// The order of the cells inside each ThreatCells list and the best direction
// of every cell, after real moves made and taken back in any order. The
// drivers of the threat searches create their roots in list order, so the
// order is part of the board's behaviour, not only which cells are listed.
//
// A model keeps its own lists and best levels by the rules of the board: the
// neighbours of a move are re-judged direction by direction (0, 1, 2, 3),
// first the cells behind the stone (nearest first), then the cells ahead,
// each for the mover's side before the other; a cell whose level rises goes
// to the end of its new list, one whose best direction falls takes the first
// highest of its four codes; a freed cell is judged again afterwards,
// direction by direction. The codes themselves are the board's (the recount
// test checks them); everything derived from them is the model's.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/board_fixture.h"

namespace {

struct TModel {
  uint8_t Code[BoardSize][BoardSize][4][2] = {};
  uint8_t Level[BoardSize][BoardSize][2] = {};
  uint8_t Dir[BoardSize][BoardSize][2] = {};
  std::vector<const TStone*> Lists[2][5];

  static const TStone* At(int x, int y) { return &Board->Cells[x][y]; }

  void Remove(int s, int level, int x, int y) {
    auto& list = Lists[s][level];
    list.erase(std::find(list.begin(), list.end(), At(x, y)));
  }

  // One code of one side changed, from old to the board's current code.
  void Adjust(int x, int y, int d, int s) {
    const int old = Code[x][y][d][s], now = Board->Cells[x][y].Code[d][s];
    Code[x][y][d][s] = uint8_t(now);
    if (PatternLevel[old] == PatternLevel[now]) return;
    const int cur = Level[x][y][s];
    if (now > old) {
      const int lv = PatternLevel[now];
      if (cur >= lv) return;
      if (cur >= 1) Remove(s, cur, x, y);
      Lists[s][lv].push_back(At(x, y));
      Level[x][y][s] = uint8_t(lv);
      Dir[x][y][s] = uint8_t(d);
      return;
    }
    if (Dir[x][y][s] != d) return;
    int best = 0;
    for (int e = 1; e < 4; ++e)
      if (Code[x][y][e][s] > Code[x][y][best][s]) best = e;
    Dir[x][y][s] = uint8_t(best);
    const int lv = PatternLevel[Code[x][y][best][s]];
    if (lv >= cur) return;
    Level[x][y][s] = uint8_t(lv);
    Remove(s, cur, x, y);
    if (lv >= 1) Lists[s][lv].push_back(At(x, y));
  }

  // The re-judging of the neighbours of (x, y) after its stone of side index s
  // came or went.
  void Sweep(int x, int y, int s) {
    static const int Step[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (int d = 0; d < 4; ++d)
      for (int way : {-1, 1})
        for (int i = 1; i <= 4; ++i) {
          const int cx = x + way * i * Step[d][0], cy = y + way * i * Step[d][1];
          if (cx < 0 || cx >= BoardSize || cy < 0 || cy >= BoardSize) break;
          if (Board->Cells[cx][cy].Side != 0) continue;
          Adjust(cx, cy, d, s);
          Adjust(cx, cy, d, 1 - s);
        }
  }

  void Make(int side, int x, int y) {
    Board->Make(side, x, y);
    for (int s = 0; s < 2; ++s) {
      if (Level[x][y][s] >= 1) Remove(s, Level[x][y][s], x, y);
      Level[x][y][s] = Dir[x][y][s] = 0;
      for (int d = 0; d < 4; ++d) Code[x][y][d][s] = 0;
    }
    Sweep(x, y, side - 1);
  }

  void Unmake(int side, int x, int y) {
    Board->Unmake(side, x, y);
    Sweep(x, y, side - 1);
    for (int d = 0; d < 4; ++d) {
      Adjust(x, y, d, 0);
      Adjust(x, y, d, 1);
    }
  }

  // Empty when the board agrees with the model, else the first difference.
  std::string Diff() const {
    for (int s = 0; s < 2; ++s)
      for (int lv = 1; lv <= 4; ++lv) {
        const TStoneList& b = Board->ThreatCells[s][lv];
        if (!std::equal(b.begin(), b.end(), Lists[s][lv].begin(), Lists[s][lv].end())) {
          std::string text = "ThreatCells[" + std::to_string(s) + "][" + std::to_string(lv) + "]: board";
          for (const TStone* c : b) text += " " + std::to_string(c->X) + "," + std::to_string(c->Y);
          text += ", expected";
          for (const TStone* c : Lists[s][lv]) text += " " + std::to_string(c->X) + "," + std::to_string(c->Y);
          return text;
        }
      }
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y) {
        const TStone& c = Board->Cells[x][y];
        if (c.Side != 0) continue;
        for (int s = 0; s < 2; ++s)
          if (c.BestLevel[s] != Level[x][y][s] || c.BestDir[s] != Dir[x][y][s])
            return "cell " + std::to_string(x) + "," + std::to_string(y) + " side " + std::to_string(s) +
                   ": BestLevel " + std::to_string(c.BestLevel[s]) + " BestDir " + std::to_string(c.BestDir[s]) +
                   ", expected " + std::to_string(Level[x][y][s]) + " and " + std::to_string(Dir[x][y][s]);
      }
    return "";
  }
};

// Random games on a crowded centre, with stones taken back out of order now
// and then, and every list and best direction compared after each step.
TEST(BoardThreatOrder, ListsKeepTheOrderInWhichCellsReachedTheirLevel) {
  EnsureEngineStartup();
  int steps = 0, removalsInside = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    Board->NewGame();
    auto model = std::make_unique<TModel>();
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y)
        for (int d = 0; d < 4; ++d)
          for (int s = 0; s < 2; ++s) model->Code[x][y][d][s] = Board->Cells[x][y].Code[d][s];
    std::mt19937 rng(seed);
    std::vector<TMove> stones;
    int side = SideOwn;
    for (int step = 0; step < 160; ++step) {
      const bool takeBack = !stones.empty() && rng() % 4 == 0;
      if (takeBack) {
        const size_t i = rng() % stones.size();
        const TMove m = stones[i];
        stones.erase(stones.begin() + long(i));
        if (i + 1 < stones.size()) ++removalsInside;
        model->Unmake(m.Side, m.X, m.Y);
      } else {
        int x, y;
        if (!RandomEmptyCell(rng, x, y, 2.5)) break;
        model->Make(side, x, y);
        stones.push_back({side, x, y});
        side = 3 - side;
      }
      ++steps;
      const std::string diff = model->Diff();
      ASSERT_EQ(diff, "") << "seed " << seed << " step " << step;
    }
  }
  EXPECT_GT(removalsInside, 50);
  EXPECT_GT(steps, 1500);
}

}  // namespace
