#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "protocol/line_reader.h"

namespace {

// Feeds bytes through a real pipe, the way the manager's input arrives.
std::vector<std::string> read_all(const std::string& bytes) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::vector<std::string> lines;
  // Small inputs fit the pipe buffer, so writing before reading cannot block.
  EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fds[1]);
  TLineReader reader(fds[0]);
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  close(fds[0]);
  return lines;
}

TEST(LineReader, TableOfLineEnds) {
  using L = std::vector<std::string>;
  const struct {
    std::string Bytes;
    L Lines;
  } cases[] = {
      {"ABOUT\r\nEND\r\n", L{"ABOUT", "END"}},
      {"ABOUT\nEND\n", L{"ABOUT", "END"}},
      {"ABOUT\rEND\r", L{"ABOUT", "END"}},
      {"A\r\n\r\nB", L{"A", "", "B"}},
      {"A\n\nB\n", L{"A", "", "B"}},
      {"A\r\rB\r", L{"A", "", "B"}},
      {"A\n\rB", L{"A", "", "B"}},
      {"A\r\n\nB", L{"A", "", "B"}},
      {"tail without end", L{"tail without end"}},
      {"", L{}},
      {"\r\n", L{""}},
      {"\r", L{""}},
      {std::string("A\0B\r\n", 5), L{std::string("A\0B", 3)}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_all(c.Bytes), c.Lines) << c.Bytes;
}

TEST(LineReader, CarriageReturnEndsTheLineWithoutWaitingForMore) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "BEGIN\r", 6), 6);
  TLineReader reader(fds[0]);
  std::string line;
  // The writer stays open: a reader that looked past the CR would block here.
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "BEGIN");
  ASSERT_EQ(write(fds[1], "\nEND\r\n", 6), 6);
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "END");
  close(fds[1]);
  EXPECT_FALSE(reader.ReadLine(line));
  close(fds[0]);
}

TEST(LineReader, OverlongLinesAreCutAndTheRestDiscarded) {
  const size_t longLength = TLineReader::MaxLineLength + 12345;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string input = std::string(longLength, 'a') + "\r\nEND\r\n";
  // The input is larger than a pipe buffer: write it from a child process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = write(fds[1], input.data() + done, input.size() - done);
      if (n <= 0) _exit(1);
      done += size_t(n);
    }
    _exit(0);
  }
  close(fds[1]);
  TLineReader reader(fds[0]);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, std::string(TLineReader::MaxLineLength, 'a'));
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "END");
  EXPECT_FALSE(reader.ReadLine(line));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace
