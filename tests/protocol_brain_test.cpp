// The brain callbacks on the real board, with standard output captured.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "brain/brain.h"
#include "engine_setup.h"
#include "hash_table/hash_table.h"

namespace {

// Sends file descriptor 1 into a pipe for the life of the object.
class TStdoutCapture {
 public:
  // Once Fds[1] is closed, descriptor 1 is the only write end left in this process. Finish relies
  // on that to see the end of the data.
  TStdoutCapture() {
    EXPECT_EQ(pipe(Fds), 0);
    Saved = dup(1);
    dup2(Fds[1], 1);
    close(Fds[1]);
  }
  // Restores standard output and gives what was written (small amounts only:
  // everything must fit the pipe buffer).
  std::string Finish() {
    // Putting the saved descriptor back closes the last write end, so the read loop below gets 0
    // and stops; reading first would block forever. Call Finish once per object, since it also
    // closes Saved and the read end.
    dup2(Saved, 1);
    close(Saved);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(Fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    close(Fds[0]);
    return text;
  }

 private:
  int Fds[2] = {-1, -1};
  int Saved = -1;
};

// Checks the cells and the counter separately, so a reset that missed one of them is noticed.
bool BoardIsEmpty() {
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y)
      if (Board->Cells[x][y].Side != 0) return false;
  return Board->StoneCount == 0;
}

class BrainCallbacks : public ::testing::Test {
 protected:
  // The board is shared by the whole process, so each case clears it both before and after itself.
  void SetUp() override {
    EnsureEngineStartup();
    BrainStartup();
    Board->NewGame();
  }
  void TearDown() override { Board->NewGame(); }
};

TEST_F(BrainCallbacks, AboutText) {
  EXPECT_EQ(about_text, R"(name="Kavrin", author="Tobin Ashgrove", version="3.2", country="Veldoria")");
}

TEST_F(BrainCallbacks, StartGameEmptiesBoardAndTable) {
  put_own_stone(9, 9);
  put_opponent_stone(10, 10);
  HashTable->Store(Board->StoneCount, Board->PositionHash, 3);
  // The key and the stone count are copied now because start_game resets both, and the lookup
  // afterwards must ask for the old position.
  const uint64_t key = Board->PositionHash;
  const int stones = Board->StoneCount;
  int stored = -1;
  // Shows that the entry really was in the table, so the miss after start_game can only come from
  // the table having been emptied.
  ASSERT_TRUE(HashTable->Lookup(stones, key, stored));
  TStdoutCapture capture;
  start_game(20, 20);
  EXPECT_EQ(capture.Finish(), "OK\r\n");
  EXPECT_TRUE(BoardIsEmpty());
  EXPECT_EQ(Board->PositionHash, 0u);
  int distance = -1;
  EXPECT_FALSE(HashTable->Lookup(stones, key, distance));
}

TEST_F(BrainCallbacks, StartGameRefusesOtherSizesAndKeepsTheGame) {
  put_own_stone(9, 9);
  // 20 x 19 and 19 x 20 each have one correct side, so checking only the width or only the height
  // would let one of them through.
  for (const auto& size : {std::pair{15, 15}, std::pair{20, 19}, std::pair{19, 20}, std::pair{0, 0},
                           std::pair{30, 30}}) {
    TStdoutCapture capture;
    start_game(size.first, size.second);
    EXPECT_EQ(capture.Finish(), "ERROR size of the board\r\n") << size.first << 'x' << size.second;
    EXPECT_EQ(Board->Cells[9][9].Side, SideOwn);
    EXPECT_EQ(Board->StoneCount, 1);
  }
}

TEST_F(BrainCallbacks, StartGameStartsTheGameEvenWhenNoWriteGetsThrough) {
  put_own_stone(3, 3);
  // A pipe nobody reads from: every write fails, so all three attempts and
  // their notices fail too.
  signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // TStdoutCapture does not fit here, as it keeps its read end open and writes would succeed. With
  // both ends closed below, descriptor 1 is a pipe without a reader, and with SIGPIPE ignored a
  // write returns an error instead of killing the test process.
  const int saved = dup(1);
  dup2(fds[1], 1);
  close(fds[1]);
  close(fds[0]);
  start_game(20, 20);
  dup2(saved, 1);
  close(saved);
  EXPECT_TRUE(BoardIsEmpty());
}

TEST_F(BrainCallbacks, RestartGameIgnoresTheSize) {
  put_opponent_stone(4, 4);
  TStdoutCapture capture;
  restart_game();
  EXPECT_EQ(capture.Finish(), "OK\r\n");
  EXPECT_TRUE(BoardIsEmpty());
}

TEST_F(BrainCallbacks, StonesAndTheOwnMoveReply) {
  TStdoutCapture capture;
  put_own_stone(1, 2);
  put_opponent_stone(3, 4);
  // The reply also places the stone it announces, which is why the count below is 3 and not 2.
  own_move_reply(9, 9);
  EXPECT_EQ(capture.Finish(), "9,9\r\n");
  EXPECT_EQ(Board->Cells[1][2].Side, SideOwn);
  EXPECT_EQ(Board->Cells[3][4].Side, SideOpponent);
  EXPECT_EQ(Board->Cells[9][9].Side, SideOwn);
  EXPECT_EQ(Board->StoneCount, 3);
  EXPECT_FALSE(cell_is_empty(9, 9));
  EXPECT_TRUE(cell_is_empty(9, 10));
  EXPECT_TRUE(Board->VerifyIncremental());
}

TEST_F(BrainCallbacks, UnsupportedCallbacksLeaveTheBoard) {
  TStdoutCapture capture;
  put_winning_stone(10, 11);
  const int result = take_back(3, 4);
  EXPECT_EQ(capture.Finish(), "ERROR -UNSUPPORTED- winning move [10,11]\r\nERROR -UNSUPPORTED- takeback [3,4]\r\n");
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(BoardIsEmpty());
}

TEST_F(BrainCallbacks, ThinkAndPlayOnAFullBoardAnswersAnError) {
  // The colours alternate along x and change every two cells along y, and the diagonals also hold
  // runs of at most two. The board is therefore full without a five: at x = 0, y = 0 and 1 are the
  // opponent's, y = 2 and 3 are own.
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) Board->PlaceStone((x + y / 2) % 2 ? SideOwn : SideOpponent, x, y);
  TStdoutCapture capture;
  think_and_play();
  const std::string text = capture.Finish();
  EXPECT_EQ(text.rfind("ERROR", 0), 0u) << text;
  // The first CR LF being the last two characters means that exactly one line was written.
  EXPECT_EQ(text.find("\r\n"), text.size() - 2) << text;
  EXPECT_EQ(Board->StoneCount, CellCount);
}

TEST_F(BrainCallbacks, EndGameWritesNothing) {
  TStdoutCapture capture;
  end_game();
  EXPECT_EQ(capture.Finish(), "");
}

}  // namespace
