// Makes the frozen set of solver positions, tests/golden/solve_set.txt.
//
// Games: the engine plays itself from each line of tools/openings_20.txt at
// a short time per move until one side makes five. Positions: walking back
// from the winning move, each position with the winner to move, as long as
// the independent AND/OR checker of tests/vct_checker.h finds a win by
// threes and fours there; and variants of those with one of the winner's
// stones taken away (the removal leaves a longer win, or none). Each
// position is written with the smallest number of checker moves it needs,
// or "none" when the checker decides that there is no win within the bound.
//
//   kavrin-solve-golden-generator OPENINGS OUT [ms per move]
//
// The engine's detail lines go to the standard output; the set to OUT.

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "decision/time_budget.h"
#include "solver.h"
#include "tests/vct_checker.h"

namespace {

struct TMove {
  int X, Y;
};

// Checker moves beyond which a position is not kept: wins of up to 15 plies.
constexpr int MaxCheckerMoves = 7;
constexpr int64_t CheckerNodes = 400000;

// The position of moves[0..count) on the Board, the colour to move next as
// side 1.
void Place(const std::vector<TMove>& moves, size_t count) {
  Board->NewGame();
  const int mover = count % 2;  // colour index of the side to move: 0 black
  for (size_t i = 0; i < count; ++i) Board->PlaceStone(int(i % 2) == mover ? 1 : 2, moves[i].X, moves[i].Y);
}

// Smallest checker bound at which side 1 wins, -1 when it has none within
// MaxCheckerMoves, -2 when the checker could not decide.
int CheckerMoves() {
  for (int d = 0; d <= MaxCheckerMoves; ++d) {
    TVctChecker checker(*Board);
    const TVctChecker::TVerdict v = checker.Check(1, d, CheckerNodes);
    if (v == TVctChecker::Win) return d;
    if (v == TVctChecker::Unknown) return -2;
  }
  return -1;
}

std::string Line(int d) {
  std::ostringstream out;
  out << (d >= 0 ? "win " + std::to_string(d) : std::string("none"));
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y)
      if (Board->Cells[x][y].Side) out << " " << x << "," << y << "," << int(Board->Cells[x][y].Side);
  return out.str();
}

bool FiveOnBoard() {
  static const int Steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      const int s = Board->Cells[x][y].Side;
      if (!s) continue;
      for (const auto& d : Steps) {
        int run = 1;
        while (run < 5 && OnBoard(x + run * d[0], y + run * d[1]) && Board->Cells[x + run * d[0]][y + run * d[1]].Side == s)
          ++run;
        if (run >= 5) return true;
      }
    }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: kavrin-solve-golden-generator OPENINGS OUT [ms per move]\n";
    return 2;
  }
  const int msPerMove = argc > 3 ? std::atoi(argv[3]) : 40;
  kavrin::solve::SolverStartup();
  std::ifstream openings(argv[1]);
  std::ofstream out(argv[2]);
  out << "# Positions with the side to move as who 1: \"win D\" when the independent checker finds a win with\n"
         "# D checker moves (the final five and forced blocks not counted), \"none\" when it decides there is\n"
         "# none within " << MaxCheckerMoves << ". Made by solve_set_generator.cpp from engine self-play; do not edit.\n";
  std::mt19937 rng(2027);
  std::string text;
  int games = 0, kept = 0;
  while (std::getline(openings, text)) {
    if (text.empty() || text[0] == '#') continue;
    std::vector<TMove> moves;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
      int dx, dy;
      if (std::sscanf(word.c_str(), "%d,%d", &dx, &dy) == 2) moves.push_back({10 + dx, 10 + dy});
    }
    // Self-play to a five.
    timeout_turn = msPerMove;
    bool won = false;
    while (moves.size() < 120) {
      Place(moves, moves.size());
      int x, y;
      if (!Board->ChooseMove(x, y) || !OnBoard(x, y) || Board->Cells[x][y].Side) break;
      moves.push_back({x, y});
      Place(moves, moves.size());
      if (FiveOnBoard()) {
        won = true;
        break;
      }
    }
    ++games;
    std::cerr << "game " << games << ": " << moves.size() << " moves" << (won ? "" : ", no five") << "\n";
    if (!won) continue;
    // Back from the winning move, the winner to move at each step.
    std::vector<std::string> lines;
    for (size_t before = moves.size() - 1; before >= 2; before -= 2) {
      Place(moves, before);
      const int d = CheckerMoves();
      if (d == -2) break;
      if (d == -1) {
        lines.push_back(Line(-1));
        break;
      }
      if (d >= 1) lines.push_back(Line(d));
      // One of the winner's stones taken away: a longer win, or none.
      if (d >= 2) {
        std::vector<TMove> own;
        for (int x = 0; x < BoardSize; ++x)
          for (int y = 0; y < BoardSize; ++y)
            if (Board->Cells[x][y].Side == 1) own.push_back({x, y});
        std::shuffle(own.begin(), own.end(), rng);
        Place(moves, before);
        std::vector<std::array<int, 3>> stones;
        for (int x = 0; x < BoardSize; ++x)
          for (int y = 0; y < BoardSize; ++y)
            if (Board->Cells[x][y].Side) stones.push_back({x, y, Board->Cells[x][y].Side});
        for (size_t k = 0; k < own.size() && k < 3; ++k) {
          Board->NewGame();
          for (const auto& st : stones)
            if (st[0] != own[k].X || st[1] != own[k].Y) Board->PlaceStone(st[2], st[0], st[1]);
          const int e = CheckerMoves();
          if (e > d || e == -1) lines.push_back(Line(e));
        }
      }
      if (before < 4) break;
    }
    for (const std::string& l : lines) out << l << "\n";
    kept += int(lines.size());
    std::cerr << "game " << games << ": " << moves.size() << " moves, " << lines.size() << " positions (" << kept
              << " in all)\n";
  }
  return 0;
}
