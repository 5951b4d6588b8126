#pragma once
#include <string>
#include <vector>

class TBoard;

namespace kavrin::solve {

// A proven win as a tree of moves, the attacker to move at the top. An
// attacker move lists every defender reply the proof covered in Next (the
// block of a four, each defence point of a three, each four of the
// defender's that gains a tempo); a defender move lists the one attacker
// answer the proof found (none after the attacker's five).
struct TProofMove {
  int X = 0, Y = 0;
  bool Attacker = true;
  // A defender reply that is a four of its own, not a defence of the threat.
  bool CounterFour = false;
  // Attacker moves: what the move makes ("five", "four", "open three",
  // "four-three", ...), read from the pattern codes before it.
  std::string Threat;
  std::vector<TProofMove> Next;
};

// What a stone of the attacker (side code) on the empty cell (x, y) makes,
// from the engine's pattern codes of the cell: "five", "open four", "double
// four", "four-three", "four", "double three", "broken three", "open three",
// or "quiet" for none of them; "block" first when blocking is its purpose
// ("block, open three").
std::string ThreatName(const TBoard& board, int attacker, int x, int y, bool block);

// Attacker moves along the longest branch of the tree (the defender's best
// resistance), the final five included.
int ProofLength(const TProofMove& top);

// Tree moves below top, top included.
int ProofSize(const TProofMove& top);

}  // namespace kavrin::solve
