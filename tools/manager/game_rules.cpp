/*
 * Keeps a game as a grid of cells plus lists of set-up stones and moves, and parses and judges
 * what is played on it. Place and Play write the grid and a list together, without checking the
 * cell, so Free has to be asked first. A brain's answer passes ParseMove for its form, then Free
 * for range and occupancy. ReadOpenings and MakesFive work only on their arguments.
 */
#include "game_rules.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kavrin::manager {

// The bounds are tested before Cells is read, so unchecked numbers from ParseMove can be passed
// in.
bool TGamePosition::Free(int x, int y) const {
  return x >= 0 && y >= 0 && x < MatchBoardSize && y < MatchBoardSize && Cells[x][y] == 0;
}

void TGamePosition::Place(int x, int y, int colour) {
  Cells[x][y] = colour;
  Setup.push_back({x, y, colour});
}

void TGamePosition::Play(int x, int y) {
  Cells[x][y] = ColourToMove();
  Moves.push_back({x, y});
}

// Takes back moves only; set-up stones stay, and with no moves nothing happens.
void TGamePosition::Undo() {
  if (Moves.empty()) return;
  Cells[Moves.back().X][Moves.back().Y] = 0;
  Moves.pop_back();
}

void TGamePosition::Clear() { *this = TGamePosition(); }

std::vector<TGameStone> TGamePosition::Stones() const {
  std::vector<TGameStone> stones = Setup;
  // Moves carry no colour: even indexes belong to FirstToMove, odd ones to the other, 3 - 1 = 2 or
  // 3 - 2 = 1.
  for (size_t i = 0; i < Moves.size(); ++i)
    stones.push_back({Moves[i].X, Moves[i].Y, i % 2 == 0 ? FirstToMove : 3 - FirstToMove});
  return stones;
}

bool ReadOpenings(const std::string& path, std::vector<TOpening>& openings, std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  // Skipped lines are counted too, so the number in an error matches the file.
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream words(line);
    std::string word;
    TOpening opening;
    bool taken[MatchBoardSize][MatchBoardSize] = {};
    while (words >> word) {
      int dx, dy;
      char comma;
      std::istringstream stone(word);
      if (!(stone >> dx >> comma >> dy) || comma != ',') {
        error = path + ":" + std::to_string(number) + ": bad stone '" + word + "'";
        return false;
      }
      // Stones are offsets from cell 10,10: "-3,2" becomes 7,12.
      const int x = 10 + dx, y = 10 + dy;
      if (x < 0 || y < 0 || x >= MatchBoardSize || y >= MatchBoardSize || taken[x][y]) {
        error = path + ":" + std::to_string(number) + ": stone off the board or twice: " + word;
        return false;
      }
      taken[x][y] = true;
      opening.push_back({x, y});
    }
    if (!opening.empty()) openings.push_back(opening);
  }
  if (openings.empty()) {
    error = path + ": no openings";
    return false;
  }
  return true;
}

bool ParseMove(const std::string& line, int& x, int& y) {
  const char* p = line.c_str();
  char* end;
  while (*p == ' ') ++p;
  // Requiring a digit rejects signs and empty numbers, which strtol would accept.
  if (*p < '0' || *p > '9') return false;
  x = int(std::strtol(p, &end, 10));
  p = end;
  while (*p == ' ') ++p;
  if (*p++ != ',') return false;
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return false;
  y = int(std::strtol(p, &end, 10));
  p = end;
  while (*p == ' ') ++p;
  return *p == '\0';
}

bool MakesFive(const int cells[MatchBoardSize][MatchBoardSize], int x, int y, std::vector<TMatchMove>* row) {
  static const int Steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  const int colour = cells[x][y];
  int longest = 0;
  for (const auto& s : Steps) {
    // The run through x,y reaches back to `from` steps and forward to `to`.
    int reach[2] = {0, 0};
    for (int sign = -1; sign <= 1; sign += 2)
      for (int k = 1;; ++k) {
        const int cx = x + sign * k * s[0], cy = y + sign * k * s[1];
        if (cx < 0 || cy < 0 || cx >= MatchBoardSize || cy >= MatchBoardSize || cells[cx][cy] != colour) break;
        reach[sign > 0] = k;
      }
    const int run = 1 + reach[0] + reach[1];
    // Six or more also count; on equal lengths the earlier direction's row is kept.
    if (run < 5 || run <= longest) continue;
    longest = run;
    if (!row) return true;
    row->clear();
    for (int k = -reach[0]; k <= reach[1]; ++k) row->push_back({x + k * s[0], y + k * s[1]});
  }
  return longest >= 5;
}

}  // namespace kavrin::manager
