#include "protocol/engine_thread.h"

#include <thread>

#include "HighPerformance/events.h"
#include "brain/brain.h"
#include "protocol/settings.h"

namespace {
// Created once and never destroyed: the engine thread waits on go_event until
// the process ends.
TEvent* go_event = nullptr;
TEvent* done_event = nullptr;

void engine_thread_body() {
  for (;;) {
    go_event->Wait();
    think_and_play();
    done_event->Set();
  }
}
}  // namespace

void start_engine_thread() {
  go_event = new TEvent(/*manualReset=*/false, /*initiallySet=*/false);
  done_event = new TEvent(/*manualReset=*/true, /*initiallySet=*/true);
  std::thread(engine_thread_body).detach();
}

void hand_off() {
  // Cleared before the wake-up, so a wait_idle right after waits for this turn.
  done_event->Reset();
  go_event->Set();
}

void wait_idle() { done_event->Wait(); }

void command_start() {
  wait_idle();
  if (board_width == 0) {
    board_width = board_height = 20;
    start_game(board_width, board_height);
  }
}
