// The search tree pool: chain operations, their refusals and the pool limit.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "search/node_pool.h"
#include "tests/engine_setup.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// One pool for the whole file: 36 MB, allocated once like the engine's.
TAB_BUF& Pool() {
  static TAB_BUF* pool = new TAB_BUF();
  return *pool;
}

std::vector<int32_t> Chain(const TAB_BUF& pool, int32_t parent) {
  std::vector<int32_t> out;
  for (int32_t c = pool.Nodes[parent].FirstChild; c != 0; c = pool.Nodes[c].NextSibling) out.push_back(c);
  return out;
}

// Appends moves (x, i) for i in 0..n-1 under parent and returns their indices.
std::vector<int32_t> AddChain(TAB_BUF& pool, int32_t parent, int n, int x = 3) {
  std::vector<int32_t> made;
  int32_t last = 0;
  for (int i = 0; i < n; ++i) {
    int32_t idx = -1;
    EXPECT_TRUE(pool.AddChild(parent, last, x, i, false, idx));
    made.push_back(idx);
    last = idx;
  }
  return made;
}

TEST(NodePool, ResetTreeEmptiesTheRootAndFirstChildIsIndexOne) {
  TAB_BUF& pool = Pool();
  pool.ResetTree();
  // Leftovers of an earlier turn in the root must not survive.
  pool.Nodes[0].FirstChild = 77;
  pool.Nodes[0].NodeScore = 123;
  pool.Nodes[0].Parent = 5;
  SetNodeStatus(pool.Nodes[0], nsDefend);
  pool.NodeCount = 500;
  pool.ResetTree();
  EXPECT_EQ(pool.NodeCount, 0);
  EXPECT_EQ(int32_t(pool.Nodes[0].FirstChild), 0);
  EXPECT_EQ(int32_t(pool.Nodes[0].NodeScore), 0);
  EXPECT_EQ(int32_t(pool.Nodes[0].Parent), 0);
  EXPECT_EQ(NodeStatus(pool.Nodes[0]), 0);

  // A stale node 1 from an earlier turn is fully overwritten.
  pool.Nodes[1] = TAB_Node{9, 9, 9, 9, 0xFFFF};
  int32_t idx = -1;
  ASSERT_TRUE(pool.AddChild(0, 12345, 7, 11, false, idx));
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(pool.NodeCount, 1);
  EXPECT_EQ(int32_t(pool.Nodes[0].FirstChild), 1);
  const TAB_Node& n = pool.Nodes[1];
  EXPECT_EQ(int32_t(n.Parent), 0);
  EXPECT_EQ(int32_t(n.NextSibling), 0);
  EXPECT_EQ(int32_t(n.FirstChild), 0);
  EXPECT_EQ(int32_t(n.NodeScore), 0);
  EXPECT_EQ(n.MoveBits, 7 | (11 << 5));
  EXPECT_EQ(NodeX(n), 7);
  EXPECT_EQ(NodeY(n), 11);
  EXPECT_EQ(NodeStatus(n), 0);
  EXPECT_FALSE(NodeExtra(n));
}

TEST(NodePool, MoveBitsOfExtraAndCornerMoves) {
  TAB_BUF& pool = Pool();
  pool.ResetTree();
  int32_t a = 0, b = 0;
  ASSERT_TRUE(pool.AddChild(0, 0, 19, 19, false, a));
  ASSERT_TRUE(pool.AddChild(0, a, 0, 0, true, b));
  // The move of (19, 19) is 19 | 19 << 5 = 0x273 in bits 0..9 (mask 0x3FF);
  // nothing spills into the status bits.
  EXPECT_EQ(pool.Nodes[a].MoveBits & 0x3FF, 0x273);
  EXPECT_EQ(pool.Nodes[a].MoveBits, 0x273);
  EXPECT_EQ(NodeX(pool.Nodes[a]), 19);
  EXPECT_EQ(NodeY(pool.Nodes[a]), 19);
  EXPECT_EQ(NodeStatus(pool.Nodes[a]), 0);
  EXPECT_EQ(pool.Nodes[b].MoveBits, 0x2000);
  EXPECT_TRUE(NodeExtra(pool.Nodes[b]));
  // Status bits sit between the move and the extra flag without disturbing either.
  SetNodeStatus(pool.Nodes[b], nsWin);
  EXPECT_EQ(pool.Nodes[b].MoveBits, 0x2000 | (7 << 10));
  EXPECT_EQ(NodeStatus(pool.Nodes[b]), nsWin);
  EXPECT_TRUE(NodeExtra(pool.Nodes[b]));
  SetNodeStatus(pool.Nodes[b], nsNormal);
  EXPECT_EQ(pool.Nodes[b].MoveBits, 0x2000 | (1 << 10));
  EXPECT_EQ((pool.Nodes[a].MoveBits >> 14), 0);
  EXPECT_EQ(Chain(pool, 0), (std::vector<int32_t>{a, b}));
}

