// The review's records as JSON and back: the result file a shard writes, the
// --json output, and the lines a worker process answers with. Every field is
// written and read here once (the schema is at the top of review.h).

#include <nlohmann/json.hpp>

#include "review.h"
#include "review_json.h"
#include "review_text.h"

namespace kavrin::review {

using nlohmann::ordered_json;

namespace {

// Cells are stored as two-element arrays, x first; CellFrom relies on that order.
ordered_json CellJson(const TCell& c) { return ordered_json::array({c.X, c.Y}); }

TCell CellFrom(const ordered_json& j) {
  // The size is checked because a longer array would otherwise lose its extra values silently. The
  // exception, like those of the JSON library, ends in the catch of ReadPositionJsonLine or
  // ReadResultJson.
  if (!j.is_array() || j.size() != 2) throw std::runtime_error("a cell is not [x, y]");
  return {j.at(0).get<int>(), j.at(1).get<int>()};
}

ordered_json CellsJson(const std::vector<TCell>& cells) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  ordered_json a = ordered_json::array();
  for (const TCell& c : cells) a.push_back(CellJson(c));
  return a;
}

std::vector<TCell> CellsFrom(const ordered_json& j) {
  std::vector<TCell> cells;
  for (const ordered_json& c : j) cells.push_back(CellFrom(c));
  return cells;
}

}  // namespace

// This and the other to_json and from_json pairs are found by the JSON library through their
// argument types, which is how nested records and vectors of them convert without a direct call.
void to_json(ordered_json& j, const TReviewSettings& s) {
  j = ordered_json{{"solveMs", s.SolveMs}, {"engineMs", s.EngineMs}, {"engine", s.Engine}, {"drop", s.Drop}};
}
void from_json(const ordered_json& j, TReviewSettings& s) {
  // at() throws on a missing key, so each setting must be present; no default is filled in.
  j.at("solveMs").get_to(s.SolveMs);
  j.at("engineMs").get_to(s.EngineMs);
  j.at("engine").get_to(s.Engine);
  j.at("drop").get_to(s.Drop);
}

// The "move" field repeats the first cell of the line for readers of the JSON, or is null when the
// line is empty. Reading back ignores it and rebuilds the line alone.
void to_json(ordered_json& j, const TVerdict& v) {
  ordered_json line = ordered_json::array();
  for (const TVerdictMove& m : v.Line)
    line.push_back({{"x", m.X}, {"y", m.Y}, {"side", m.Attacker ? "attacker" : "defender"}});
  j = ordered_json{{"verdict", v.Kind},
                   {"length", v.Length},
                   {"text", v.Text},
                   {"move", v.Line.empty() ? ordered_json(nullptr) : CellJson({v.Line[0].X, v.Line[0].Y})},
                   {"line", line},
                   {"unwalked", v.Unwalked},
                   {"ms", v.Ms}};
}
void from_json(const ordered_json& j, TVerdict& v) {
  j.at("verdict").get_to(v.Kind);
  // An unknown kind must stop here: WinWords words whatever is neither fours nor threes as a win
  // by the engine's search.
  if (v.Kind != "fours" && v.Kind != "threes" && v.Kind != "engine" && v.Kind != "none")
    throw std::runtime_error("an unknown verdict");
  j.at("length").get_to(v.Length);
  j.at("text").get_to(v.Text);
  // The moves are appended, so a record that is reused must be emptied first.
  v.Line.clear();
  for (const ordered_json& m : j.at("line"))
    v.Line.push_back({m.at("x").get<int>(), m.at("y").get<int>(), m.at("side").get<std::string>() == "attacker"});
  j.at("unwalked").get_to(v.Unwalked);
  j.at("ms").get_to(v.Ms);
}

void to_json(ordered_json& j, const TEngineView& e) {
  // An engine that was not run is written as null for the whole view, which keeps it apart from
  // one that ran and found no score.
  if (!e.Run) {
    j = nullptr;
    return;
  }
  // A missing score is null and a score of 0 is the number 0, so the two stay distinct on the way
  // back.
  j = ordered_json{{"score", e.Score ? ordered_json(*e.Score) : ordered_json(nullptr)},
                   {"depth", e.Depth},
                   {"move", e.Move ? CellJson(*e.Move) : ordered_json(nullptr)},
                   {"line", CellsJson(e.Line)},
                   {"proven", e.Proven.empty() ? ordered_json(nullptr) : ordered_json(e.Proven)},
                   {"report", e.Report},
                   {"ms", e.Ms}};
  // The key exists only when there is an error, hence the contains() test in from_json.
  if (!e.Error.empty()) j["error"] = e.Error;
}
void from_json(const ordered_json& j, TEngineView& e) {
  // Resets everything first, because null or absent fields are skipped below and would otherwise
  // keep values from an earlier use.
  e = TEngineView();
  if (j.is_null()) return;
  e.Run = true;
  if (!j.at("score").is_null()) e.Score = j.at("score").get<long long>();
  j.at("depth").get_to(e.Depth);
  if (!j.at("move").is_null()) e.Move = CellFrom(j.at("move"));
  e.Line = CellsFrom(j.at("line"));
  if (!j.at("proven").is_null()) j.at("proven").get_to(e.Proven);
  j.at("report").get_to(e.Report);
  j.at("ms").get_to(e.Ms);
  if (j.contains("error")) j.at("error").get_to(e.Error);
}

