// The solver's reports: the plain text a person reads and the one-line JSON
// object a program reads, both written from the same records.

#include <nlohmann/json.hpp>

#include "solver.h"

namespace kavrin::solve {

namespace {

const char* KindName(TWinKind kind) {
  return kind == TWinKind::Fours ? "fours" : kind == TWinKind::Threes ? "threes" : "none";
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const TLineMove& m) {
  j = nlohmann::ordered_json{{"x", m.X}, {"y", m.Y}, {"side", m.Attacker ? "attacker" : "defender"}};
  if (m.Attacker) {
    nlohmann::ordered_json cells = nlohmann::ordered_json::array();
    for (const TLineCell& c : m.Defences) cells.push_back({c.X, c.Y});
    j["defences"] = cells;
    nlohmann::ordered_json fours = nlohmann::ordered_json::array();
    for (const TLineCell& c : m.CounterFours) fours.push_back({c.X, c.Y});
    j["counterFours"] = fours;
  }
}

void to_json(nlohmann::ordered_json& j, const TSideSolution& s) {
  j = nlohmann::ordered_json{
      {"toMove", s.ToMove.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s.ToMove)},
      {"verdict", KindName(s.Kind)},
      {"length", s.Length},
      {"text", s.Text()},
      {"line", s.Line},
      {"ms", int64_t(s.Ms + 0.5)}};
}

namespace {

std::string SideText(const TSideSolution& s) {
  std::string out = s.Text() + "\n";
  for (const TLineMove& m : s.Line) {
    out += (m.Attacker ? "attacker " : "defender ") + std::to_string(m.X) + "," + std::to_string(m.Y);
    if (!m.Defences.empty()) {
      out += " defences";
      for (const TLineCell& c : m.Defences) out += " " + std::to_string(c.X) + "," + std::to_string(c.Y);
    }
    if (!m.CounterFours.empty()) {
      out += " counter-fours";
      for (const TLineCell& c : m.CounterFours) out += " " + std::to_string(c.X) + "," + std::to_string(c.Y);
    }
    out += "\n";
  }
  return out;
}

}  // namespace

std::string ReportText(const TSolveReport& report) {
  std::string out = SideText(report.Mover);
  if (report.Other) out += "other side: " + SideText(*report.Other);
  return out;
}

std::string ReportJson(const TSolveReport& report) {
  nlohmann::ordered_json j = report.Mover;
  if (report.Other) j["other"] = *report.Other;
  return j.dump() + "\n";
}

}  // namespace kavrin::solve
