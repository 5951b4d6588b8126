#include "HighPerformance/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
// One lock for every line of both threads: a line is written whole or not at all
// before the next one starts.
std::mutex OutputMutex;

// Writes all bytes to standard output with the descriptor's own write call, so
// nothing waits in a stream buffer and a failed write is seen at once.
bool write_all(const char* data, size_t size) {
  while (size > 0) {
#ifdef _WIN32
    const int chunk = size > 0x40000000 ? 0x40000000 : int(size);
    const int written = _write(1, data, unsigned(chunk));
#else
    const ssize_t written = ::write(STDOUT_FILENO, data, size);
#endif
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    data += written;
    size -= size_t(written);
  }
  return true;
}
}  // namespace

bool write_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line.append("\r\n");
  std::lock_guard<std::mutex> lock(OutputMutex);
  return write_all(line.data(), line.size());
}

bool write_format(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  bool ok = false;
  if (length < 0) {
    ok = false;
  } else if (size_t(length) < sizeof small) {
    ok = write_line(std::string_view(small, size_t(length)));
  } else {
    std::string large(size_t(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    large.resize(size_t(length));
    ok = write_line(large);
  }
  va_end(again);
  return ok;
}

bool send_message(std::string_view text) {
  std::string line("MESSAGE ");
  line.append(text);
  return write_line(line);
}
