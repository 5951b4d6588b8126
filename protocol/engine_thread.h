#pragma once

// The engine thread and the hand-over of turns. The board and the search state
// belong to the engine thread from hand_off until its move line is written, and
// to the command thread otherwise; these three steps are the only hand-overs.

// Creates go_event (auto-reset, clear) and done_event (manual-reset, set) and
// starts the engine thread, which waits for its first turn.
void start_engine_thread();

// Starts a turn: the engine thread thinks and writes the move line. Returns at once.
void hand_off();

// Waits until the turn in progress, if any, has been answered.
void wait_idle();

// The step most commands run first: wait_idle, then a 20 x 20 game ("OK") when
// no size has been set since start-up.
void command_start();
