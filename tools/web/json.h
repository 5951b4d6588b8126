#pragma once
#include <map>
#include <string>

// The page's requests are small flat JSON objects: names with strings,
// numbers, true, false or null. Nested values are refused.
struct TJsonValue {
  enum class TKind { String, Number, Bool, Null } Kind = TKind::Null;
  std::string Text;   // a string's contents
  double Number = 0;  // a number, or 1/0 for true/false
};
using TJsonObject = std::map<std::string, TJsonValue>;

// Reads one object; false with a reason in error for anything else.
bool ReadJsonObject(const std::string& text, TJsonObject& object, std::string& error);

// The text as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);
