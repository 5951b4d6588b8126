#pragma once
#include <cstddef>
#include <string>

// Reads the manager's lines byte by byte from a file descriptor. A line ends
// at CR LF, LF or CR; the line end is not part of the line. A CR ends the line
// at once and an LF right after it is swallowed later, so the reader never
// waits to see what follows a CR. Bytes are taken as they come (NUL included);
// a line longer than MaxLineLength keeps its first MaxLineLength bytes and the
// rest of it is discarded.
class TLineReader {
 public:
  static constexpr size_t MaxLineLength = 64 * 1024;

  explicit TLineReader(int fd) : Fd(fd) {}

  // The next line; false at the end of the input (an unfinished last line is
  // still delivered first).
  bool ReadLine(std::string& line);

 private:
  // The next byte, or -1 at the end of the input or on a read error.
  int NextByte();

  int Fd;
  char Buffer[4096];
  size_t Start = 0, End = 0;
  bool SkipLineFeed = false;  // the last line ended with CR
  bool AtEnd = false;
};

// Puts standard input and output in binary mode where the platform translates
// line ends, so CR and LF arrive and leave exactly as written.
void set_binary_console();
