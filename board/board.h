#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/geometry.h"
#include "board/patterns.h"
#include "board/undo.h"
#include "lib/wrapping.h"
#include "search/node_pool.h"
#include "search/proof_store.h"
#include "tss/threat_pool.h"

// The board model: the one game position of the engine and everything derived
// from it cell by cell. The single TBoard, Board, owns every large buffer of
// the engine; its operations are its methods, implemented by the folder that
// owns each concept (board/, tss/, search/, decision/).

class TBoard;
struct TStone;
using TStoneList = std::vector<TStone*>;
using TRootList = std::vector<TTSSRoot*>;

// Side codes: 0 empty, 1 the engine's own stones, 2 the opponent's. The side
// index is the code minus 1 and indexes every per-side array.
constexpr int SideOwn = 1;
constexpr int SideOpponent = 2;

// One cell of the board. For an empty cell the pattern fields describe the
// current position; for a cell taken by a full Make they are zero (Keys
// empty); under a LightMake they stay frozen. Check Side before trusting them.
struct alignas(64) TStone {
  uint8_t Side;          // side code of the stone, 0 when empty
  uint8_t X, Y;
  uint8_t Stale;         // bit d: Code[d] and Keys(d, s) may differ from a judgement now (board/undo.h)
  uint8_t BestLevel[2];  // highest threat level among the four codes, by side index
  uint8_t BestDir[2];    // direction giving BestLevel (0 when BestLevel is 0)
  // Code[d][s]: pattern code [direction][side index]; Frame the frame start
  // of the same judgement, which places its key squares. The two sides of a
  // direction sit side by side, side index 0 first: the sweeps read and
  // write each pair as one 16-bit word.
  uint8_t Code[4][2];
  uint8_t Frame[4][2];
  int32_t Score[2];      // sum of PatternScore of the four codes, by side index
  TBoard* Owner;

  int Index() const { return X * BoardSize + Y; }
  // PackedSquares: the key squares of Code[d][s] (NoSquares for a code
  // without any).
  uint32_t Keys(int d, int s) const {
    return PackedKeys(uint8_t(Code[d][s] | Frame[d][s] << 5), d, uint32_t(X | Y << 5));
  }

  // Codes, frames, scores and best levels zero, so no key squares: the
  // pattern data of an occupied cell, and of a cell about to be judged from
  // scratch.
  void ClearPatterns() {
    for (int s = 0; s < 2; ++s) {
      BestLevel[s] = BestDir[s] = 0;
      Score[s] = 0;
      for (int d = 0; d < 4; ++d) Code[d][s] = Frame[d][s] = 0;
    }
  }
};
// Hot fields first; one cell is one cache line, and each direction's code
// pair is a whole aligned word.
static_assert(sizeof(TStone) == 64 && offsetof(TStone, Code) % 2 == 0 && offsetof(TStone, Frame) % 2 == 0);

constexpr double NoThreatDeadline = 1e300;
constexpr int MaxPly = 60;         // per-ply lists exist for plies 0..60
constexpr int ProofLevels = 201;   // list pairs of the threat prover

class TBoard {
 public:
  TBoard();
  ~TBoard();
  TBoard(const TBoard&) = delete;
  TBoard& operator=(const TBoard&) = delete;

  // ---- Buffers of the searches (created here, used by search/ and tss/) ----
  TAB_BUF NodePool;                     // alpha-beta nodes of the turn
  TTSS_BUF TssPool;                     // threat-space search nodes
  TTSS_BUF VerifyPool;                  // defender VCF searches inside proofs
  TTSSRoot* TssRoots;                   // 200,001 roots
  TTSSRoot* VerifyRoots[VerifyRootRows];  // 61 rows of 10,001 roots

  // ---- Position ----
  uint32_t LineBits[4][39][2];  // [direction][line index][side index]
  // The same lines two bits a position (0 empty, 1 a stone of side index 0,
  // 2 one of side index 1, 3 beyond the edge), position p at bits 2(p + 4):
  // the sweeps read a cell's window for both sides from it in one shift.
  uint64_t LineCells[4][39];
  int32_t FirstStoneX = 0, FirstStoneY = 0;
  int32_t Eval = 0;             // sum over empty cells of Score[0] - Score[1]
  TStone Cells[BoardSize][BoardSize];
  TStoneList ThreatCells[2][5];  // [side index][level], levels 1..4
  int32_t StoneCount = 0;        // searches' stones included
  uint64_t PositionHash = 0;     // XOR of ZobristKeys over the stones
  TUndoLog Undo;                 // what each make changed, for its unmake
  TStoneList CellList;           // all 400 cells; sorted in place by CellWeight

