#pragma once
// Text that comes from outside (a brain's lines, a solver's answer, a
// request's path or headers, a name on the command line) made fit for JSON,
// a terminal and an SGF file. The JSON writer refuses bytes that are not
// UTF-8, so every such text passes through here on its way in.
#include <string>
#include <string_view>

namespace kavrin::manager {

// The text as valid UTF-8: well-formed sequences stay as they are; every
// other byte is read as Windows-1252 (a superset of Latin-1 in the printable
// range), which is what a brain written for Windows sends when it is not
// UTF-8; the five bytes Windows-1252 leaves undefined become U+FFFD.
std::string ValidUtf8(std::string_view text);

// ValidUtf8, and control characters other than the tab become U+FFFD, so
// that a line echoed to a terminal cannot move its cursor or change colours.
std::string PrintableUtf8(std::string_view text);

// At most maxBytes of the text, cut at a character boundary, with "..." when
// something was left out: a brain's long line quoted in a fault.
std::string Excerpt(std::string_view text, size_t maxBytes = 200);

// The text without the white space at either end.
std::string Trimmed(const std::string& text);

}  // namespace kavrin::manager
