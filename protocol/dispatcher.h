#pragma once
#include <string>

#include "protocol/line_reader.h"

// The line being handled; the lines of a BOARD block are read into it too.
extern std::string command_line;

// Reads and handles the manager's lines until END or the end of the input;
// then waits for a turn in progress to be answered and ends the process with
// exit code 0.
[[noreturn]] void run_command_loop(TLineReader& reader);

// Handles one line as the command loop does; a BOARD block reads its further
// lines from reader. END and the end of the input inside a BOARD block still
// end the process. Used by the command loop and by the fuzz target.
void dispatch_line(TLineReader& reader, const std::string& line);
