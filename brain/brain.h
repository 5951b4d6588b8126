#pragma once
#include <string>

// The brain callbacks: the only way the protocol front end reaches the board
// and the move choice. All run on the command thread except think_and_play,
// which runs on the engine thread.

// The ABOUT reply, set by BrainStartup.
extern std::string about_text;

void BrainStartup();

// A new game when the size is 20 x 20 ("OK"), else "ERROR size of the board"
// and nothing else happens. width and height are the manager's stored size.
void start_game(int width, int height);
// A new game whatever the stored size; "OK".
void restart_game();

// True when (x, y), on the 20 x 20 board, holds no stone.
bool cell_is_empty(int x, int y);

// Stones of the engine (1) and of the opponent (2); the cell must be empty.
void put_own_stone(int x, int y);
void put_opponent_stone(int x, int y);
// A position is about to be set up stone by stone (BOARD): a proven win
// kept from the game before no longer applies.
void begin_board_setup();
// Writes "ERROR -UNSUPPORTED- winning move [x,y]"; the board is not touched.
void put_winning_stone(int x, int y);
// Writes "ERROR -UNSUPPORTED- takeback [x,y]"; returns 2 (not taken back).
int take_back(int x, int y);

// The own-move reply: the engine's stone at (x, y), then the line "x,y".
void own_move_reply(int x, int y);

// The engine's turn: asks ChooseMove for the cell and gives the own-move
// reply, or writes an ERROR line when there is no cell to play.
void think_and_play();

void end_game();
