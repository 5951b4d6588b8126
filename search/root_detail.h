#pragma once
#include <atomic>
#include <cstdint>

// What the engine tells about its thinking when the manager asks for it
// (INFO show_detail). At 0, the default, nothing here is called: every hook
// in the searches tests ShowDetail first, so a turn without detail does no
// extra work and reads the clock no more often than before.

// The manager's request; INFO writes it on the command thread.
extern std::atomic<int32_t> DetailRequested;
// The request as the current turn read it at its start: a turn writes its
// detail lines whole or not at all.
extern int32_t ShowDetail;

// Copies the request for the turn and, when it is on, forgets the previous
// turn's lines. Called once at the start of every turn.
void BeginDetailTurn();

// The root-move lines of a searched turn, "MESSAGE REALTIME POS|DONE|BEST|LOST
// x,y", written from the iteration of depth 3 on. POS is written at most once
// every 50 ms and DONE only for a POS that was written; a new best is written
// at most once every 50 ms, a held-back one at the end of the iteration; LOST
// once per cell and turn.
void RootMoveStarted(int x, int y, int depth);
void RootMoveFinished(int x, int y, int depth, int32_t value, int bestX, int bestY);
// The end of an iteration: a best move held back by the rate bound is written.
void FlushRootBest();
// The move the turn gives: its BEST line unless it was the last one written.
void AnnounceBestMove(int x, int y);

// The progress line of the iteration running, "MESSAGE searching depth D n N
// tm T": D the iteration's depth, N the nodes of the turn's tree so far
// (counted as the iteration lines count them), T the milliseconds since the
// turn began. It leads with a word of its own, so that a reader that takes
// "MESSAGE depth" for a completed iteration never mistakes it for one, and a
// manager that does not know it can pass it by. Written after a child's
// value, from the clock reading the search makes there anyway (elapsed:
// ClockDays() - TurnStart), at most once every ProgressGap of the turn and
// the first time once ProgressGap has passed, so that nodes and time go on
// counting while a deep iteration runs.
void SearchProgress(double elapsed, int depth, int nodes);
// 250 ms; a test lowers it to see every line the search could write without
// depending on the machine's speed.
extern double ProgressGap;
