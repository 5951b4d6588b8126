// The marks of a reviewed game: what the solver's verdicts and the engine's
// scores of consecutive positions say about the move played between them.

#include <map>

#include "lib/proven.h"
#include "review.h"
#include "review_text.h"

namespace kavrin::review {

namespace {

std::vector<TCell> Cells(const std::vector<TVerdictMove>& line) {
  std::vector<TCell> cells;
  for (const TVerdictMove& m : line) cells.push_back({m.X, m.Y});
  return cells;
}

std::string WinWords(const TVerdict& v) {
  const char* how = v.Kind == "fours"    ? "a win by fours in "
                    : v.Kind == "threes" ? "a win by threes and fours in "
                                         : "a win by the engine's search in ";
  return how + std::to_string(v.Length);
}

}  // namespace

std::vector<TMark> MarkGame(const TReviewGame& game, const std::vector<TPositionReview>& positions, long long drop) {
  std::map<int, const TPositionReview*> at;
  for (const TPositionReview& p : positions) at[p.Ply] = &p;
  auto position = [&](int ply) -> const TPositionReview* {
    const auto found = at.find(ply);
    return found == at.end() ? nullptr : found->second;
  };
  const int moves = int(game.Moves.size());
  std::vector<TMark> marks;
  std::map<int, bool> kept;  // a move played from a won position kept the win
  for (int p = game.Opening; p < moves; ++p) {
    const TPositionReview* before = position(p);
    const TPositionReview* after = position(p + 1);
    if (!before || !after) continue;
    const TPositionReview* next = position(p + 2);
    const TCell& played = game.Moves[size_t(p)];
    const bool five = after->Five;

    // A win of the mover's: kept or missed. The win is kept by its first
    // move, by the five, when the mover still wins at its next turn, or,
    // when the game stops before that turn, when the mover's win as if it
    // were to move again got shorter.
    const TVerdict& win = before->Mover;
    if (win.Win() && !win.Line.empty()) {
      const TCell first{win.Line[0].X, win.Line[0].Y};
      const bool keeps = five || played == first ||
                         (next ? !next->Five && next->Mover.Win()
                               : after->Opponent.Win() && after->Opponent.Length < win.Length);
      kept[p] = keeps;
      if (keeps && !five) marks.push_back({p, "kept", "kept the win", p, Cells(win.Line)});
      if (!keeps)
        marks.push_back({p, "missed", "missed " + WinWords(win) + " (" + CellText(first.X, first.Y) + ")", p,
                         Cells(win.Line)});
    }

    // A win the move left the opponent, which it did not hold already: at
    // its own turn before, the opponent had no win, or threw it away.
    const TPositionReview* earlier = position(p - 1);
    const bool alreadyLost = earlier && earlier->Mover.Win() && kept.count(p - 1) && kept[p - 1];
    if (!five && after->Mover.Win() && !alreadyLost)
      marks.push_back({p, "allowed", "allowed " + WinWords(after->Mover), p + 1, Cells(after->Mover.Line)});

    // The five: since when the winner held the win at every own turn (each
    // of those moves kept it, as the win at the next turn shows).
    if (five) {
      int from = p;
      for (int t = p - 2; t >= game.Opening; t -= 2) {
        const TPositionReview* own = position(t);
        if (!own || !own->Mover.Win()) break;
        from = t;
      }
      if (from < p)
        marks.push_back({p, "winFrom", "the forced win was there from move " + std::to_string(from + 1), from,
                         Cells(position(from)->Mover.Line)});
    }

    // The engine's score from the mover's view, before and after the move.
    if (!five && before->Engine.Score && after->Engine.Score) {
      const long long was = *before->Engine.Score, now = -*after->Engine.Score;
      // A fall to or from a proven result is the solver's to mark.
      const bool proven = IsProven(was) || IsProven(now);
      if (!proven && was - now >= drop)
        marks.push_back({p, "scoreFell", "the score fell from " + SignedText(was) + " to " + SignedText(now), p + 1,
                         after->Engine.Line});
    }
  }
  return marks;
}

}  // namespace kavrin::review
