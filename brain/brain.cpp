/*
 * Carries out game commands on the single global Board and writes the replies. A turn runs from
 * ChooseMove through a legality test to own_move_reply; the stone functions themselves pass
 * coordinates on unchecked.
 */
#include "brain/brain.h"

#include <chrono>
#include <thread>

#include "HighPerformance/console.h"
#include "board/board.h"
#include "decision/kept_proof.h"

std::string about_text;

void BrainStartup() {
  about_text = R"(name="Kavrin", author="Tobin Ashgrove", version="3.2", country="Veldoria")";
}

void start_game(int width, int height) {
  if (width != BoardSize || height != BoardSize) {
    write_line("ERROR size of the board");
    return;
  }
  Board->NewGame();
  // The game has started either way; a manager that missed the OK can resend.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A false result leads to another try after 1 ms, three tries in all.
    if (write_line("OK")) return;
    send_message("except in send OK repeat");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void restart_game() {
  Board->NewGame();
  write_line("OK");
}

bool cell_is_empty(int x, int y) { return Board->Cells[x][y].Side == 0; }

// Removes no stones; it only keeps AnswerFromKeptProof from answering out of the old proof.
void begin_board_setup() { DropKeptProof(*Board); }

void put_own_stone(int x, int y) { Board->PlaceStone(SideOwn, x, y); }

void put_opponent_stone(int x, int y) { Board->PlaceStone(SideOpponent, x, y); }

void put_winning_stone(int x, int y) { write_format("ERROR -UNSUPPORTED- winning move [%d,%d]", x, y); }

int take_back(int x, int y) {
  write_format("ERROR -UNSUPPORTED- takeback [%d,%d]", x, y);
  return 2;
}

void own_move_reply(int x, int y) {
  // The board takes the stone before the manager can see the move and respond.
  put_own_stone(x, y);
  write_format("%d,%d", x, y);
}

void think_and_play() {
  // Starting off the board lets the range test, which must precede the Cells lookup, catch
  // coordinates left unset.
  int x = -1, y = -1;
  if (!Board->ChooseMove(x, y)) {
    write_line("ERROR no empty cell");
    return;
  }
  // A second stone on a cell would corrupt the incremental board state.
  if (x < 0 || y < 0 || x >= BoardSize || y >= BoardSize || !cell_is_empty(x, y)) {
    write_format("ERROR no legal move found (%d,%d)", x, y);
    return;
  }
  own_move_reply(x, y);
}

void end_game() {}