  // ---- Alpha-beta search lists ----
  TStoneList PlyCandidates[MaxPly + 1];
  TStoneList PlyExtras[MaxPly + 1];
  TStoneList PlyDefences[MaxPly + 1];
  TStoneList PlyScratch[MaxPly + 1];
  TStoneList WorkCells;
  int32_t MoverVcfRoots = 0;     // roots left by the mover's four-only search
  int32_t OpponentVcfRoots = 0;  // roots left by the opponent's four-only search
  uint8_t WeightMover = 0, WeightOpponent = 1;  // sides read by CellWeight
  // Per node of NodePool: the low half of PositionHash, with bit 0 set, when
  // its expansion cut its candidates to the width table; otherwise 0. Every
  // expansion writes its node's entry; the hash keeps an entry left by an
  // earlier tree from being taken for a node built without an expansion.
  uint32_t NodeTrimmed[TAB_BUF::Capacity + 1];
  uint32_t TrimMark() const { return uint32_t(PositionHash) | 1u; }

  // ---- Threat prover lists ----
  TStoneList ProofCells[ProofLevels];
  TStoneList ProofCellsSpare[ProofLevels];

  // ---- Threat-space search combination stage and stored wins ----
  TRootList PartnerCandidates;
  TRootList CellPartners[BoardSize][BoardSize];
  TStoneList CellPartnerStones[BoardSize][BoardSize];
  uint8_t CellMarked[BoardSize][BoardSize];
  int32_t WinLineNode = 0;
  TStoneList ForcedWinMoves;  // own moves of a forced win still to be played
  // The engine's proven positions with their winning moves, and whether a
  // proven win is being played out from them (decision/kept_proof.cpp).
  TProofStore ProofStore;
  // Deadline of the three-and-four search in progress (a ClockDays value)
  // and the pool size its current tree may grow to: once either is passed,
  // ExpandThreat grows no further nodes (ThreatTimeUp). Armed by
  // FindThreatWin for the length of its call only.
  double ThreatDeadline = NoThreatDeadline;
  int32_t ThreatNodeLimit = TTSS_BUF::Capacity;
  bool ThreatTimeUp = false;
  uint32_t ThreatExpansions = 0;

  // ---- Turn driver ----
  int32_t RootStoneCount = 0;
  // Raised by the search once a root move's value is taken in the current
  // iteration; an iteration cut by the clock before that has no score.
  bool RootScored = false;
  int32_t ReportedScore = 0;
  uint8_t FirstTurn = 1;

  // ======== board/: make, unmake, new game, incremental update ========
  void NewGame();
  void PlaceStone(int side, int x, int y);
  void Make(int side, int x, int y);
  void Unmake(int side, int x, int y);
  void LightMake(int side, int x, int y);
  void LightUnmake(int side, int x, int y);
  void RecodeCell(int x, int y);
  void UpdateLineCell(TStone& cell, int d, uint32_t edgeMask, uint32_t ws, uint32_t wt, int p, int s,
                      int32_t& acc);
  void UpdateLineCellLight(TStone& cell, int d, uint32_t edgeMask, uint32_t ws, uint32_t wt, int p, int s);
  // Recomputes codes, keys, scores, best levels, ThreatCells membership, Eval
  // and the hash from scratch; true when the incremental state agrees.
  bool VerifyIncremental() const;
  // The part of that check that also holds while light stones stand: line
  // words, stone count, hash, and every empty cell's codes, keys and best level.
  bool VerifyCodes() const;
  // Text of the first disagreement found by the last failed check.
  static const char* VerifyFailure();
  // Fills CellList with the 400 cells in cell-index order (start-up).
  void BuildCellList();

