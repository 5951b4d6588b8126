#pragma once
// An independent referee for three-and-four wins, used by the soundness tests
// and the benchmark. It copies the stones of the board into a plain array and
// decides by exhaustive AND/OR search whether the attacker wins against every
// defence. It shares nothing with the engine but the stones: fives, fours and
// threes are recognised here by counting stones in a row.
//
// The game it searches:
//   - The attacker may play a four (a move after which it has a five cell) or
//     a move after which it threatens to win next move: some cell would give it
//     two or more five cells (an open four or a double four). That covers every
//     open three. A forced block of a defender five cell is the one other
//     attacker move, and it costs no move of the budget.
//   - Against a four the defender blocks the five cell. Against any other
//     threat it may play every cell after which no such winning cell is left,
//     and every move that makes a four of its own. Any other defender move
//     loses at once to the winning cell, so leaving it out loses nothing.
//   - The attacker wins when it has a five cell on its turn, or when the
//     defender, to move, faces two or more five cells and has none of its own.
// "moves" bounds the attacker's moves that are not fives or forced blocks: a
// win of length L in the prover's counting (attacker moves at levels 0..L)
// needs L + 1 of them.

#include <cstdint>
#include <unordered_map>

#include "board/board.h"

class TVctChecker {
 public:
  enum TVerdict { Win, NoWin, Unknown };

