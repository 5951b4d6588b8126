/*
 * Reads a request body made of one flat JSON object into a map, and writes text back out as JSON
 * string literals. ReadJsonObject drives a small parser whose single cursor, At, moves forward
 * through the text as each piece is recognised. The first mismatch ends the read with false; the
 * cursor is not put back, so a failed read cannot be resumed.
 */
#include "json.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

struct TParser {
  const std::string& Text;
  size_t At = 0;

  void Blanks() {
    while (At < Text.size() && (Text[At] == ' ' || Text[At] == '\t' || Text[At] == '\n' || Text[At] == '\r')) ++At;
  }
  // Skips blanks first, so callers need no whitespace handling between tokens. On a mismatch the
  // character stays unread, which lets the caller try another one.
  bool Take(char c) {
    Blanks();
    if (At < Text.size() && Text[At] == c) {
      ++At;
      return true;
    }
    return false;
  }
  // Writes one to three bytes, enough for an escape of four hex digits: 0xE9 gives C3 A9, since
  // 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29.
  static void Utf8(unsigned code, std::string& out) {
    if (code < 0x80) out += char(code);
    else if (code < 0x800) {
      out += char(0xC0 | (code >> 6));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xE0 | (code >> 12));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
  }
  bool String(std::string& out) {
    if (!Take('"')) return false;
    out.clear();
    while (At < Text.size()) {
      const char c = Text[At++];
      if (c == '"') return true;
      // A control character must come escaped. Without the cast, UTF-8 bytes would be negative
      // where char is signed and be refused here.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (At >= Text.size()) return false;
      const char e = Text[At++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (At + 4 > Text.size()) return false;
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = Text[At++];
            if (!std::isxdigit(static_cast<unsigned char>(h))) return false;
            code = code * 16 + unsigned(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(h) - 'a' + 10);
          }
          Utf8(code, out);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool Word(const char* word) {
    const std::string w = word;
    if (Text.compare(At, w.size(), w) != 0) return false;
    At += w.size();
    return true;
  }
  bool Value(TJsonValue& value) {
    Blanks();
    if (At >= Text.size()) return false;
    const char c = Text[At];
    if (c == '"') {
      value.Kind = TJsonValue::TKind::String;
      return String(value.Text);
    }
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      const char* start = Text.c_str() + At;
      char* end;
      value.Number = std::strtod(start, &end);
      if (end == start) return false;
      At += size_t(end - start);
      value.Kind = TJsonValue::TKind::Number;
      return true;
    }
    // Kind is set ahead of each test, and false leaves Number at its initial 0. Anything unknown,
    // { and [ included, ends at the null test and fails there.
    value.Kind = TJsonValue::TKind::Bool;
    if (Word("true")) {
      value.Number = 1;
      return true;
    }
    if (Word("false")) return true;
    value.Kind = TJsonValue::TKind::Null;
    return Word("null");
  }
};

}  // namespace

bool ReadJsonObject(const std::string& text, TJsonObject& object, std::string& error) {
  object.clear();
  TParser p{text};
  // Set in advance for the plain returns of false below; a bad value replaces it and success
  // clears it.
  error = "the body is not a JSON object";
  if (!p.Take('{')) return false;
  if (!p.Take('}')) {
    for (;;) {
      std::string name;
      TJsonValue value;
      if (!p.String(name) || !p.Take(':')) return false;
      if (!p.Value(value)) {
        error = "the value of \"" + name + "\" is not a string, number, true, false or null";
        return false;
      }
      // A repeated name keeps its last value.
      object[name] = value;
      // After a comma the loop demands another name, so a trailing comma is refused.
      if (p.Take(',')) continue;
      if (p.Take('}')) break;
      return false;
    }
  }
  p.Blanks();
  if (p.At != text.size()) return false;
  error.clear();
  return true;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}