  // Wraps like the evaluation's sums: a cell of many five lines for both
  // sides passes the range of 32 bits.
  int CellWeight(const TStone& cell) const {
    return WrapAdd(WrapMul(4, cell.Score[WeightMover]), WrapMul(3, cell.Score[WeightOpponent]));
  }
  // Descending CellWeight; ties by cell index, so orders repeat run to run.
  void SortByWeight(TStoneList& list) const;

  // ======== tss/: threat-space search ========
  bool AddThreatNode(TTSS_BUF& pool, int x, int y, int sideIndex, int32_t parent, int32_t prevSibling,
                     int32_t& node);
  bool CopyNodeAbove(TTSS_BUF& pool, int32_t child, int32_t source, int32_t& node);
  void CollectLineStones(int32_t node, TStoneList& list, const TStoneList* fiveCells, const TTSS_BUF& pool);
  void PlayThreatChain(int side, int32_t node, const TTSS_BUF& pool);
  bool UndoThreatChain(int side, int32_t node, const TTSS_BUF& pool);
  void StoreWinLine();
  bool ExpandThreat(int32_t node, int level, int limit, int side, CellMask& attackCells, CellMask& replyCells,
                    TTSS_BUF& pool);
  // prevX = 255 stands for no previous cell.
  bool ExpandFour(int32_t node, TStoneList* lineList, int level, int extra, int prevX, int prevY,
                  TTSS_BUF& pool, CellMask& foundCells, CellMask& replyCells, CellMask& attackCells, int side,
                  int32_t& winNode, int& depth);
  bool JoinThreatRoots(int depth, int side, TTSS_BUF& pool, TTSSRoot* roots, int& total, int i, int jStart,
                       int jEnd);
  bool JoinFourRoots(TStoneList* lineList, int& depth, int side, TTSS_BUF& pool, TTSSRoot* roots, int& total,
                     int i, int jStart, int jEnd, int32_t& winNode, int& winRoot);
  bool FindFourWin(TStoneList* lineList, int side, int& x, int& y, CellMask& foundCells, CellMask& replyCells,
                   TTSS_BUF& pool, TTSSRoot* roots, int& rootCount, bool record, int32_t& winNode, int& depth);
  bool FindThreatWin(int& depth, int side, int& x, int& y, CellMask& attackMask, CellMask& replyMask,
                     bool& found, int passes, double budgetMs);
  bool ExpandRoot(TTSSRoot& root, int limit, int side);

  // ======== search/: prover, candidates, alpha-beta ========
  bool ProveThreat(int32_t node, int& limit, int32_t& winNode, int level, int attacker, TStoneList& cells,
                   bool nested, double deadline);
  int ExpandNode(int moverCode, int mover, int other, int otherCode, int ply, uint8_t& bestX, uint8_t& bestY,
                 TStoneList& candidates, int32_t& score, int& vcfSpread, int& vctSpread, int32_t node,
                 bool atHorizon);
  void CandidateBox(int& xMin, int& yMin, int& xMax, int& yMax) const;
  int32_t SearchNode(int ply, int depth, int32_t alpha, int32_t beta, int32_t node, uint8_t& bestX,
                     uint8_t& bestY, int parentVcfSpread, int parentVctSpread, int mover, int other,
                     int moverCode, int otherCode);
  int32_t StaticScore(int mover, int other, int vcfSpread, int vctSpread, int parentVcfSpread,
                      int parentVctSpread) const;
  // Cuts the candidate list to the main width of TimeClass and ply, then adds
  // cells from the top of CellList sorted by weight (stopping at an occupied one).
  // True when the list was longer than the main width and lost candidates.
  bool TrimToWidth(int ply, TStoneList& candidates);

  // ======== decision/: turn driver and fallback moves ========
  // The engine's move for this turn; false only when no cell is empty.
  bool ChooseMove(int& x, int& y);
  bool StaticBestCell(int& x, int& y) const;
  bool RandomFallbackMove(int& x, int& y) const;
  // The end-of-turn MESSAGE lines; lastScore is the value of the last search
  // call (-1,000,000,000 when none was made).
  void ReportTurn(int32_t lastScore);
};

extern TBoard* Board;

// Creates Board with everything it owns, builds CellList, seeds the random
// generator from the clock, and runs NewGame once so that a stone placed
// before the first START is sound.
void BoardStartup();