TEST(NodePool, ChainsUnderDifferentParentsStayApart) {
  TAB_BUF& pool = Pool();
  pool.ResetTree();
  std::vector<int32_t> top = AddChain(pool, 0, 3);
  std::vector<int32_t> under = AddChain(pool, top[1], 2, 5);
  EXPECT_EQ(Chain(pool, 0), top);
  EXPECT_EQ(Chain(pool, top[1]), under);
  EXPECT_EQ(int32_t(pool.Nodes[under[0]].Parent), top[1]);
  EXPECT_EQ(Chain(pool, top[0]).size(), 0u);
}

TEST(NodePool, FullPoolRefusesAndChangesNothing) {
  TAB_BUF& pool = Pool();
  pool.ResetTree();
  std::vector<int32_t> top = AddChain(pool, 0, 2);
  // Jump to the limit: the last allocatable index is 2,000,000.
  pool.NodeCount = TAB_BUF::Capacity - 1;
  int32_t idx = -1;
  ASSERT_TRUE(pool.AddChild(0, top[1], 4, 4, false, idx));
  EXPECT_EQ(idx, 2000000);
  EXPECT_EQ(pool.NodeCount, 2000000);
  const TAB_Node before = pool.Nodes[idx];
  const TAB_Node rootBefore = pool.Nodes[0];

  int32_t refused = -7;
  EXPECT_FALSE(pool.AddChild(0, idx, 5, 5, true, refused));
  EXPECT_EQ(refused, -7);
  EXPECT_EQ(pool.NodeCount, 2000000);
  EXPECT_EQ(int32_t(pool.Nodes[idx].NextSibling), int32_t(before.NextSibling));
  EXPECT_EQ(int32_t(pool.Nodes[0].FirstChild), int32_t(rootBefore.FirstChild));
  // A parent without children stays without them, too.
  EXPECT_FALSE(pool.AddChild(top[0], 0, 6, 6, false, refused));
  EXPECT_EQ(int32_t(pool.Nodes[top[0]].FirstChild), 0);
  // AddMissingChild adds nothing once the pool is full.
  pool.AddMissingChild(0, 9, 9);
  EXPECT_EQ(Chain(pool, 0), (std::vector<int32_t>{top[0], top[1], 2000000}));
  pool.ResetTree();
}

