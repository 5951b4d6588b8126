#pragma once
// Small text helpers the review's files share.
#include <string>

namespace kavrin::review {

// The text with every byte that is not printable ASCII shown as '?', so that
// a message never carries raw bytes of a bad input to a terminal.
inline std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) out += (c >= 32 && c < 127) ? c : '?';
  return out;
}

inline std::string CellText(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// A score with its sign always written: "+350", "-900", "+0".
inline std::string SignedText(long long v) { return (v >= 0 ? "+" : "") + std::to_string(v); }

}  // namespace kavrin::review
