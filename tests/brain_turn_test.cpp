// The requests a game manager sends for a turn (PlayBrainTurn), as a brain
// reads them: BEGIN, TURN or a BOARD block with the brain's stones as 1, for
// a game from the empty board or an opening played as moves (as kavrin-match
// plays), and for a set-up of either colour in any number with its own side
// to move (as kavrin-web's editor makes). A shell script stands in for the
// brain and writes down every line it reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "brain_process.h"
#include "brain_turn.h"
#include "game_rules.h"

using namespace kavrin::manager;

namespace {

// Writes each line it reads (without its CR) to the file named by its
// argument, and answers 19,19 to each request for a move.
const char* const Recorder = R"(while IFS= read -r line; do
  line=$(printf '%s' "$line" | tr -d '\r')
  printf '%s\n' "$line" >> "$1"
  case "$line" in BEGIN|DONE|TURN*) printf '19,19\r\n' ;; esac
done
)";

class BrainTurnProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = std::filesystem::temp_directory_path() / ("kavrin-brain-turn-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    std::ofstream(Dir / "recorder.sh") << Recorder;
    ASSERT_TRUE(Brain.Start("sh " + (Dir / "recorder.sh").string() + " " + (Dir / "read.txt").string(), false));
  }
  void TearDown() override {
    Brain.Kill();
    std::filesystem::remove_all(Dir);
  }

  // What the brain read for one turn on the position, its lines joined by
  // blanks; the turn's answer must have come back without a fault.
  std::string Request(const TGamePosition& position, bool hadTurn) {
    std::filesystem::remove(Dir / "read.txt");
    TTurnRequest request;
    request.Position = &position;
    request.HadTurn = hadTurn;
    request.TurnMs = 5000;
    request.HangMs = 5000;
    const TTurnResult turn = PlayBrainTurn(Brain, request, [](const std::string&) {});
    EXPECT_EQ(turn.Fault, "") << turn.Detail;
    EXPECT_EQ(turn.X * 100 + turn.Y, 1919);
    std::ifstream file(Dir / "read.txt");
    std::string line, all;
    while (std::getline(file, line)) all += (all.empty() ? "" : " ") + line;
    return all;
  }

  std::filesystem::path Dir;
  TBrainProcess Brain;
};

TEST_F(BrainTurnProcess, AGameFromTheEmptyBoardOrAnOpeningIsAskedForAsBefore) {
  TGamePosition position;
  EXPECT_EQ(Request(position, false), "BEGIN");
  // An opening's three stones played as moves, black first: white to move,
  // its own stone as 1.
  position.Play(10, 10);
  position.Play(10, 11);
  position.Play(11, 11);
  EXPECT_EQ(position.ColourToMove(), 2);
  EXPECT_EQ(Request(position, false), "BOARD 10,10,2 10,11,1 11,11,2 DONE");
  EXPECT_EQ(Request(position, true), "TURN 11,11");
  position.Play(12, 12);
  EXPECT_EQ(Request(position, false), "BOARD 10,10,1 10,11,2 11,11,1 12,12,2 DONE");
}

TEST_F(BrainTurnProcess, ASetUpOfAnyStonesComesFirstFromTheSideToMovesSide) {
  // Three black stones and one white, white to move.
  TGamePosition position;
  position.Place(1, 1, 1);
  position.Place(2, 2, 1);
  position.Place(3, 3, 1);
  position.Place(4, 4, 2);
  position.FirstToMove = 2;
  EXPECT_EQ(position.ColourToMove(), 2);
  EXPECT_FALSE(position.Free(3, 3));
  EXPECT_EQ(Request(position, false), "BOARD 1,1,2 2,2,2 3,3,2 4,4,1 DONE");
  // A brain that had a turn but no move since: the whole board again.
  EXPECT_EQ(Request(position, true), "BOARD 1,1,2 2,2,2 3,3,2 4,4,1 DONE");
  // White's move and black's answer after the set-up: white to move again.
  position.Play(5, 5);
  EXPECT_EQ(position.ColourToMove(), 1);
  EXPECT_EQ(Request(position, false), "BOARD 1,1,1 2,2,1 3,3,1 4,4,2 5,5,2 DONE");
  position.Play(6, 6);
  EXPECT_EQ(Request(position, false), "BOARD 1,1,2 2,2,2 3,3,2 4,4,1 5,5,1 6,6,2 DONE");
  EXPECT_EQ(Request(position, true), "TURN 6,6");
  // Undo takes moves off, never the set-up.
  position.Undo();
  position.Undo();
  position.Undo();
  EXPECT_TRUE(position.Moves.empty());
  EXPECT_EQ(position.Setup.size(), 4u);
  EXPECT_FALSE(position.Full());
}

}  // namespace
