/*
 * Turns raw descriptor reads into lines in two layers: NextByte refills the buffer when it runs
 * dry, and ReadLine collects its bytes up to a line end. Buffer position and SkipLineFeed outlive
 * a call, so one read can serve several lines.
 */
#include "protocol/line_reader.h"

#include <cerrno>

#ifdef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

int TLineReader::NextByte() {
  if (Start == End) {
    if (AtEnd) return -1;
    for (;;) {
#ifdef _WIN32
      const int got = _read(Fd, Buffer, unsigned(sizeof Buffer));
#else
      const ssize_t got = ::read(Fd, Buffer, sizeof Buffer);
#endif
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        AtEnd = true;
        return -1;
      }
      Start = 0;
      End = size_t(got);
      break;
    }
  }
  return static_cast<unsigned char>(Buffer[Start++]);
}

bool TLineReader::ReadLine(std::string& line) {
  line.clear();
  int c = NextByte();
  // Cleared whatever byte follows, so "A", CR, LF, LF still yields one empty line after "A".
  if (SkipLineFeed) {
    SkipLineFeed = false;
    if (c == '\n') c = NextByte();
  }
  if (c < 0) return false;
  while (c >= 0 && c != '\n' && c != '\r') {
    if (line.size() < MaxLineLength) line.push_back(char(c));
    c = NextByte();
  }
  SkipLineFeed = c == '\r';
  return true;
}

void set_binary_console() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}
