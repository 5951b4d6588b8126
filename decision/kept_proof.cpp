// Playing out a proven win across turns: the answers kept from the turn that
// proved it, and the walk that adds the decided part of the search tree.

#include "decision/kept_proof.h"

#include "board/board.h"
#include "decision/report.h"
#include "hash_table/hash_table.h"
#include "lib/proven.h"

namespace {

void KeepTree(TBoard& board, int32_t node, uint64_t hash, int stones, int ply);

// Child `win` of an own node, the winning move of the engine at (hash,
// stones): keeps it, then every reply the search met after it whose position
// it proved won as well. A decided opponent node has had every reply it
// tried refuted, so the walk covers what the search covered.
void KeepWin(TBoard& board, int32_t win, uint64_t hash, int stones, int ply) {
  const TAB_Node* nodes = board.NodePool.Nodes;
  const int x = NodeX(nodes[win]), y = NodeY(nodes[win]);
  board.ProofStore.Add(stones, hash, x, y);
  const uint64_t after = hash ^ ZobristKeys[SideOwn - 1][x][y];
  for (int32_t r = nodes[win].FirstChild; r != 0; r = nodes[r].NextSibling)
    if (IsProvenWin(nodes[r].NodeScore))
      KeepTree(board, r, after ^ ZobristKeys[SideOpponent - 1][NodeX(nodes[r])][NodeY(nodes[r])], stones + 2, ply + 2);
}

// Own node `node` of the tree, a proven win of the engine: its winning child
// and what the search proved below it.
void KeepTree(TBoard& board, int32_t node, uint64_t hash, int stones, int ply) {
  const TAB_Node* nodes = board.NodePool.Nodes;
  if (ply > MaxPly) return;
  for (int32_t c = nodes[node].FirstChild; c != 0; c = nodes[c].NextSibling)
    if (IsProvenLoss(nodes[c].NodeScore)) {
      KeepWin(board, c, hash, stones, ply);
      return;
    }
  // No winning child: decided by a threat search or the table, whose proof
  // the prover's entries hold.
}

// Whether the engine's stone on (x, y) leaves it without a five cell while
// the opponent can still make an open four.
bool LeavesOpenFour(TBoard& board, int x, int y) {
  board.Make(SideOwn, x, y);
  const bool open = board.ThreatCells[SideOwn - 1][4].empty() && !board.ThreatCells[SideOpponent - 1][3].empty();
  board.Unmake(SideOwn, x, y);
  return open;
}

}  // namespace

bool AnswerFromKeptProof(TBoard& board, int& x, int& y) {
  TProofStore& store = board.ProofStore;
  if (store.Kept) {
    // 1. The opponent's four: the block is the only move; the proof goes on
    //    after it (it met the defender's fours by their forced blocks).
    const TStoneList& fives = board.ThreatCells[SideOpponent - 1][4];
    if (fives.size() == 1) {
      x = fives[0]->X;
      y = fives[0]->Y;
      ++store.Answered;
      return true;
    }
    // 2. A reply the proof foresaw: its winning move, unless that move would
    //    leave the opponent an open four while the engine has no five to
    //    take: such an entry is wrong, and the search decides instead.
    int kx, ky;
    if (fives.empty() && store.Find(board.StoneCount, board.PositionHash, kx, ky) && board.Cells[kx][ky].Side == 0 &&
        !LeavesOpenFour(board, kx, ky)) {
      x = kx;
      y = ky;
      ++store.Answered;
      return true;
    }
    // 3. A reply it did not foresee: the proof is dropped and the turn searched.
    ++store.Unforeseen;
    store.Clear();
  }
  // 4. Positions with fewer stones cannot come again.
  if (store.Count > TProofStore::Capacity / 4) store.Prune(board.StoneCount);
  return false;
}

void KeepProvenWin(TBoard& board, int32_t score, int x, int y) {
  TProofStore& store = board.ProofStore;
  store.Kept = false;
  if (!IsProvenWin(score)) return;
  if (!board.ForcedWinMoves.empty()) return;  // the four-only line plays it out
  if (!OnBoard(x, y)) return;

  // The root's move is the one played; its decided subtree joins the store.
  const TAB_Node* nodes = board.NodePool.Nodes;
  for (int32_t c = nodes[0].FirstChild; c != 0; c = nodes[c].NextSibling)
    if (NodeX(nodes[c]) == x && NodeY(nodes[c]) == y) {
      if (IsProvenLoss(nodes[c].NodeScore)) KeepWin(board, c, board.PositionHash, board.StoneCount, 0);
      break;
    }
  // A root decided by its own three-and-four search has no children; the
  // prover's entries describe the win then. Either way the store must know
  // the position just played from, or there is no proof to play out.
  int kx, ky;
  store.Kept = store.Find(board.StoneCount, board.PositionHash, kx, ky);
}

void DropKeptProof(TBoard& board) { board.ProofStore.Clear(); }
