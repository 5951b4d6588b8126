#pragma once
// The server's JSON: every request body is read into a plain record and
// every answer written from one, with nlohmann-json's from_json/to_json
// beside each record. A malformed body fails in one place: TBadRequest,
// answered 400 with its sentence.
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavrin::web {

// Keys stay in the order the records write them.
using TJson = nlohmann::ordered_json;

struct TBadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A request body as a JSON object; an empty body is {}.
TJson ReadBody(const std::string& body);

// Optional fields of a request: left as they are when absent, TBadRequest
// when present with the wrong type.
void ReadField(const TJson& body, const char* name, int& value);
void ReadField(const TJson& body, const char* name, bool& value);
void ReadField(const TJson& body, const char* name, std::string& value);
// A field that must be there.
void NeedField(const TJson& body, const char* name);

// The bodies of the game requests.
struct TMoveRequest {
  int X = 0, Y = 0;
};
void from_json(const TJson& body, TMoveRequest& request);

struct THandOverRequest {
  int EngineFirst = -1;  // -1 as the new game said, 0 the person, 1 the brain
};
void from_json(const TJson& body, THandOverRequest& request);

struct TSgfRequest {
  std::string Sgf;
};
void from_json(const TJson& body, TSgfRequest& request);

// Back to the position after the first Ply moves; -1 keeps all of them.
struct TRewindRequest {
  int Ply = -1;
  bool Engine = false;  // the brain moves next
};
void from_json(const TJson& body, TRewindRequest& request);

// An analysis or a solve of the position after the first Ply moves (-1:
// all); Ms 0 for an analysis means until stopped.
struct TThinkRequest {
  int Ply = -1;
  int Ms = 5000;
};
void from_json(const TJson& body, TThinkRequest& request);

// A review of the game's line: {"solveMs":n, "engineMs":n}, each side's
// solve and the engine's look at every position.
struct TReviewRequest {
  int SolveMs = 300;
  int EngineMs = 300;
};
void from_json(const TJson& body, TReviewRequest& request);

// A node of the game's tree: {"node":n}.
struct TNodeRequest {
  int Node = -1;
};

// Moves to add as a variation after the first Ply moves of the game's line:
// {"ply":n, "moves":[[x,y],...]}.
struct TVariationRequest {
  int Ply = -1;
  std::vector<std::pair<int, int>> Moves;
};

// The editor: {"action":"enter"|"stone"|"clear"|"done", "x","y",
// "stone":"black"|"white"|"erase", "toMove":"black"|"white"}.
struct TEditRequest {
  std::string Action = "stone";
  int X = -1, Y = -1;
  std::string Stone = "black";
  std::string ToMove;  // empty: as it is
};
void from_json(const TJson& body, TEditRequest& request);

// {"kind":"rotate"|"flip"}
struct TTransformRequest {
  std::string Kind;
};

// A board point in answers: {"x":9,"y":9}.
struct TPoint {
  int X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};
void to_json(TJson& out, const TPoint& point);

void from_json(const TJson& body, TNodeRequest& request);
void from_json(const TJson& body, TVariationRequest& request);
void from_json(const TJson& body, TTransformRequest& request);

// The error answer: {"error":"..."} and, for a full server, "retryMs".
struct TErrorAnswer {
  std::string Error;
  int RetryMs = 0;  // above 0: the request may succeed when tried again then
};
void to_json(TJson& out, const TErrorAnswer& answer);

// Writes nothing for an empty optional, so that "field": null is explicit.
template <class T>
TJson OrNull(const std::optional<T>& value) {
  return value ? TJson(*value) : TJson(nullptr);
}

}  // namespace kavrin::web