  explicit TVctChecker(const TBoard& board) {
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (int s = 0; s < 3; ++s)
      for (int x = 0; x < BoardSize; ++x)
        for (int y = 0; y < BoardSize; ++y) Keys[s][x][y] = SplitMix(seed);
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y) {
        S[x][y] = 0;
        if (board.Cells[x][y].Side) Put(x, y, board.Cells[x][y].Side);
      }
  }

  // Does the attacker (side code) win within the given number of moves?
  // Unknown when the search needed more than nodeBudget nodes.
  TVerdict Check(int attacker, int moves, int64_t nodeBudget) {
    Att = attacker;
    Def = 3 - attacker;
    Budget = nodeBudget;
    Nodes = 0;
    Aborted = false;
    Table.clear();
    // Shallow bounds first: most wins are short and found cheaply.
    for (int d = 0; d <= moves; ++d) {
      bool win = AttackerNode(d);
      if (Aborted) return Unknown;
      if (win) return Win;
    }
    return NoWin;
  }

  int64_t Nodes = 0;

 private:
  static uint64_t SplitMix(uint64_t& s) {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  static bool On(int x, int y) { return x >= 0 && x < BoardSize && y >= 0 && y < BoardSize; }
  static constexpr int DX[4] = {1, 0, 1, 1};
  static constexpr int DY[4] = {0, 1, 1, -1};

  void Put(int x, int y, int s) {
    S[x][y] = uint8_t(s);
    Hash ^= Keys[s][x][y];
  }
  void Take(int x, int y) {
    Hash ^= Keys[S[x][y]][x][y];
    S[x][y] = 0;
  }

  // Length of the run of side s through (x, y) along dir, counting (x, y)
  // itself as s whatever it holds.
  int RunThrough(int x, int y, int dir, int s) const {
    int n = 1;
    for (int k = 1; On(x + k * DX[dir], y + k * DY[dir]) && S[x + k * DX[dir]][y + k * DY[dir]] == s; ++k) ++n;
    for (int k = 1; On(x - k * DX[dir], y - k * DY[dir]) && S[x - k * DX[dir]][y - k * DY[dir]] == s; ++k) ++n;
    return n;
  }
  bool IsFiveCell(int x, int y, int s) const {
    if (S[x][y]) return false;
    for (int d = 0; d < 4; ++d)
      if (RunThrough(x, y, d, s) >= 5) return true;
    return false;
  }
  // Stones of side s within four cells of (x, y) along dir.
  int StonesNear(int x, int y, int dir, int s) const {
    int n = 0;
    for (int k = -4; k <= 4; ++k) {
      int nx = x + k * DX[dir], ny = y + k * DY[dir];
      if (k && On(nx, ny) && S[nx][ny] == s) ++n;
    }
    return n;
  }
  bool MayMatter(int x, int y, int s, int need) const {
    for (int d = 0; d < 4; ++d)
      if (StonesNear(x, y, d, s) >= need) return true;
    return false;
  }
  // Five cells of side s on the lines through the stone just put on (x, y),
  // when s had no five cell before: every new one lies within four cells of
  // it on one of its lines. Counts up to cap.
  int FiveCellsAround(int x, int y, int s, int cap) const {
    int n = 0;
    for (int d = 0; d < 4; ++d)
      for (int k = -4; k <= 4; ++k) {
        int ex = x + k * DX[d], ey = y + k * DY[d];
        if (!k || !On(ex, ey) || S[ex][ey]) continue;
        if (RunThrough(ex, ey, d, s) >= 5 && ++n >= cap) return n;
      }
    return n;
  }
  // Every five cell of side s on the board, up to cap; the first ones in out.
  int AllFiveCells(int s, int cap, int out[][2]) const {
    int n = 0;
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y)
        if (!S[x][y] && MayMatter(x, y, s, 4) && IsFiveCell(x, y, s)) {
          out[n][0] = x;
          out[n][1] = y;
          if (++n >= cap) return n;
        }
    return n;
  }
  // Would a stone of s on the empty cell (x, y) give s two five cells?
  // Valid when s has no five cell now.
  bool IsWinningCell(int x, int y, int s) {
    if (S[x][y] || !MayMatter(x, y, s, 3)) return false;
    Put(x, y, s);
    bool win = FiveCellsAround(x, y, s, 2) >= 2;
    Take(x, y);
    return win;
  }
  int WinningCells(int s, int cap, int out[][2]) {
    int n = 0;
    for (int x = 0; x < BoardSize && n < cap; ++x)
      for (int y = 0; y < BoardSize && n < cap; ++y)
        if (IsWinningCell(x, y, s)) {
          out[n][0] = x;
          out[n][1] = y;
          ++n;
        }
    return n;
  }

  bool Count() {
    if (++Nodes > Budget) Aborted = true;
    return !Aborted;
  }

  // Remembered verdicts: a win with d moves holds for more; a failure with d
  // holds for fewer.
  struct TEntry {
    int8_t MinWin = 127, MaxFail = -1;
  };
  bool Probe(uint64_t key, int d, bool& result) const {
    auto it = Table.find(key);
    if (it == Table.end()) return false;
    if (d >= it->second.MinWin) return result = true, true;
    if (d <= it->second.MaxFail) return result = false, true;
    return false;
  }
  bool Record(uint64_t key, int d, bool win) {
    if (Aborted) return win;
    TEntry& e = Table[key];
    if (win && d < e.MinWin) e.MinWin = int8_t(d);
    if (!win && d > e.MaxFail) e.MaxFail = int8_t(d);
    return win;
  }

  bool AttackerNode(int d) {
    if (!Count()) return false;
    int cells[400][2];
    // 1. A five now.
    if (AllFiveCells(Att, 1, cells)) return true;
    // 2. A defender four must be blocked; two cannot.
    int nd = AllFiveCells(Def, 2, cells);
    if (nd >= 2) return false;
    if (nd == 1) {
      int bx = cells[0][0], by = cells[0][1];
      Put(bx, by, Att);
      bool win = DefenderNode(d);
      Take(bx, by);
      return win;
    }
    if (d == 0) return false;
    const uint64_t key = Hash ^ 0x51ull;
    bool known;
    if (Probe(key, d, known)) return known;
    // 3. A winning cell now wins.
    if (WinningCells(Att, 1, cells)) return Record(key, d, true);
    // 4. Fours first, then the other threats.
    int list[400][2];
    int fours = 0, n = 0;
    int threats[400][2];
    int nthreats = 0;
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y) {
        if (S[x][y] || !MayMatter(x, y, Att, 2)) continue;
        Put(x, y, Att);
        if (FiveCellsAround(x, y, Att, 1)) {
          list[fours][0] = x, list[fours][1] = y, ++fours;
        } else {
          bool threat = false;
          for (int dd = 0; dd < 4 && !threat; ++dd)
            for (int k = -4; k <= 4 && !threat; ++k) {
              int gx = x + k * DX[dd], gy = y + k * DY[dd];
              if (k && On(gx, gy) && IsWinningCell(gx, gy, Att)) threat = true;
            }
          if (threat) threats[nthreats][0] = x, threats[nthreats][1] = y, ++nthreats;
        }
        Take(x, y);
      }
    n = fours;
    for (int i = 0; i < nthreats; ++i) list[n][0] = threats[i][0], list[n][1] = threats[i][1], ++n;
    for (int i = 0; i < n; ++i) {
      Put(list[i][0], list[i][1], Att);
      bool win = DefenderNode(d - 1);
      Take(list[i][0], list[i][1]);
      if (Aborted) return false;
      if (win) return Record(key, d, true);
    }
    return Record(key, d, false);
  }

  bool DefenderNode(int d) {
    if (!Count()) return false;
    int cells[4][2];
    // 1. The defender completes five.
    if (AllFiveCells(Def, 1, cells)) return false;
    // 2. Attacker fours: two cannot be blocked, one must be.
    int na = AllFiveCells(Att, 2, cells);
    if (na >= 2) return true;
    if (na == 1) {
      int bx = cells[0][0], by = cells[0][1];
      Put(bx, by, Def);
      bool win = AttackerNode(d);
      Take(bx, by);
      return win;
    }
    // 3. Otherwise the attacker needs at least one more move to win.
    if (d == 0) return false;
    const uint64_t key = Hash ^ 0xD2ull;
    bool known;
    if (Probe(key, d, known)) return known;
    int w[400][2];
    int nw = WinningCells(Att, 400, w);
    if (nw == 0) return Record(key, d, false);  // no threat: the defender is free
    // 4. The defender's tries: cells that leave no winning cell, and fours.
    int tries[400][2];
    int nt = 0;
    bool listed[BoardSize][BoardSize] = {};
    auto addTry = [&](int x, int y) {
      if (!listed[x][y]) listed[x][y] = true, tries[nt][0] = x, tries[nt][1] = y, ++nt;
    };
    for (int dd = 0; dd < 4; ++dd)
      for (int k = -4; k <= 4; ++k) {
        int cx = w[0][0] + k * DX[dd], cy = w[0][1] + k * DY[dd];
        if (!On(cx, cy) || S[cx][cy] || (k == 0 && dd > 0)) continue;
        Put(cx, cy, Def);
        bool stops = true;
        for (int i = 0; i < nw && stops; ++i)
          if (IsWinningCell(w[i][0], w[i][1], Att)) stops = false;
        Take(cx, cy);
        if (stops) addTry(cx, cy);
      }
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y) {
        if (S[x][y] || !MayMatter(x, y, Def, 3)) continue;
        Put(x, y, Def);
        bool four = FiveCellsAround(x, y, Def, 1) >= 1;
        Take(x, y);
        if (four) addTry(x, y);
      }
    for (int i = 0; i < nt; ++i) {
      Put(tries[i][0], tries[i][1], Def);
      bool win = AttackerNode(d);
      Take(tries[i][0], tries[i][1]);
      if (Aborted) return false;
      if (!win) return Record(key, d, false);
    }
    return Record(key, d, true);
  }

  uint8_t S[BoardSize][BoardSize];
  uint64_t Keys[3][BoardSize][BoardSize];
  uint64_t Hash = 0;
  int Att = 1, Def = 2;
  int64_t Budget = 0;
  bool Aborted = false;
  std::unordered_map<uint64_t, TEntry> Table;
};
