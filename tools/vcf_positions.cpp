// kavrin-vcf-positions: reads recorded games (one a line, stones as offsets
// from 10,10, black first, as kavrin-match --record writes them) and prints,
// for each game, the first position in which the side to move wins by
// continuous fours in a few moves, without an open three or a four already
// on the board. The output is an openings file: the runner then plays the
// side to move from each position.
//
//   kavrin-vcf-positions [--max-depth D] < games.txt > positions.txt

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "board/geometry.h"
#include "hash_table/hash_table.h"

namespace {

struct TCell {
  int X, Y;
};

// The position of the first `count` stones, seen from the side to move.
void SetUp(const std::vector<TCell>& stones, size_t count) {
  Board->NewGame();
  const int moverColour = count % 2;  // 0: black to move
  for (size_t i = 0; i < count; ++i)
    Board->PlaceStone(int(i % 2) == moverColour ? SideOwn : SideOpponent, stones[i].X, stones[i].Y);
}

// The length of the side to move's shortest four-only win, or -1.
int FourWinLength() {
  int x, y, rootCount = 0, depth = 0;
  int32_t winNode = 0;
  CellMask found, replies;
  Board->TssPool.NodeCount = 0;
  if (!Board->FindFourWin(nullptr, SideOwn, x, y, found, replies, Board->TssPool, Board->TssRoots, rootCount,
                          false, winNode, depth))
    return -1;
  return depth;
}

}  // namespace

int main(int argc, char** argv) {
  int maxDepth = 4;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--max-depth") == 0 && i + 1 < argc) {
      maxDepth = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: kavrin-vcf-positions [--max-depth D] < games > positions\n");
      return 2;
    }
  }
  ClockStartup();
  GeometryStartup();
  HashTableStartup();
  BoardStartup();

  std::string line;
  int games = 0, found = 0;
  std::set<std::string> written;  // games repeated move for move give one position
  std::printf("# positions where the side to move wins by continuous fours in at most %d more fours\n", maxDepth);
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line[0] == '#') continue;  // a record's settings and outcomes
    std::istringstream words(line);
    std::vector<TCell> stones;
    std::string word;
    int dx, dy;
    while (words >> word)
      if (std::sscanf(word.c_str(), "%d,%d", &dx, &dy) == 2) stones.push_back({10 + dx, 10 + dy});
    if (stones.empty()) continue;
    ++games;
    for (size_t count = 6; count < stones.size(); ++count) {
      SetUp(stones, count);
      const bool threatsOnBoard = !Board->ThreatCells[0][4].empty() || !Board->ThreatCells[0][3].empty() ||
                                  !Board->ThreatCells[1][4].empty() || !Board->ThreatCells[1][3].empty();
      if (threatsOnBoard) continue;
      const int length = FourWinLength();
      if (length < 0 || length > maxDepth) continue;
      std::string position;
      for (size_t i = 0; i < count; ++i)
        position += (i ? " " : "") + std::to_string(stones[i].X - 10) + "," + std::to_string(stones[i].Y - 10);
      if (written.insert(position).second) {
        std::printf("%s\n", position.c_str());
        ++found;
      }
      break;
    }
  }
  std::fprintf(stderr, "%d games read, %d positions written\n", games, found);
  return 0;
}
