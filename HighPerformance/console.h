#pragma once
#include <string_view>

// The one line writer. Every output line of the program goes through here: the
// whole line is built first, then written with CR LF and flushed under one
// lock, so lines of the two threads never mix. False when the write failed.
bool write_line(std::string_view text);

// printf-like formatting (%d, %s) of one line, written with write_line.
bool write_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "MESSAGE " followed by the text: information for the manager.
bool send_message(std::string_view text);
