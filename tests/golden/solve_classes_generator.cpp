// Searches seeded random positions for the three kinds of win the solver's
// stages must join up by hand, and prints what it finds in the format of
// tests/golden/solve_classes.txt (a comment line naming the class and how
// the position was found, then "CLASS KIND x,y,who ..." with who 1 the side
// to move). The file itself is a hand-picked few of these lines.
//
//   joined:       the engine's four-only search, recording nothing, wins by
//                 joining two four sequences and names no first move;
//   counterfour:  a win by fours in which a block of the defender's makes a
//                 four of its own, and the attacker's block of that four is
//                 itself a four;
//   block:        the other side has a four, the side to move must block its
//                 five cell, the block is no four, and the win goes on from it
//                 (the checker's win then starts with a threat the block made:
//                 the checker gives the defender a free move after a block
//                 that makes none).
//
// Every kept position is a win the independent AND/OR checker of
// tests/vct_checker.h confirms, and one the solver proves with a tree whose
// shape is read from stones counted in rows here, not from the solver's
// labels.
//
//   kavrin-solve-classes-generator SEED DRAWS [per class]
//
// The draws come from std::normal_distribution, whose numbers are the
// standard library's own: another library draws other positions.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "proof_tree.h"
#include "solver.h"
#include "tests/row_stones.h"
#include "tests/vct_checker.h"

using namespace kavrin::solve;

namespace {

constexpr int CheckerMoves = 7;
constexpr int64_t CheckerNodes = 400000;

// A defender move of the tree after which the defender has a five cell,
// answered by an attacker block that leaves the attacker a five cell.
bool HasCounterFourMetByFour(TRowStones& t, const TProofMove& m, int a) {
  const int d = 3 - a;
  t.S[m.X][m.Y] = uint8_t(m.Attacker ? a : d);
  bool found = false;
  if (!m.Attacker && int(t.FiveCells(d).size()) == 1 && m.Next.size() == 1) {
    const TProofMove& block = m.Next[0];
    t.S[block.X][block.Y] = uint8_t(a);
    found = int(t.FiveCells(a).size()) >= 1 && int(t.FiveCells(d).size()) == 0;
    t.S[block.X][block.Y] = 0;
  }
  for (size_t i = 0; i < m.Next.size() && !found; ++i) found = HasCounterFourMetByFour(t, m.Next[i], a);
  t.S[m.X][m.Y] = 0;
  return found;
}

int CheckerWin() {
  TVctChecker checker(*Board);
  for (int d = 0; d <= CheckerMoves; ++d) {
    const TVctChecker::TVerdict v = checker.Check(SideOwn, d, CheckerNodes);
    if (v == TVctChecker::Win) return d;
    if (v == TVctChecker::Unknown) return -2;
  }
  return -1;
}

TSolvePosition PositionOfBoard() {
  TSolvePosition p;
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y)
      if (Board->Cells[x][y].Side) p.Stones.push_back({x, y, Board->Cells[x][y].Side});
  return p;
}

std::string Stones(const TSolvePosition& p) {
  std::string out;
  for (const TPlacedStone& s : p.Stones)
    out += " " + std::to_string(s.X) + "," + std::to_string(s.Y) + "," + std::to_string(s.Side);
  return out;
}

const char* KindName(TWinKind k) {
  switch (k) {
    case TWinKind::Fours:
      return "fours";
    case TWinKind::Threes:
      return "threes";
    default:
      return "other";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: kavrin-solve-classes-generator SEED DRAWS [per class]\n";
    return 2;
  }
  const unsigned seed = unsigned(std::strtoul(argv[1], nullptr, 10));
  const int draws = std::atoi(argv[2]);
  const int perClass = argc > 3 ? std::atoi(argv[3]) : 6;
  SolverStartup();
  std::mt19937 rng(seed);
  int kept[3] = {0, 0, 0};
  for (int i = 0; i < draws && (kept[0] < perClass || kept[1] < perClass || kept[2] < perClass); ++i) {
    // A random game-like position: stones near the centre, sides in turn.
    Board->NewGame();
    const int count = 16 + int(rng() % 40);
    std::normal_distribution<double> coord(9.5, 3.5);
    for (int k = 0, side = SideOwn; k < count; ++k) {
      int x = -1, y = -1;
      for (int tries = 0; tries < 200 && x < 0; ++tries) {
        const int cx = int(coord(rng)), cy = int(coord(rng));
        if (TRowStones::On(cx, cy) && !Board->Cells[cx][cy].Side) x = cx, y = cy;
      }
      if (x < 0) break;
      Board->Make(side, x, y);
      side = 3 - side;
    }
    TRowStones rows = RowStonesOfBoard();
    if (rows.AnyFiveInARow() || int(rows.FiveCells(SideOwn).size()) > 0) continue;
    const int defenderFives = int(rows.FiveCells(SideOpponent).size());
    if (defenderFives >= 2) continue;
    const TSolvePosition position = PositionOfBoard();
    std::string cls, how;
    if (defenderFives == 1) {
      if (kept[2] >= perClass) continue;
      // The block of the other side's five cell must be no four.
      int bx = -1, by = -1;
      for (int x = 0; x < BoardSize && bx < 0; ++x)
        for (int y = 0; y < BoardSize && bx < 0; ++y)
          if (rows.FiveAt(x, y, SideOpponent)) bx = x, by = y;
      rows.S[bx][by] = SideOwn;
      const bool blockIsFour = int(rows.FiveCells(SideOwn).size()) > 0;
      rows.S[bx][by] = 0;
      if (blockIsFour) continue;
      cls = "block";
      how = "the other side's five cell blocked at " + std::to_string(bx) + "," + std::to_string(by) + ", no four";
    } else {
      int x = -1, y = -1, rootCount = 0, depth = 0;
      int32_t winNode = 0;
      CellMask found, replies;
      Board->TssPool.NodeCount = 0;
      if (!Board->FindFourWin(nullptr, SideOwn, x, y, found, replies, Board->TssPool, Board->TssRoots, rootCount, false,
                              winNode, depth))
        continue;
      cls = OnBoard(x, y) ? "counterfour" : "joined";
      how = OnBoard(x, y) ? "a win by fours whose tree holds a defender four met by a four"
                          : "the four-only search, recording nothing, joined two four sequences";
      if (kept[cls == "joined" ? 0 : 1] >= perClass) continue;
    }
    const int checker = CheckerWin();
    if (checker < 0) continue;
    const TSideSolution s = SolveSide(position, SideOwn, 3000);
    if (!s.Tree) continue;
    if (cls == "block") {
      if (s.Kind != TWinKind::Threes || !s.Tree) continue;
      // The block opens the tree.
      TRowStones t = RowStonesOfBoard();
      if (!t.FiveAt(s.Tree->X, s.Tree->Y, SideOpponent)) continue;
    }
    if (cls == "counterfour") {
      TRowStones t = RowStonesOfBoard();
      if (s.Kind != TWinKind::Fours || !HasCounterFourMetByFour(t, *s.Tree, SideOwn)) continue;
    }
    if (cls == "joined" && s.Kind != TWinKind::Fours) continue;
    ++kept[cls == "joined" ? 0 : cls == "counterfour" ? 1 : 2];
    std::cout << "# " << cls << ": seed " << seed << " draw " << i << ", " << how << "; checker moves " << checker
              << ", solver " << s.Text() << "\n"
              << cls << " " << KindName(s.Kind) << Stones(position) << "\n"
              << std::flush;
  }
  std::cerr << "joined " << kept[0] << ", counterfour " << kept[1] << ", block " << kept[2] << "\n";
  return 0;
}
