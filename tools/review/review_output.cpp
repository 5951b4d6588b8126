// What a review prints: the table a player reads, and the games as SGF with
// a comment and a mark on each marked move and the refuting lines as
// variations. Both are written from the result alone, so a merge of shard
// results prints what one run over the same games prints.

#include <cstdio>

#include "review.h"
#include "review_text.h"

namespace kavrin::review {

namespace {

// Text that fills or exceeds the width still gets one blank after it, so an over-long cell shifts
// the rest of the row but never runs into the next cell.
std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// Adds no separator of its own, so the caller appends one.
std::string RightAligned(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string VerdictCell(const TVerdict& v) {
  // Unwalked is looked at only when Win() is false: it tells a win proven without a line from no
  // win at all.
  if (!v.Win()) return v.Unwalked ? "win, no line" : "-";
  std::string text = v.Kind + " " + std::to_string(v.Length);
  if (!v.Line.empty()) text += " (" + CellText(v.Line[0].X, v.Line[0].Y) + ")";
  return text;
}

std::string ScoreCell(const TEngineView& e) {
  // The order of the tests matters: a failed look has Run set too, and a proven result is shown as
  // a word even when a score is present.
  if (!e.Run) return "-";
  if (!e.Error.empty()) return "failed";
  if (e.Proven == "win") return "win";
  if (e.Proven == "loss") return "loss";
  return e.Score ? SignedText(*e.Score) : "-";
}

std::string GameHeading(const TGameReview& g) {
  std::string text = "game " + std::to_string(g.Game.Index + 1) + ": " + g.Game.Source;
  std::string who;
  if (!g.Game.Black.empty()) who += "black " + g.Game.Black;
  // The comma goes in only when something stands before it, so a heading with white and a result
  // but no black still starts cleanly.
  if (!g.Game.White.empty()) who += (who.empty() ? "" : ", ") + std::string("white ") + g.Game.White;
  if (!g.Game.Result.empty()) who += (who.empty() ? "" : ", ") + std::string("result ") + g.Game.Result;
  if (!who.empty()) text += " (" + who + ")";
  const size_t moves = g.Game.Moves.size();
  text += ", " + std::to_string(moves) + (moves == 1 ? " move" : " moves");
  if (g.Game.Opening > 0)
    text += ", an opening of " + std::to_string(g.Game.Opening) + (g.Game.Opening == 1 ? " stone" : " stones");
  return text + "\n";
}

// Letters count from 'a' at 0, column first: cell 9,10 becomes "jk".
std::string Point(const TCell& c) { return std::string(1, char('a' + c.X)) + char('a' + c.Y); }

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // In SGF a bare ']' ends the value and a backslash escapes the next character, so a name such
    // as "a]b" would otherwise close its property early.
    if (c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Colour comes from parity alone, ply 0 being black's, so branches must pass the true ply of each
// move.
std::string MoveNode(int ply, const TCell& c) { return std::string(";") + (ply % 2 == 0 ? "B[" : "W[") + Point(c) + "]"; }

// One game's tree: the main line, and at every move with a refuting line a
// branch beside it. The main line is always the first branch, so a reader
// that follows first branches reads the game as it was played.
class TSgfTree {
 public:
  explicit TSgfTree(const TGameReview& g) : G(g) {}

  // Moves without variations are appended as plain nodes. The first move that has one opens a
  // parenthesis holding that move and, by recursion, the rest of the game; its variations follow
  // as siblings. For moves A, B, C with a variation V at B the shape is ;A(;B;C)(V).
  std::string Sequence(int from) const {
    std::string out;
    const int moves = int(G.Game.Moves.size());
    for (int i = from; i < moves; ++i) {
      const std::vector<std::string> variations = Variations(i);
      if (variations.empty()) {
        out += Node(i);
        continue;
      }
      out += "(" + Node(i) + Sequence(i + 1) + ")";
      for (const std::string& v : variations) out += "(" + v + ")";
      // The recursive call has already written the later moves; staying in the loop would write
      // them again.
      return out;
    }
    return out;
  }

 private:
  std::string Node(int ply) const {
    std::string node = MoveNode(ply, G.Game.Moves[size_t(ply)]);
    // Opening stones get this label only; their marks are not looked at.
    if (ply < G.Game.Opening) return node + "C[opening]";
    std::string comment;
    bool bad = false, good = false;
    for (const TMark& m : G.Marks) {
      if (m.Ply != ply) continue;
      comment += (comment.empty() ? "" : "\n") + m.Text;
      (m.Kind == "kept" || m.Kind == "winFrom" ? good : bad) = true;
    }
    if (comment.empty()) return node;
    node += "C[" + Escaped(comment) + "]MA[" + Point(G.Game.Moves[size_t(ply)]) + "]";
    // One bad mark outweighs the good ones on the same move, because SGF does not allow BM and TE
    // in one node.
    if (bad) node += "BM[1]";
    else if (good) node += "TE[1]";
    return node;
  }

  // The branches at move ply: a missed win instead of the move; the move
  // and the opponent's win, or the engine's refutation, after it.
  std::vector<std::string> Variations(int ply) const {
    std::vector<std::string> out;
    for (const TMark& m : G.Marks) {
      // Marks of other kinds give no branch even when they carry a line; their text still reaches
      // the main line through Node.
      if (m.Ply != ply || m.Line.empty() || (m.Kind != "missed" && m.Kind != "allowed" && m.Kind != "scoreFell"))
        continue;
      std::string branch;
      int at = ply;
      // A line that starts one ply later answers the played move, so that move is repeated first:
      // at ply 6 the branch is black's played move, then the line from ply 7 with white. Otherwise
      // the line starts at this ply, in place of the move.
      if (m.FromPly == ply + 1) branch += MoveNode(at++, G.Game.Moves[size_t(ply)]);
      for (size_t k = 0; k < m.Line.size(); ++k) {
        branch += MoveNode(at++, m.Line[k]);
        if (k == 0) branch += "C[" + Escaped(m.Text) + "]";
      }
      out.push_back(branch);
    }
    return out;
  }

  // A reference, not a copy: the review must outlive the tree.
  const TGameReview& G;
};

}  // namespace

std::string ResultTable(const TReviewResult& r) {
  const TReviewSettings& s = r.Settings;
  char head[256];
  std::snprintf(head, sizeof head, "solver %.0f ms a side, engine %s\n", s.SolveMs,
                s.EngineMs > 0 ? (std::to_string(s.EngineMs) + " ms a position").c_str() : "not run");
  std::string out = head;
  for (const TGameReview& g : r.Games) {
    out += "\n" + GameHeading(g);
    out += "  move colour played  score      depth engine  mover's win        opponent's win     marks\n";
    int marks = 0;
    for (const TPositionReview& p : g.Positions) {
      // Positions run one past the last move: in a 30-move game ply 29 is the row of move 30, and
      // ply 30 is the "end" row, which has no move to index.
      const bool last = p.Ply >= int(g.Game.Moves.size());
      std::string row = RightAligned(last ? "end" : std::to_string(p.Ply + 1), 6) + " ";
      row += Padded(p.BlackToMove ? "black" : "white", 7);
      row += Padded(last ? "-" : CellText(g.Game.Moves[size_t(p.Ply)].X, g.Game.Moves[size_t(p.Ply)].Y), 7);
      if (p.Five) {
        out += row + "five in a row: the game is over\n";
        continue;
      }
      row += Padded(ScoreCell(p.Engine), 11);
      row += Padded(p.Engine.Run && p.Engine.Depth >= 0 ? std::to_string(p.Engine.Depth) : "-", 6);
      row += Padded(p.Engine.Move ? CellText(p.Engine.Move->X, p.Engine.Move->Y) : "-", 8);
      row += Padded(VerdictCell(p.Mover), 19);
      row += Padded(VerdictCell(p.Opponent), 19);
      std::string texts;
      for (const TMark& m : g.Marks)
        if (m.Ply == p.Ply) {
          texts += (texts.empty() ? "" : "; ") + m.Text;
          ++marks;
        }
      // The marks come last and unpadded, so their text may have any length; when there are none,
      // the blanks left by padding are cut below.
      row += texts;
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out += row + "\n";
    }
    out += std::to_string(marks) + (marks == 1 ? " mark\n" : " marks\n");
  }
  return out;
}

std::string ResultSgf(const TReviewResult& r) {
  std::string out;
  for (const TGameReview& g : r.Games) {
    out += "(;FF[4]GM[4]SZ[20]CA[UTF-8]AP[kavrin-review]";
    if (!g.Game.Name.empty()) out += "GN[" + Escaped(g.Game.Name) + "]";
    if (!g.Game.Black.empty()) out += "PB[" + Escaped(g.Game.Black) + "]";
    if (!g.Game.White.empty()) out += "PW[" + Escaped(g.Game.White) + "]";
    if (!g.Game.Result.empty()) out += "RE[" + Escaped(g.Game.Result) + "]";
    out += "C[" + Escaped("reviewed: " + g.Game.Source + ", " + std::to_string(g.Marks.size()) + " marks") + "]\n";
    // Starting at 0 takes in the opening stones, so the game replays from an empty board.
    out += TSgfTree(g).Sequence(0) + ")\n";
  }
  return out;
}

}  // namespace kavrin::review
