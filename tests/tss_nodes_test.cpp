// Threat nodes and chains: creating, copying, collecting, playing and undoing
// them, and storing a winning line.

#include <gtest/gtest.h>

#include "tests/tss_fixture.h"

namespace {

TTSS_BUF& Pool() { return Board->TssPool; }

// Row y = 9: O X X X - - with the Xs on x = 5..7, so (8, 9) and (9, 9) are
// four cells of side 1, each the other's completion.
void SetUpRowFour() { SetUpPicture({"OXXX"}, 4, 9); }

int32_t AddNode(int x, int y, int si, int32_t parent, int32_t prev) {
  int32_t node = -1;
  EXPECT_TRUE(Board->AddThreatNode(Pool(), x, y, si, parent, prev, node));
  return node;
}

TEST(ThreatNodes, PoolHoldsHalfAMillionNodesThenRefuses) {
  SetUpRowFour();
  Pool().NodeCount = TTSS_BUF::Capacity - 1;
  int32_t node = 0;
  EXPECT_TRUE(Board->AddThreatNode(Pool(), 8, 9, 0, 0, 0, node));
  EXPECT_EQ(node, 500000);
  EXPECT_EQ(Pool().NodeCount, 500000);
  const ThreatNode last = Pool().Nodes[500000];
  int32_t other = 123;
  EXPECT_FALSE(Board->AddThreatNode(Pool(), 9, 9, 0, 0, 0, other));
  EXPECT_EQ(other, 123);
  EXPECT_EQ(Pool().NodeCount, 500000);
  EXPECT_FALSE(Board->CopyNodeAbove(Pool(), 500000, 500000, other));
  EXPECT_EQ(Pool().NodeCount, 500000);
  EXPECT_EQ(Pool().Nodes[500000].Move, last.Move);
  Pool().NodeCount = 0;
}

TEST(ThreatNodes, NodeRecordsTheThreatOfTheBestDirection) {
  // Own stones on (7, 9) and (8, 9): (9, 9) is a straight open three along
  // direction 0 with key squares (6, 9) and (10, 9).
  SetUpPicture({"XX"}, 7, 9);
  Pool().NodeCount = 0;
  const int32_t n = AddNode(9, 9, 0, 0, 0);
  const ThreatNode& t = Pool().Nodes[n];
  EXPECT_EQ(ThreatX(t), 9);
  EXPECT_EQ(ThreatY(t), 9);
  EXPECT_EQ(ThreatDir(t), 0);
  EXPECT_EQ(+t.Replies, Board->Cells[9][9].Keys(0, 0));
  EXPECT_EQ(PackedX(t.Replies, 0), 6);
  EXPECT_EQ(PackedX(t.Replies, 1), 10);
  EXPECT_FALSE(PackedHas(t.Replies, 2));
  EXPECT_EQ(+t.Parent, 0);
  EXPECT_EQ(+t.FirstChild, 0);
  EXPECT_EQ(+t.NextSibling, 0);
  EXPECT_EQ(t.Flags, 0);
}

TEST(ThreatNodes, FirstChildIgnoresPrevSiblingLaterChildrenFollowIt) {
  SetUpRowFour();
  Pool().NodeCount = 0;
  const int32_t parent = AddNode(8, 9, 0, 0, 0);
  const int32_t bystander = AddNode(9, 9, 0, 0, parent);
  Pool().Nodes[bystander].NextSibling = 0;
  // The parent has no child yet: the node becomes its first child whatever
  // prevSibling says.
  const int32_t first = AddNode(9, 9, 0, parent, bystander);
  EXPECT_EQ(+Pool().Nodes[parent].FirstChild, first);
  EXPECT_EQ(+Pool().Nodes[bystander].NextSibling, 0);
  const int32_t second = AddNode(3, 9, 0, parent, first);
  EXPECT_EQ(+Pool().Nodes[parent].FirstChild, first);
  EXPECT_EQ(+Pool().Nodes[first].NextSibling, second);
  EXPECT_EQ(+Pool().Nodes[second].Parent, parent);
}

TEST(ThreatNodes, CopyNodeAboveBuildsAChainUpwards) {
  SetUpRowFour();
  Pool().NodeCount = 0;
  const int32_t a = AddNode(8, 9, 0, 0, 0);
  const int32_t b = AddNode(9, 9, 0, a, 0);
  Pool().Nodes[b].Flags = Joined | WinPath;
  int32_t copyB = 0, copyA = 0;
  ASSERT_TRUE(Board->CopyNodeAbove(Pool(), 0, b, copyB));
  Pool().Nodes[copyB].Flags = Joined;
  ASSERT_TRUE(Board->CopyNodeAbove(Pool(), copyB, a, copyA));
  EXPECT_EQ(Pool().NodeCount, 4);
  EXPECT_EQ(Pool().Nodes[copyB].Move, Pool().Nodes[b].Move);
  EXPECT_EQ(+Pool().Nodes[copyB].Replies, +Pool().Nodes[b].Replies);
  EXPECT_EQ(Pool().Nodes[copyA].Move, Pool().Nodes[a].Move);
  EXPECT_EQ(+Pool().Nodes[copyA].FirstChild, copyB);
  EXPECT_EQ(+Pool().Nodes[copyB].Parent, copyA);
  EXPECT_EQ(+Pool().Nodes[copyA].Parent, 0);
  EXPECT_EQ(+Pool().Nodes[copyA].NextSibling, 0);
  EXPECT_EQ(Pool().Nodes[copyA].Flags, Joined);  // the flags of the copy below
}

TEST(ThreatNodes, CollectLineStonesListsFivesThenEachMoveAndFirstReply) {
  SetUpRowFour();
  Pool().NodeCount = 0;
  const int32_t a = AddNode(8, 9, 0, 0, 0);  // reply (9, 9)
  Board->Make(1, 8, 9);
  Board->Make(2, 9, 9);
  // Column x = 8 now: nothing; a made-up deeper node on (3, 9) under a.
  const int32_t b = AddNode(3, 9, 0, a, 0);
  Board->Unmake(2, 9, 9);
  Board->Unmake(1, 8, 9);
  Pool().Nodes[b].Replies = NoSquares;  // a five: no reply
  TStoneList fives{&Board->Cells[1][1]};
  TStoneList list{&Board->Cells[0][0]};
  Board->CollectLineStones(b, list, &fives, Pool());
  const TStoneList expected{&Board->Cells[1][1], &Board->Cells[3][9], &Board->Cells[8][9], &Board->Cells[9][9]};
  EXPECT_EQ(list, expected);
  Board->CollectLineStones(a, list, nullptr, Pool());
  EXPECT_EQ(list, (TStoneList{&Board->Cells[8][9], &Board->Cells[9][9]}));
}

TEST(ThreatNodes, StoreWinLinePutsTheFirstMoveFirstInFrontOfOldItems) {
  SetUpRowFour();
  Pool().NodeCount = 0;
  const int32_t a = AddNode(8, 9, 0, 0, 0);
  const int32_t b = AddNode(9, 9, 0, a, 0);
  const int32_t c = AddNode(3, 9, 0, b, 0);
  Board->ForcedWinMoves = {&Board->Cells[0][0]};
  Board->WinLineNode = c;
  Board->StoreWinLine();
  const TStoneList expected{&Board->Cells[8][9], &Board->Cells[9][9], &Board->Cells[3][9], &Board->Cells[0][0]};
  EXPECT_EQ(Board->ForcedWinMoves, expected);
  Board->ForcedWinMoves.clear();
}

// A two-threat chain of side 1: the four on (8, 9) (reply (9, 9)), then a
// four on (8, 8) along the column x = 8 after Xs on (8, 6) and (8, 7).
struct TChain {
  int32_t First, Second, Five;
};

TChain BuildChain() {
  SetUpPicture({"OXXX"}, 4, 9);
  Board->PlaceStone(1, 8, 6);
  Board->PlaceStone(1, 8, 5);
  Board->PlaceStone(2, 8, 4);
  Pool().NodeCount = 0;
  TChain ch;
  ch.First = AddNode(8, 9, 0, 0, 0);
  Board->Make(1, 8, 9);
  Board->Make(2, 9, 9);
  // Column x = 8: O(8,4) X(8,5) X(8,6) - - X(8,9): (8,7) makes a four.
  ch.Second = AddNode(8, 7, 0, ch.First, 0);
  Board->Unmake(2, 9, 9);
  Board->Unmake(1, 8, 9);
  // A terminal node below it: a five has no reply.
  ch.Five = AddNode(12, 12, 0, ch.Second, 0);
  Pool().Nodes[ch.Five].Replies = NoSquares;
  return ch;
}

TEST(ThreatNodes, PlayThenUndoRestoresTheBoardAndSkipsAFive) {
  const TChain ch = BuildChain();
  EXPECT_EQ(PackedX(Pool().Nodes[ch.Second].Replies, 0), 8);
  EXPECT_EQ(PackedY(Pool().Nodes[ch.Second].Replies, 0), 8);
  EXPECT_FALSE(ThreatHasReply(Pool().Nodes[ch.Five]));
  TBoardSnapshot before;
  before.Take();
  Board->PlayThreatChain(1, ch.Five, Pool());
  EXPECT_EQ(Board->StoneCount, before.StoneCount + 4);
  EXPECT_EQ(Board->Cells[8][9].Side, 1);
  EXPECT_EQ(Board->Cells[9][9].Side, 2);
  EXPECT_EQ(Board->Cells[8][7].Side, 1);
  EXPECT_EQ(Board->Cells[8][8].Side, 2);
  EXPECT_EQ(Board->Cells[12][12].Side, 0);  // the five is not played
  EXPECT_TRUE(Board->UndoThreatChain(1, ch.Five, Pool()));
  EXPECT_TRUE(BoardAsBefore(before));
}

TEST(ThreatNodes, UndoReportsADefenderFiveCellAtAnAttackerMove) {
  const TChain ch = BuildChain();
  // O stones on (9, 10), (9, 11), (9, 12): the reply on (9, 9) gives O a
  // four in column x = 9, so the second four comes too late.
  Board->PlaceStone(2, 9, 10);
  Board->PlaceStone(2, 9, 11);
  Board->PlaceStone(2, 9, 12);
  TBoardSnapshot before;
  before.Take();
  Board->PlayThreatChain(1, ch.First, Pool());
  EXPECT_TRUE(Board->UndoThreatChain(1, ch.First, Pool()));  // one threat alone is sound
  Board->PlayThreatChain(1, ch.Second, Pool());
  EXPECT_FALSE(Board->UndoThreatChain(1, ch.Second, Pool()));
  EXPECT_TRUE(BoardAsBefore(before));
}

}  // namespace