void to_json(ordered_json& j, const TPositionReview& p) {
  j = ordered_json{{"ply", p.Ply},
                   {"toMove", p.BlackToMove ? "black" : "white"},
                   {"five", p.Five},
                   {"engine", p.Engine},
                   {"solver", {{"mover", p.Mover}, {"opponent", p.Opponent}}}};
}
void from_json(const ordered_json& j, TPositionReview& p) {
  j.at("ply").get_to(p.Ply);
  // Any text other than "black" reads as white to move.
  p.BlackToMove = j.at("toMove").get<std::string>() == "black";
  j.at("five").get_to(p.Five);
  j.at("engine").get_to(p.Engine);
  j.at("solver").at("mover").get_to(p.Mover);
  j.at("solver").at("opponent").get_to(p.Opponent);
}

void to_json(ordered_json& j, const TGameReview& g) {
  ordered_json marks = ordered_json::array();
  // Plies count from 0 and moves from 1: a mark at ply 4 is written as move 5 by black. Both
  // "move" and "colour" follow from the ply, so from_json does not read them.
  for (const TMark& m : g.Marks)
    marks.push_back({{"ply", m.Ply},
                     {"move", m.Ply + 1},
                     {"colour", m.Ply % 2 == 0 ? "black" : "white"},
                     {"kind", m.Kind},
                     {"text", m.Text},
                     {"fromPly", m.FromPly},
                     {"line", CellsJson(m.Line)}});
  j = ordered_json{{"index", g.Game.Index},     {"source", g.Game.Source}, {"name", g.Game.Name},
                   {"black", g.Game.Black},     {"white", g.Game.White},   {"result", g.Game.Result},
                   {"opening", g.Game.Opening}, {"moves", CellsJson(g.Game.Moves)},
                   {"positions", g.Positions},  {"marks", marks}};
}
void from_json(const ordered_json& j, TGameReview& g) {
  j.at("index").get_to(g.Game.Index);
  j.at("source").get_to(g.Game.Source);
  j.at("name").get_to(g.Game.Name);
  j.at("black").get_to(g.Game.Black);
  j.at("white").get_to(g.Game.White);
  j.at("result").get_to(g.Game.Result);
  j.at("opening").get_to(g.Game.Opening);
  // CellsFrom is called by name since TCell has no from_json of its own here; the positions on the
  // next line convert through theirs.
  g.Game.Moves = CellsFrom(j.at("moves"));
  j.at("positions").get_to(g.Positions);
  g.Marks.clear();
  for (const ordered_json& m : j.at("marks"))
    g.Marks.push_back({m.at("ply").get<int>(), m.at("kind").get<std::string>(), m.at("text").get<std::string>(),
                       m.at("fromPly").get<int>(), CellsFrom(m.at("line"))});
}

// Without an indent dump() writes no line breaks, and those inside strings are escaped, so the
// record stays on one line. The caller adds the line end.
std::string PositionJsonLine(const TPositionReview& position) { return ordered_json(position).dump(); }

// Returns false for a cut-off line as well as for wrong fields. The position may be partly
// overwritten by then, so it must not be used after a false.
bool ReadPositionJsonLine(const std::string& line, TPositionReview& position) {
  try {
    ordered_json::parse(line).get_to(position);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string ResultJson(const TReviewResult& r, bool pretty) {
  const ordered_json j{{"tool", "kavrin-review"},
                       {"version", 1},
                       {"settings", r.Settings},
                       {"shard", {{"k", r.Shard.K}, {"n", r.Shard.N}}},
                       {"totalGames", r.TotalGames},
                       {"list", r.List},
                       {"games", r.Games}};
  // An indent of 1 spreads the result over lines, while -1 keeps the whole object on one.
  return j.dump(pretty ? 1 : -1) + "\n";
}

// Fills r field by field, so after a false return it may be half filled and only the error counts.
bool ReadResultJson(const std::string& text, TReviewResult& r, std::string& error) {
  try {
    const ordered_json j = ordered_json::parse(text);
    // The object test has to come first, because value() throws on anything else, and a plain
    // array should get this sentence rather than the library's message.
    if (!j.is_object() || j.value("tool", "") != "kavrin-review") {
      error = "it is not a kavrin-review result";
      return false;
    }
    // Checked before the other fields, so that a result of another version is named as such
    // instead of failing on a key it lacks.
    if (j.at("version").get<int>() != 1) {
      error = "it is a kavrin-review result of another version";
      return false;
    }
    j.at("settings").get_to(r.Settings);
    j.at("shard").at("k").get_to(r.Shard.K);
    j.at("shard").at("n").get_to(r.Shard.N);
    j.at("totalGames").get_to(r.TotalGames);
    j.at("list").get_to(r.List);
    j.at("games").get_to(r.Games);
    // Keeps the same bounds as ParseShard, apart from its upper limit on N: 3/2 and 0/4 are
    // refused, 1/1 passes.
    if (r.Shard.N < 1 || r.Shard.K < 1 || r.Shard.K > r.Shard.N) {
      error = "its shard is not K/N with 1 <= K <= N";
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    // The library's message can quote bytes of the input, so it goes through Printable before it
    // is shown.
    error = "it is not a kavrin-review result (" + Printable(e.what()) + ")";
    return false;
  }
}

}  // namespace kavrin::review
