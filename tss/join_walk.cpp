// Building and marking joined chains, shared by both combination stages.

#include "tss/join_walk.h"

void MarkWinPath(TTSS_BUF& pool, int32_t node) {
  for (int32_t i = node; i > 0; i = pool.Nodes[i].Parent) pool.Nodes[i].Flags |= WinPath;
}

bool JoinChains(TBoard& b, TTSS_BUF& pool, TTSSRoot* roots, int& total, int mainRoot, int partnerRoot,
                int32_t mainNode, int32_t partnerNode, uint8_t flags, int32_t& newLeaf) {
  if (total >= RootTableCapacity(b, roots)) return false;
  ThreatNode* nodes = pool.Nodes;
  // 1. The leaf: a copy of the main node.
  int32_t last;
  if (!b.CopyNodeAbove(pool, 0, mainNode, last)) return false;
  nodes[last].Flags = flags;
  const int32_t leaf = last;
  // 2. Copies of the main's threats up to its first level, then of the
  //    partner's from the partner node up. A chain that lacks some of its
  //    threats would be played and stored as a wrong sequence, so a full
  //    pool refuses the whole join; the copies made so far stay unused.
  for (int32_t i = nodes[mainNode].Parent; i > 0; i = nodes[i].Parent)
    if (!b.CopyNodeAbove(pool, last, i, last)) return false;
  for (int32_t i = partnerNode; i > 0; i = nodes[i].Parent)
    if (!b.CopyNodeAbove(pool, last, i, last)) return false;
  // 3. The new root, after the previous one among the first-level nodes.
  if (total > 0) nodes[roots[total - 1].Node].NextSibling = last;
  TTSSRoot& r = roots[total];
  r.Node = last;
  r.Index = total;
  r.ResetComponents();
  r.AddComponent(total);
  const TTSSRoot& m = roots[mainRoot];
  for (int k = 0; k < m.ComponentCount; ++k) r.AddComponent(m.Components[k]);
  const TTSSRoot& p = roots[partnerRoot];
  for (int k = 0; k < p.ComponentCount; ++k) r.AddComponent(p.Components[k]);
  r.AttackCells.Clear();
  r.ReplyCells.Clear();
  ++total;
  // 4. Only the leaf is open to new children.
  nodes[leaf].Flags = uint8_t(flags & ~Joined);
  newLeaf = leaf;
  return true;
}
