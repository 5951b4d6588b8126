#pragma once
#include <cstdint>
#include <cstdlib>

#include "board/geometry.h"

// Records of the threat-space search: the cell mask, the threat node, the
// node pool and the root object. Data only; the operations live in tss/.

// A set of cells: bit y of Rows[x] stands for (x, y).
struct CellMask {
  uint32_t Rows[BoardSize];

  void Clear() {
    for (uint32_t& r : Rows) r = 0;
  }
  void Set(int x, int y) { Rows[x] |= 1u << y; }
  bool Test(int x, int y) const { return (Rows[x] >> y) & 1u; }
  void OrWith(const CellMask& other) {
    for (int i = 0; i < BoardSize; ++i) Rows[i] |= other.Rows[i];
  }
  bool Intersects(const CellMask& other) const {
    for (int i = 0; i < BoardSize; ++i)
      if (Rows[i] & other.Rows[i]) return true;
    return false;
  }
};
static_assert(sizeof(CellMask) == 80);

// Threat node flags.
constexpr uint8_t WinPath = 1;  // on a sequence found to reach a five or open four
constexpr uint8_t Joined = 4;   // interior copy inside a joined chain
constexpr uint8_t Refuted = 8;  // the prover refuted this threat

// ThreatNode layout (20 bytes, 2-byte packing):
//   Move        u16  bits 0..4 x, 5..9 y, 10..11 Dir of the attacker's threat
//   Replies     u32  PackedSquares: up to three defender replies
//   Parent      i32  node above; 0 for a first-level node
//   NextSibling i32  next child of the same parent; 0 ends the chain
//   FirstChild  i32  first child; 0 for none
//   Flags       u8   WinPath | Joined | Refuted
#pragma pack(push, 2)
struct ThreatNode {
  uint16_t Move;
  uint32_t Replies;
  int32_t Parent;
  int32_t NextSibling;
  int32_t FirstChild;
  uint8_t Flags;
};
#pragma pack(pop)
static_assert(sizeof(ThreatNode) == 20, "packed threat node");

constexpr int ThreatX(const ThreatNode& n) { return n.Move & 31; }
constexpr int ThreatY(const ThreatNode& n) { return (n.Move >> 5) & 31; }
constexpr int ThreatDir(const ThreatNode& n) { return (n.Move >> 10) & 3; }
// A node without a first reply is a five: a terminal node.
constexpr bool ThreatHasReply(const ThreatNode& n) { return (n.Replies & 31) < 20; }

class TTSS_BUF {
 public:
  static constexpr int32_t Capacity = 500000;  // nodes in use; node 0 is a sentinel

  TTSS_BUF() : Nodes(static_cast<ThreatNode*>(std::calloc(Capacity + 1, sizeof(ThreatNode)))) {
    if (!Nodes) std::abort();
  }
  TTSS_BUF(const TTSS_BUF&) = delete;
  TTSS_BUF& operator=(const TTSS_BUF&) = delete;

  ThreatNode* const Nodes;
  int32_t NodeCount = 0;
};

// A root of a threat-space search: one tree the search starts from.
// Roots live in large zero-filled tables (about 810,000 of them), so that
// pages a search never reaches are never made resident. The all-zero root is
// a valid empty root; a driver writes Index together with Node when it takes
// a root into use, since only roots in use are ever read.
// Components holds the Index values of the roots this root joins. Joins are
// at most two passes deep, so a root has at most 1 + 3 + 3 = 7 components.
struct TTSSRoot {
  static constexpr int MaxComponents = 8;

  int32_t Node;
  int32_t Index;
  int32_t ComponentCount;
  int32_t Components[MaxComponents];
  CellMask AttackCells;
  CellMask ReplyCells;

  void ResetComponents() { ComponentCount = 0; }
  void AddComponent(int32_t rootIndex) {
    if (ComponentCount < MaxComponents) Components[ComponentCount++] = rootIndex;
  }
  bool SharesComponent(const TTSSRoot& other) const {
    for (int i = 0; i < ComponentCount; ++i)
      for (int j = 0; j < other.ComponentCount; ++j)
        if (Components[i] == other.Components[j]) return true;
    return false;
  }
};

constexpr int32_t TssRootCount = 200001;
constexpr int32_t VerifyRootRows = 61;
constexpr int32_t VerifyRootCount = 10001;
