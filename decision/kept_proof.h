#pragma once
#include <cstdint>

class TBoard;

// Proven wins kept from turn to turn. When the engine plays the first move of
// a three-and-four win (not a stored four-only line), the decided part of
// the search tree behind that move joins the positions the threat prover has
// proven for the engine (TBoard::ProofStore). On the following turns each
// reply the proof foresaw is answered from the store without a search.

// The answer from a kept proof, after the turn driver's own-five check: the
// stored winning move of the position (after a four of the opponent, the
// block), played only when it is a four or when the opponent's four-only
// search finds no win against it. False when no proof is kept, the reply
// left it (an unforeseen four included) or the stored move fails that
// check; a kept proof is then dropped and the turn is searched. Either way,
// positions with fewer stones than the board leave the store when it is
// well filled.
bool AnswerFromKeptProof(TBoard& board, int& x, int& y);

// The end of a searched turn: with a proven win (score, the value the
// report shows, at or above the proven-win mark) played at (x, y) and no
// four-only line stored for the next turns, the proof is kept; otherwise
// nothing is played out.
void KeepProvenWin(TBoard& board, int32_t score, int x, int y);

// A position set up by the manager: whatever is kept no longer applies.
void DropKeptProof(TBoard& board);