TEST(NodePool, MoveChildToFront) {
  TAB_BUF& pool = Pool();
  struct Case {
    int which;  // position of the child moved, 0-based
    std::vector<int> order;
  };
  const Case cases[] = {
      {2, {2, 0, 1, 3}},
      {0, {0, 1, 2, 3}},
      {1, {1, 0, 2, 3}},
      {3, {3, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    pool.ResetTree();
    std::vector<int32_t> kids = AddChain(pool, 0, 4);
    pool.MoveChildToFront(0, kids[c.which]);
    std::vector<int32_t> want;
    for (int k : c.order) want.push_back(kids[k]);
    EXPECT_EQ(Chain(pool, 0), want) << "moving child " << c.which;
    // The chain is still closed: the last node ends it.
    EXPECT_EQ(int32_t(pool.Nodes[want.back()].NextSibling), 0);
  }
  // Repeated moves keep a sound chain.
  pool.ResetTree();
  std::vector<int32_t> kids = AddChain(pool, 0, 4);
  pool.MoveChildToFront(0, kids[3]);
  pool.MoveChildToFront(0, kids[1]);
  EXPECT_EQ(Chain(pool, 0), (std::vector<int32_t>{kids[1], kids[3], kids[0], kids[2]}));
  // A node of another chain is refused instead of corrupting this one.
  std::vector<int32_t> other = AddChain(pool, kids[0], 2, 8);
  pool.MoveChildToFront(0, other[1]);
  EXPECT_EQ(Chain(pool, 0), (std::vector<int32_t>{kids[1], kids[3], kids[0], kids[2]}));
  EXPECT_EQ(Chain(pool, kids[0]), other);
}

TEST(NodePool, AddMissingChildRefusalsAndAppend) {
  TAB_BUF& pool = Pool();
  // Status 2 or more refuses; 0 (leaf) and 1 (normal) accept.
  for (int status = 0; status <= 7; ++status) {
    pool.ResetTree();
    std::vector<int32_t> kids = AddChain(pool, 0, 2);
    SetNodeStatus(pool.Nodes[0], status);
    const int32_t count = pool.NodeCount;
    pool.AddMissingChild(0, 12, 13);
    if (status >= 2) {
      EXPECT_EQ(pool.NodeCount, count) << "status " << status;
      EXPECT_EQ(Chain(pool, 0), kids);
    } else {
      ASSERT_EQ(pool.NodeCount, count + 1) << "status " << status;
      std::vector<int32_t> chain = Chain(pool, 0);
      ASSERT_EQ(chain.size(), 3u);
      const TAB_Node& added = pool.Nodes[chain[2]];
      EXPECT_EQ(NodeX(added), 12);
      EXPECT_EQ(NodeY(added), 13);
      EXPECT_FALSE(NodeExtra(added));
      EXPECT_EQ(int32_t(added.Parent), 0);
    }
  }
  // A parent without children gets none.
  pool.ResetTree();
  pool.AddMissingChild(0, 1, 1);
  EXPECT_EQ(pool.NodeCount, 0);
  EXPECT_EQ(int32_t(pool.Nodes[0].FirstChild), 0);
  // A move already in the chain, also as an extra child, is not added again.
  pool.ResetTree();
  std::vector<int32_t> kids = AddChain(pool, 0, 3);
  int32_t extra = 0;
  ASSERT_TRUE(pool.AddChild(0, kids[2], 15, 2, true, extra));
  pool.AddMissingChild(0, 3, 1);
  pool.AddMissingChild(0, 15, 2);
  EXPECT_EQ(pool.NodeCount, 4);
  // Same x with another y, and same y with another x, are different moves.
  pool.AddMissingChild(0, 3, 5);
  pool.AddMissingChild(0, 4, 1);
  EXPECT_EQ(pool.NodeCount, 6);
  // Under a deeper parent the new node names that parent.
  std::vector<int32_t> under = AddChain(pool, kids[1], 1, 9);
  pool.AddMissingChild(kids[1], 10, 10);
  std::vector<int32_t> chain = Chain(pool, kids[1]);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], under[0]);
  EXPECT_EQ(int32_t(pool.Nodes[chain[1]].Parent), kids[1]);
}

#if defined(__linux__) && !defined(KAVRIN_ASAN)
// The 36 MB block stays untouched until the search writes nodes: a fresh pool
// used for a small tree has only a few pages resident.
TEST(NodePool, FreshPoolIsNotMadeResident) {
  auto pool = std::make_unique<TAB_BUF>();
  pool->ResetTree();
  AddChain(*pool, 0, 50);
  const long page = sysconf(_SC_PAGESIZE);
  const uintptr_t begin = reinterpret_cast<uintptr_t>(pool->Nodes) & ~uintptr_t(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(pool->Nodes + TAB_BUF::Capacity + 1);
  const size_t pages = (end - begin + page - 1) / page;
  std::vector<unsigned char> resident(pages);
  ASSERT_EQ(mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()), 0);
  size_t count = 0;
  for (unsigned char r : resident) count += r & 1;
  EXPECT_GT(pages, 8000u);
  EXPECT_LT(count, 16u) << "resident pages of " << pages;
}
#endif

}  // namespace
