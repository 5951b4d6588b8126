#include "decision/detail.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "HighPerformance/clock.h"
#include "HighPerformance/console.h"
#include "board/board.h"
#include "search/root_detail.h"

namespace {

constexpr size_t MaxLineMoves = 60;

// The first move of the last depth line written, and the turn it belongs to
// (its TurnStart): the end of the turn writes one more line when the move
// played is another.
struct TLineHead {
  double Turn = -1.0;
  int X = -1, Y = -1;
};
TLineHead Head;

// The four-only win found at the root on an earlier turn, as it was reported:
// attacker and defender moves in turn, the attacker's first.
TMoveLine StoredLine;

int ElapsedMs() { return int(DaysToMs(ClockDays() - TurnStart)); }

// A line of distinct cells that are empty now; it ends before the first
// move that is not.
class TLineBuilder {
 public:
  TMoveLine Line;
  bool Add(const TBoard& board, int x, int y) {
    if (!OnBoard(x, y) || Line.size() >= MaxLineMoves) return false;
    if (board.Cells[x][y].Side != 0 || (Used[x] >> y & 1u)) return false;
    Used[x] |= 1u << y;
    Line.push_back({x, y});
    return true;
  }

 private:
  uint32_t Used[BoardSize] = {};
};

// The principal line: the move and then, below the root's child for it, the
// chain of first children; the search moves each node's best child to the
// front of its chain.
TMoveLine TreeLine(const TBoard& board, int x, int y) {
  TLineBuilder builder;
  if (!builder.Add(board, x, y)) return {{x, y}};
  const TAB_Node* nodes = board.NodePool.Nodes;
  int32_t child = nodes[0].FirstChild;
  while (child != 0 && (NodeX(nodes[child]) != x || NodeY(nodes[child]) != y)) child = nodes[child].NextSibling;
  if (child == 0) return builder.Line;
  for (int32_t n = nodes[child].FirstChild; n != 0; n = nodes[n].FirstChild)
    if (!builder.Add(board, NodeX(nodes[n]), NodeY(nodes[n]))) break;
  return builder.Line;
}

// Appends a threat node's move and, when the line goes on below it, the
// defender's first reply; false when the line ends here.
bool AddThreatStep(const TBoard& board, TLineBuilder& builder, const ThreatNode& node, bool more) {
  if (!builder.Add(board, ThreatX(node), ThreatY(node))) return false;
  if (!more || !ThreatHasReply(node)) return false;
  return builder.Add(board, PackedX(node.Replies, 0), PackedY(node.Replies, 0));
}

// The four-only win just found at the root: the chain of the threat search's
// win, from its first four to the five, each four with its forced reply.
TMoveLine FourWinLine(const TBoard& board, int x, int y) {
  const TTSS_BUF& pool = board.TssPool;
  std::vector<int32_t> chain;
  for (int32_t i = board.WinLineNode; i > 0 && chain.size() < MaxLineMoves; i = pool.Nodes[i].Parent)
    chain.push_back(i);
  std::reverse(chain.begin(), chain.end());
  if (chain.empty() || ThreatX(pool.Nodes[chain[0]]) != x || ThreatY(pool.Nodes[chain[0]]) != y) return {{x, y}};
  TLineBuilder builder;
  for (size_t k = 0; k < chain.size(); ++k)
    if (!AddThreatStep(board, builder, pool.Nodes[chain[k]], k + 1 < chain.size())) break;
  return builder.Line;
}

// The three-and-four win just found at the root: from the root threat of the
// move, the threats marked as on a winning sequence and not refuted by the
// proof, each with the first of the defences the search answered.
TMoveLine ThreatWinLine(const TBoard& board, int x, int y) {
  const ThreatNode* nodes = board.TssPool.Nodes;
  auto onWin = [](const ThreatNode& n) { return (n.Flags & WinPath) != 0 && (n.Flags & Refuted) == 0; };
  int32_t node = nodes[0].FirstChild;
  while (node != 0 && !(ThreatX(nodes[node]) == x && ThreatY(nodes[node]) == y && onWin(nodes[node])))
    node = nodes[node].NextSibling;
  if (node == 0) return {{x, y}};
  TLineBuilder builder;
  for (;;) {
    int32_t next = nodes[node].FirstChild;
    while (next != 0 && !onWin(nodes[next])) next = nodes[next].NextSibling;
    if (!AddThreatStep(board, builder, nodes[node], next != 0) || next == 0) break;
    node = next;
  }
  return builder.Line;
}

void WriteDepthLine(int depth, int32_t score, int nodes, const char* flags, const TMoveLine& line) {
  char head[128];
  std::snprintf(head, sizeof head, "depth %d ev %d n %d tm %d %spv", depth, score, nodes, ElapsedMs(), flags);
  std::string text = head;
  for (const TLineMove& m : line) text += " " + std::to_string(m.X) + "," + std::to_string(m.Y);
  send_message(text);
  Head = {TurnStart, line[0].X, line[0].Y};
}

}  // namespace

void ReportProvenLine(TProofKind kind, int depth, int32_t score, int nodes, const TMoveLine& line) {
  if (ShowDetail <= 0 || line.empty()) return;
  AnnounceBestMove(line[0].X, line[0].Y);
  WriteDepthLine(depth, score, nodes, kind == TProofKind::Fours ? "win fours " : "win threes ", line);
}

void ReportIteration(const TBoard& board, int depth, int32_t score, int x, int y) {
  if (!OnBoard(x, y)) return;  // no move yet: the turn's end names the fallback
  const int nodes = board.NodePool.NodeCount;
  const int status = NodeStatus(board.NodePool.Nodes[0]);
  if (status == nsWin) {
    // A four-only win leaves its further moves stored for the coming turns;
    // without them the root's win is an open four.
    TMoveLine line = board.ForcedWinMoves.empty() ? TMoveLine{{x, y}} : FourWinLine(board, x, y);
    StoredLine = line;
    ReportProvenLine(TProofKind::Fours, depth, score, nodes, line);
    return;
  }
  if (status == nsThreatWin) {
    ReportProvenLine(TProofKind::Threes, depth, score, nodes, ThreatWinLine(board, x, y));
    return;
  }
  FlushRootBest();
  WriteDepthLine(depth, score, nodes, "", TreeLine(board, x, y));
}

void ReportStoredWin(const TBoard& board, int x, int y) {
  // The stored line from the move on, when its later attacker moves are the
  // ones still stored; otherwise the move alone.
  TMoveLine line{{x, y}};
  for (size_t i = 0; i < StoredLine.size(); i += 2) {
    if (StoredLine[i].X != x || StoredLine[i].Y != y) continue;
    const TMoveLine rest(StoredLine.begin() + std::ptrdiff_t(i), StoredLine.end());
    bool same = (rest.size() + 1) / 2 == board.ForcedWinMoves.size() + 1;
    for (size_t k = 2; same && k < rest.size(); k += 2) {
      const TStone* own = board.ForcedWinMoves[k / 2 - 1];
      same = own->X == rest[k].X && own->Y == rest[k].Y;
    }
    if (same) line = rest;
    break;
  }
  ReportProvenLine(TProofKind::Fours, 0, StoredWinScore, 0, line);
}

void ReportTurnMove(const TBoard& board, int depth, int32_t score, int x, int y) {
  if (!OnBoard(x, y)) return;
  if (Head.Turn != TurnStart || Head.X != x || Head.Y != y)
    WriteDepthLine(depth, score, board.NodePool.NodeCount, "", TreeLine(board, x, y));
  AnnounceBestMove(x, y);
}
