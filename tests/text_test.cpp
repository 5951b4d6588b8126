// Text from outside made valid UTF-8: well-formed text stays as it is, every
// byte that is not part of a well-formed sequence is read as Windows-1252,
// controls become U+FFFD where the text goes to a terminal, and an excerpt
// never cuts a character.
#include <gtest/gtest.h>

#include <string>

#include "text.h"

using namespace kavrin::manager;

namespace {

TEST(Text, BytesThatAreNotUtf8AreReadAsWindows1252) {
  const std::string R = "\xef\xbf\xbd";  // U+FFFD
  const struct {
    std::string In, Valid, Printable;
  } cases[] = {
      {"plain 10,10", "plain 10,10", "plain 10,10"},
      // Well-formed text is kept, up to four bytes a character.
      {"caf\xc3\xa9 \xe2\x80\x9cok\xe2\x80\x9d \xf0\x9f\x99\x82", "caf\xc3\xa9 \xe2\x80\x9cok\xe2\x80\x9d \xf0\x9f\x99\x82",
       "caf\xc3\xa9 \xe2\x80\x9cok\xe2\x80\x9d \xf0\x9f\x99\x82"},
      // A Windows author's name: u umlaut and the right single quote.
      {"M\xfcller\x92s", "M\xc3\xbcller\xe2\x80\x99s", "M\xc3\xbcller\xe2\x80\x99s"},
      {"\x80\xa0\xff", "\xe2\x82\xac\xc2\xa0\xc3\xbf", "\xe2\x82\xac\xc2\xa0\xc3\xbf"},
      {"\x81\x8d\x8f\x90\x9d", R + R + R + R + R, R + R + R + R + R},  // undefined in Windows-1252
      {"\xc0\xaf", "\xc3\x80\xc2\xaf", "\xc3\x80\xc2\xaf"},     // an overlong '/': two bytes
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac", "\xc3\xad\xc2\xa0\xe2\x82\xac"},  // a surrogate
      {"\xf4\x90\x80\x80", "\xc3\xb4" + R + "\xe2\x82\xac\xe2\x82\xac", "\xc3\xb4" + R + "\xe2\x82\xac\xe2\x82\xac"},
      {"\xe2\x82", "\xc3\xa2\xe2\x80\x9a", "\xc3\xa2\xe2\x80\x9a"},  // cut short at the end
      // Controls stay for JSON (which escapes them), not for a terminal.
      {"tab\there\x1b[31m\x7f", "tab\there\x1b[31m\x7f", "tab\there" + R + "[31m" + R},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(ValidUtf8(c.In), c.Valid);
    EXPECT_EQ(PrintableUtf8(c.In), c.Printable);
    // What comes out is well-formed: it goes through unchanged.
    EXPECT_EQ(ValidUtf8(c.Valid), c.Valid);
  }
}

TEST(Text, AnExcerptEndsAtACharacterBoundary) {
  const struct {
    std::string In;
    size_t Bytes;
    std::string Out;
  } cases[] = {
      {"short", 200, "short"},
      {"abcdef", 3, "abc..."},
      {"ab\xc3\xa9z", 3, "ab..."},          // not half of the é
      {"ab\xc3\xa9z", 4, "ab\xc3\xa9..."},
      {"\xe2\x80\x9c\xe2\x80\x9c", 4, "\xe2\x80\x9c..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(Excerpt(c.In, c.Bytes), c.Out);
  }
}

}  // namespace
