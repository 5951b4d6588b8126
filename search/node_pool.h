#pragma once
#include <cstdint>
#include <cstdlib>

// The search tree of one turn: index-linked nodes in one pool allocated once.
// Index 0 is the root and also means "no node" in the link fields.

// MoveBits layout:
//   bits  0..4   x of the move from the parent
//   bits  5..9   y of the move
//   bits 10..12  NodeStatus (0 before expansion)
//   bit  13      extra flag: the move came from the extra (counter-attack) list
//   bits 14..15  0
#pragma pack(push, 2)
struct TAB_Node {
  int32_t Parent;
  int32_t NextSibling;
  int32_t FirstChild;
  int32_t NodeScore;
  uint16_t MoveBits;
};
#pragma pack(pop)
static_assert(sizeof(TAB_Node) == 18, "packed search node");

enum TNodeStatus : int {
  nsLeaf = 0,
  nsNormal = 1,
  nsDefend = 3,
  nsForcedBlock = 4,
  nsLost = 5,
  nsThreatWin = 6,
  nsWin = 7,
};

constexpr uint16_t MoveExtraFlag = 0x2000;
constexpr int NodeX(const TAB_Node& n) { return n.MoveBits & 31; }
constexpr int NodeY(const TAB_Node& n) { return (n.MoveBits >> 5) & 31; }
constexpr int NodeStatus(const TAB_Node& n) { return (n.MoveBits >> 10) & 7; }
constexpr bool NodeExtra(const TAB_Node& n) { return (n.MoveBits & MoveExtraFlag) != 0; }
inline void SetNodeStatus(TAB_Node& n, int status) {
  n.MoveBits = uint16_t((n.MoveBits & ~(7u << 10)) | (unsigned(status) << 10));
}

class TAB_BUF {
 public:
  static constexpr int32_t Capacity = 2000000;  // allocatable nodes; plus the root

  // One zero-filled block: pages the search never reaches stay untouched.
  TAB_BUF() : Nodes(static_cast<TAB_Node*>(std::calloc(Capacity + 1, sizeof(TAB_Node)))) {
    if (!Nodes) std::abort();
  }
  TAB_BUF(const TAB_BUF&) = delete;
  TAB_BUF& operator=(const TAB_BUF&) = delete;

  TAB_Node* const Nodes;
  int32_t NodeCount = 0;

  void ResetTree();
  bool AddChild(int32_t parent, int32_t lastSibling, int x, int y, bool extra, int32_t& index);
  void AddMissingChild(int32_t parent, int x, int y);
  void MoveChildToFront(int32_t parent, int32_t child);
};
