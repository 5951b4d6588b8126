/*
 * Makes text from outside into valid UTF-8 and shortens it. Convert walks the text once:
 * SequenceLength says how many bytes at the current place form a good sequence, those are copied,
 * and a byte that starts none is read as Windows-1252 and written by AppendUtf8. ValidUtf8 and
 * PrintableUtf8 differ in whether control characters are replaced. Excerpt and Trimmed just cut.
 */
#include "text.h"

#include <cctype>

namespace kavrin::manager {

namespace {

// Windows-1252's characters for the bytes 0x80..0x9f; 0 where it has none.
constexpr char32_t Cp1252High[32] = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};

constexpr char32_t Replacement = 0xfffd;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xc0 | (c >> 6));
    out += char(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += char(0xe0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3f));
    out += char(0x80 | (c & 0x3f));
  } else {
    out += char(0xf0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3f));
    out += char(0x80 | ((c >> 6) & 0x3f));
    out += char(0x80 | (c & 0x3f));
  }
}

// The length of the well-formed UTF-8 sequence at text[at] (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0.
size_t SequenceLength(std::string_view text, size_t at) {
  // Past the end this reads 0, which is no continuation byte, so a sequence cut off by the end of
  // the text yields 0.
  const auto byte = [&](size_t i) { return at + i < text.size() ? (unsigned char)text[at + i] : 0u; };
  const unsigned lead = byte(0);
  const auto tail = [&](size_t i) { return (byte(i) & 0xc0) == 0x80; };
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return tail(1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    const unsigned second = byte(1);
    // The second byte alone shows these: E0 80 80 would be an overlong U+0000, ED A0 80 the
    // surrogate U+D800.
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f)) return 0;
    return tail(1) && tail(2) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    const unsigned second = byte(1);
    if ((lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f)) return 0;
    return tail(1) && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}

std::string Convert(std::string_view text, bool printable) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const unsigned char lead = (unsigned char)text[at];
    const size_t length = SequenceLength(text, at);
    if (length == 0) {
      // Length 0 means the byte is 0x80 or above, so the table index stays within 0 to 31. From
      // 0xa0 on the byte is the code point itself: 0xe9 is U+00E9.
      const char32_t c = lead >= 0xa0 ? char32_t(lead) : Cp1252High[lead - 0x80];
      AppendUtf8(out, c ? c : Replacement);
      ++at;
    } else if (printable && length == 1 && ((lead < 0x20 && lead != '\t') || lead == 0x7f)) {
      AppendUtf8(out, Replacement);
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  // The common case, plain ASCII, is copied as it is.
  for (const char c : text)
    if ((unsigned char)c >= 0x80) return Convert(text, false);
  return std::string(text);
}

// No shortcut for plain ASCII here, since that can hold control characters too.
std::string PrintableUtf8(std::string_view text) { return Convert(text, true); }

std::string Excerpt(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // text[cut] is the first byte left out. For "caf" and a two-byte letter with maxBytes 4 it is
  // that letter's second byte, so cut drops to 3. The dots come on top of maxBytes.
  size_t cut = maxBytes;
  // Back to the start of a character: never past a continuation byte.
  while (cut > 0 && ((unsigned char)text[cut] & 0xc0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

// Text of white space alone gives an empty string, as the two ends meet.
std::string Trimmed(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  return text.substr(a, b - a);
}

}  // namespace kavrin::manager
