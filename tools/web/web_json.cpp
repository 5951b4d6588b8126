/*
 * Turns the text of a request into a filled record, and two answer records into JSON. ReadBody
 * parses the text into one object, then a from_json takes its fields out by NeedField and
 * ReadField and checks the values that have a fixed range or set of words. Since a missing
 * optional field leaves the record untouched, the initial values in the records act as the
 * defaults of the protocol and pass through the same checks. A refusal is thrown midway, so the
 * record may be half filled by then.
 */
#include "web_json.h"

namespace kavrin::web {

namespace {

std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }

}  // namespace

TJson ReadBody(const std::string& body) {
  if (body.empty()) return TJson::object();
  TJson parsed;
  // The key being read, so that a number too large for any type (1e400)
  // is refused by the name of its field.
  std::string key;
  // The parser reports a key before it reads the value, so when a number overflows, key still
  // holds the name it belongs to. Returning true keeps every value in the result.
  const TJson::parser_callback_t watch = [&key](int, TJson::parse_event_t event, TJson& value) {
    if (event == TJson::parse_event_t::key) key = value.get<std::string>();
    return true;
  };
  try {
    parsed = TJson::parse(body, watch);
  } catch (const TJson::parse_error& e) {
    throw TBadRequest("the request is not valid JSON (at byte " + std::to_string(e.byte) + ")");
  } catch (const TJson::out_of_range&) {
    // No key has been seen when the number stands outside any object, as in a body of just 1e400.
    throw TBadRequest((key.empty() ? std::string("a number") : Quoted(key.c_str())) + " is out of range");
  }
  // Valid JSON such as 5 or [1] gets this far and is refused here, as the field readers look
  // values up by name.
  if (!parsed.is_object()) throw TBadRequest("the request must be a JSON object");
  return parsed;
}

void ReadField(const TJson& body, const char* name, int& value) {
  const auto it = body.find(name);
  if (it == body.end()) return;
  // 5 passes; 5.0, "5" and null do not, so a null is not the same as leaving the field out.
  if (!it->is_number_integer()) throw TBadRequest(Quoted(name) + " must be a whole number");
  // Both ends are allowed: 1000000000 is taken, 1000000001 refused.
  if (*it < -1000000000LL || *it > 1000000000LL) throw TBadRequest(Quoted(name) + " is out of range");
  value = it->get<int>();
}

void ReadField(const TJson& body, const char* name, bool& value) {
  const auto it = body.find(name);
  if (it == body.end()) return;
  if (!it->is_boolean()) throw TBadRequest(Quoted(name) + " must be true or false");
  value = it->get<bool>();
}

void ReadField(const TJson& body, const char* name, std::string& value) {
  const auto it = body.find(name);
  if (it == body.end()) return;
  if (!it->is_string()) throw TBadRequest(Quoted(name) + " must be a string");
  value = it->get<std::string>();
}

// Checks presence only; the type is left to the ReadField after it. Without this check, {"x":3}
// would quietly keep Y at 0.
void NeedField(const TJson& body, const char* name) {
  if (!body.contains(name)) throw TBadRequest(std::string("the request needs ") + Quoted(name));
}

void from_json(const TJson& body, TMoveRequest& request) {
  NeedField(body, "x");
  NeedField(body, "y");
  ReadField(body, "x", request.X);
  ReadField(body, "y", request.Y);
}

void from_json(const TJson& body, THandOverRequest& request) {
  std::string first;
  ReadField(body, "first", first);
  if (!first.empty() && first != "person" && first != "engine")
    throw TBadRequest("\"first\" must be \"person\" or \"engine\"");
  // "engine" gives 1 and "person" 0; a missing or empty "first" gives -1.
  request.EngineFirst = first.empty() ? -1 : first == "engine";
}

void from_json(const TJson& body, TSgfRequest& request) {
  NeedField(body, "sgf");
  ReadField(body, "sgf", request.Sgf);
}

void from_json(const TJson& body, TRewindRequest& request) {
  NeedField(body, "ply");
  ReadField(body, "ply", request.Ply);
  ReadField(body, "engine", request.Engine);
}

void from_json(const TJson& body, TThinkRequest& request) {
  ReadField(body, "ply", request.Ply);
  ReadField(body, "ms", request.Ms);
}

void from_json(const TJson& body, TReviewRequest& request) {
  ReadField(body, "solveMs", request.SolveMs);
  ReadField(body, "engineMs", request.EngineMs);
  // Checked after reading, so the defaults are covered too. A solve needs at least 1 ms, while 0
  // is allowed for the engine.
  if (request.SolveMs < 1 || request.SolveMs > 60000) throw TBadRequest("\"solveMs\" must be from 1 to 60000");
  if (request.EngineMs < 0 || request.EngineMs > 60000) throw TBadRequest("\"engineMs\" must be from 0 to 60000");
}

void from_json(const TJson& body, TNodeRequest& request) {
  NeedField(body, "node");
  ReadField(body, "node", request.Node);
}

void from_json(const TJson& body, TVariationRequest& request) {
  NeedField(body, "moves");
  ReadField(body, "ply", request.Ply);
  const TJson& moves = body.at("moves");
  if (!moves.is_array() || moves.size() > 400) throw TBadRequest("\"moves\" must be a list of at most 400 [x, y]");
  for (const TJson& m : moves) {
    // The size is tested before m[0] and m[1], since indexing past the end of a const array is
    // undefined.
    if (!m.is_array() || m.size() != 2 || !m[0].is_number_integer() || !m[1].is_number_integer())
      throw TBadRequest("each move must be [x, y]");
    request.Moves.push_back({m[0].get<int>(), m[1].get<int>()});
  }
}

void from_json(const TJson& body, TEditRequest& request) {
  ReadField(body, "action", request.Action);
  ReadField(body, "x", request.X);
  ReadField(body, "y", request.Y);
  ReadField(body, "stone", request.Stone);
  ReadField(body, "toMove", request.ToMove);
  // All three words are checked whatever the action, so a "clear" with a bad "stone" is refused as
  // well.
  if (request.Action != "enter" && request.Action != "stone" && request.Action != "clear" && request.Action != "done")
    throw TBadRequest("\"action\" must be \"enter\", \"stone\", \"clear\" or \"done\"");
  if (request.Stone != "black" && request.Stone != "white" && request.Stone != "erase")
    throw TBadRequest("\"stone\" must be \"black\", \"white\" or \"erase\"");
  if (!request.ToMove.empty() && request.ToMove != "black" && request.ToMove != "white")
    throw TBadRequest("\"toMove\" must be \"black\" or \"white\"");
}

void from_json(const TJson& body, TTransformRequest& request) {
  NeedField(body, "kind");
  ReadField(body, "kind", request.Kind);
}

void to_json(TJson& out, const TPoint& point) { out = TJson{{"x", point.X}, {"y", point.Y}}; }

void to_json(TJson& out, const TErrorAnswer& answer) {
  out = TJson{{"error", answer.Error}};
  if (answer.RetryMs > 0) out["retryMs"] = answer.RetryMs;
}

}  // namespace kavrin::web
