// Kavrin: a Gomoku brain for 20 x 20 freestyle, driven by a game manager over
// standard input and output. Start-up runs each module once, in dependency
// order; the last step runs the command loop and never returns.

#include "HighPerformance/clock.h"
#include "board/board.h"
#include "board/geometry.h"
#include "brain/brain.h"
#include "hash_table/hash_table.h"
#include "protocol/protocol.h"

int main() {
  ClockStartup();      // the clock first: everything after may read it
  GeometryStartup();   // EdgeReach, pattern tables, KeySquares
  HashTableStartup();  // Zobrist keys and the table of proven wins
  BoardStartup();      // the one Board with all its buffers
  BrainStartup();      // the ABOUT text
  ProtocolStartup();   // events, engine thread, command loop until END
}
