#pragma once
#include <cstdint>

#include "proof_tree.h"

class TBoard;

namespace kavrin::solve {

// The walk of a three-and-four tree from node of the board's TssPool, the
// attacker (side code) to move, without asking the prover first: the walk's
// own checks decide. The solver walks only nodes the prover confirmed; tests
// hand it others. True with the tree of every covered defence.
bool WalkThreatNode(TBoard& board, int attacker, int32_t node, TProofMove& top);

}  // namespace kavrin::solve
