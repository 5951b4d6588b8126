// The threat cells of a position for both sides: where one stone would make
// a five, an open four or a four. The web board draws them; they come from
// the engine's own pattern judgement, so the page and the engine never
// disagree about a shape.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "board/board.h"
#include "solver.h"

namespace kavrin::solve {

namespace {

std::vector<TLineCell> SortedCells(const TStoneList& list) {
  std::vector<TLineCell> cells;
  for (const TStone* s : list) cells.push_back({s->X, s->Y});
  std::sort(cells.begin(), cells.end(),
            [](const TLineCell& a, const TLineCell& b) { return a.X != b.X ? a.X < b.X : a.Y < b.Y; });
  return cells;
}

TThreatCellSet SideThreats(const TBoard& b, int sideIndex) {
  return {SortedCells(b.ThreatCells[sideIndex][TL_FIVE]), SortedCells(b.ThreatCells[sideIndex][TL_OPEN_FOUR]),
          SortedCells(b.ThreatCells[sideIndex][TL_FOUR])};
}

nlohmann::ordered_json CellsJson(const std::vector<TLineCell>& cells) {
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  for (const TLineCell& c : cells) j.push_back({c.X, c.Y});
  return j;
}

nlohmann::ordered_json SetJson(const TThreatCellSet& set) {
  return nlohmann::ordered_json{
      {"five", CellsJson(set.Five)}, {"openFour", CellsJson(set.OpenFour)}, {"four", CellsJson(set.Four)}};
}

}  // namespace

TThreatMap PositionThreats(const TSolvePosition& position) {
  TBoard& b = *Board;
  b.NewGame();
  for (const TPlacedStone& s : position.Stones) b.PlaceStone(s.Side, s.X, s.Y);
  const TThreatCellSet mover = SideThreats(b, 0), other = SideThreats(b, 1);
  if (position.ToMove == "white") return {other, mover};
  return {mover, other};
}

std::string ThreatsJson(const TThreatMap& threats) {
  const nlohmann::ordered_json j{{"black", SetJson(threats.Black)}, {"white", SetJson(threats.White)}};
  return j.dump() + "\n";
}

}  // namespace kavrin::solve
