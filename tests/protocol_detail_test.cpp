// What the engine tells about its thinking under INFO show_detail, through
// the whole engine process: the lines of searched turns parse and name the
// move played; a proven win says so and gives a line that wins; with the
// setting off (absent or 0) every line is the one the engine writes without
// it. In process, the search hooks leave every search result as it was.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "board/board.h"
#include "protocol_session.h"
#include "search/root_detail.h"
#include "tests/search_fixture.h"
#include "lib/proven.h"

namespace {

using TCell = std::pair<int, int>;

// One line of the detail output, parsed.
struct TDetailLine {
  std::string Kind;  // POS, DONE, BEST, LOST, "depth", or "searching" (the iteration running)
  TCell Cell{-1, -1};
  int Depth = 0, Nodes = 0, Ms = 0;
  long long Score = 0;
  std::string Flags;  // "", "win fours", "win threes"
  std::vector<TCell> Pv;
};

std::optional<TDetailLine> ParseDetail(const std::string& line) {
  static const std::regex realtime("MESSAGE REALTIME (POS|DONE|BEST|LOST) (\\d+),(\\d+)");
  static const std::regex depth(
      "MESSAGE depth (\\d+) ev (-?\\d+) n (\\d+) tm (\\d+) (?:(win fours|win threes) )?pv((?: \\d+,\\d+)+)");
  static const std::regex progress("MESSAGE searching depth (\\d+) n (\\d+) tm (\\d+)");
  std::smatch m;
  TDetailLine d;
  if (std::regex_match(line, m, progress)) {
    d.Kind = "searching";
    d.Depth = std::stoi(m[1]);
    d.Nodes = std::stoi(m[2]);
    d.Ms = std::stoi(m[3]);
    return d;
  }
  if (std::regex_match(line, m, realtime)) {
    d.Kind = m[1];
    d.Cell = {std::stoi(m[2]), std::stoi(m[3])};
    return d;
  }
  if (!std::regex_match(line, m, depth)) return std::nullopt;
  d.Kind = "depth";
  d.Depth = std::stoi(m[1]);
  d.Score = std::stoll(m[2]);
  d.Nodes = std::stoi(m[3]);
  d.Ms = std::stoi(m[4]);
  d.Flags = m[5];
  const std::string moves = m[6];
  static const std::regex cell(" (\\d+),(\\d+)");
  for (auto it = std::sregex_iterator(moves.begin(), moves.end(), cell); it != std::sregex_iterator(); ++it)
    d.Pv.push_back({std::stoi((*it)[1]), std::stoi((*it)[2])});
  return d;
}

bool LooksLikeDetail(const std::string& line) {
  return line.rfind("MESSAGE REALTIME ", 0) == 0 || line.rfind("MESSAGE depth ", 0) == 0 ||
         line.rfind("MESSAGE searching ", 0) == 0;
}

// The lines of one turn, up to and including the move line, without CR LF.
struct TTurn {
  std::vector<std::string> Messages;
  std::string Reply;
  int X = -1, Y = -1;
  double WallMs = 0;  // from the call of ReadTurn to the move line
};

TTurn ReadTurn(TEngineProcess& engine, const std::string& context) {
  TTurn turn;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const std::optional<std::string> raw = engine.ReadRawLine();
    EXPECT_TRUE(raw.has_value()) << context << ": the turn ended without a move";
    if (!raw) return turn;
    const std::string line = raw->substr(0, raw->size() - 2);
    if (line.rfind("MESSAGE ", 0) != 0) {
      turn.Reply = line;
      turn.WallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      EXPECT_TRUE(ParseMoveLine(*raw, turn.X, turn.Y)) << context << ": " << line;
      return turn;
    }
    turn.Messages.push_back(line);
  }
}

// The stones of the game as the test sees them: 0 empty, 1 the engine, 2 the opponent.
struct TStones {
  int Cell[20][20] = {};
  bool Empty(const TCell& c) const {
    return c.first >= 0 && c.first < 20 && c.second >= 0 && c.second < 20 && Cell[c.first][c.second] == 0;
  }
  // Whether side has five in a row through (x, y).
  bool Five(int side, int x, int y) const {
    static const int dirs[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (const auto& d : dirs) {
      int run = 1;
      for (int s = -1; s <= 1; s += 2)
        for (int k = 1; k < 5; ++k) {
          const int cx = x + s * k * d[0], cy = y + s * k * d[1];
          if (cx < 0 || cx >= 20 || cy < 0 || cy >= 20 || Cell[cx][cy] != side) break;
          ++run;
        }
      if (run >= 5) return true;
    }
    return false;
  }
  // The empty cells where side would complete five.
  std::vector<TCell> FiveCells(int side) {
    std::vector<TCell> cells;
    for (int x = 0; x < 20; ++x)
      for (int y = 0; y < 20; ++y) {
        if (Cell[x][y] != 0) continue;
        Cell[x][y] = side;
        if (Five(side, x, y)) cells.push_back({x, y});
        Cell[x][y] = 0;
      }
    return cells;
  }
};

std::string BoardCommand(const std::vector<std::array<int, 3>>& stones, TStones& seen) {
  std::string text = "BOARD";
  for (const auto& s : stones) {
    text += "\r\n" + std::to_string(s[0]) + "," + std::to_string(s[1]) + "," + std::to_string(s[2]);
    seen.Cell[s[0]][s[1]] = s[2];
  }
  return text + "\r\nDONE";
}

// Checks every rule of one searched turn's detail lines against the stones
// before the move; the move is then put on seen.
// reports: the end-of-turn report lines the turn writes (none while the
// opponent has a five to block).
void CheckSearchedTurn(const TTurn& turn, TStones& seen, const std::string& context, int reports = 1) {
  const TCell move{turn.X, turn.Y};
  ASSERT_TRUE(seen.Empty(move)) << context;
  std::optional<TCell> lastBest, lastPos;
  std::optional<TDetailLine> lastDepth, lastProgress;
  std::vector<TCell> lost;
  int posLines = 0, depthLines = 0, reportLines = 0, progressLines = 0;
  int nodes = 0, ms = 0;  // the figures of the last depth or progress line: they only grow
  for (const std::string& line : turn.Messages) {
    if (line == "MESSAGE Here we go-mo-ku...") continue;
    const std::optional<TDetailLine> d = ParseDetail(line);
    if (!d) {
      // The end-of-turn report comes last, after every detail line.
      EXPECT_FALSE(LooksLikeDetail(line)) << context << ": does not parse: " << line;
      EXPECT_NE(line.find("AB nodes: "), std::string::npos) << context << ": " << line;
      ++reportLines;
      continue;
    }
    EXPECT_EQ(reportLines, 0) << context << ": a detail line after the report: " << line;
    if (d->Kind == "depth" || d->Kind == "searching") {
      EXPECT_GE(d->Nodes, nodes) << context << ": " << line;
      EXPECT_GE(d->Ms, ms) << context << ": " << line;
      nodes = d->Nodes;
      ms = d->Ms;
    }
    if (d->Kind == "searching") {
      // The iteration running is deeper than the last one completed; the
      // first line comes once 250 ms of the turn have passed, the next
      // 250 ms after the one before (a millisecond less for the rounding).
      ++progressLines;
      if (lastDepth) {
        EXPECT_GT(d->Depth, lastDepth->Depth) << context << ": " << line;
      }
      EXPECT_GE(d->Ms, lastProgress ? lastProgress->Ms + 249 : 249) << context << ": " << line;
      lastProgress = d;
      continue;
    }
    if (d->Kind == "depth") {
      if (lastProgress) {
        EXPECT_GE(d->Depth, lastProgress->Depth) << context << ": an iteration line below the one running: " << line;
      }
      ++depthLines;
      ASSERT_FALSE(d->Pv.empty()) << line;
      std::vector<TCell> used;
      for (const TCell& c : d->Pv) {
        EXPECT_TRUE(seen.Empty(c)) << context << ": the line names a taken cell: " << line;
        EXPECT_EQ(std::count(used.begin(), used.end(), c), 0) << context << ": a cell twice: " << line;
        used.push_back(c);
      }
      if (lastDepth) {
        EXPECT_GE(d->Depth, lastDepth->Depth) << line;
        EXPECT_GE(d->Nodes, lastDepth->Nodes) << line;
        EXPECT_GE(d->Ms, lastDepth->Ms) << line;
      }
      lastDepth = d;
      continue;
    }
    EXPECT_TRUE(seen.Empty(d->Cell)) << context << ": " << line;
    if (d->Kind == "POS") {
      ++posLines;
      lastPos = d->Cell;
    } else if (d->Kind == "DONE") {
      EXPECT_EQ(lastPos, std::optional<TCell>(d->Cell)) << context << ": DONE without its POS: " << line;
      lastPos.reset();
    } else if (d->Kind == "BEST") {
      lastBest = d->Cell;
    } else {
      EXPECT_EQ(std::count(lost.begin(), lost.end(), d->Cell), 0) << context << ": lost twice: " << line;
      lost.push_back(d->Cell);
    }
  }
  EXPECT_EQ(reportLines, reports) << context;
  EXPECT_EQ(lastBest, std::optional<TCell>(move)) << context << ": the last BEST is not the move played";
  ASSERT_TRUE(lastDepth.has_value()) << context << ": no depth line";
  EXPECT_EQ(lastDepth->Pv[0], move) << context << ": the last line's pv does not start with the move";
  EXPECT_GT(depthLines, 0) << context;
  // The rate bound: one POS every 50 ms at most (the turn is read from
  // just after its command was sent).
  EXPECT_LE(posLines, int(turn.WallMs / 50) + 2) << context;
  EXPECT_LE(progressLines, int(turn.WallMs / 250) + 1) << context;
  seen.Cell[turn.X][turn.Y] = 1;
}

// A middle game with room for a search.
const std::vector<std::array<int, 3>> MiddleGame = {
    {9, 9, 2}, {10, 10, 1}, {9, 10, 2}, {10, 8, 1}, {8, 11, 2},
};

// Our four-only win in five fours (own 1, opponent 2); the opponent's
// replies to our first two fours, and then a stone far away.
const std::vector<std::array<int, 3>> FourWin = {
    {4, 0, 1},  {6, 12, 2}, {8, 9, 1},   {4, 14, 2},  {16, 5, 1}, {13, 8, 2},  {4, 9, 1},  {7, 4, 2},
    {11, 9, 1}, {15, 16, 2}, {7, 12, 1}, {12, 9, 2},  {9, 9, 1},  {9, 8, 2},   {7, 11, 1}, {4, 8, 2},
    {9, 4, 1},  {13, 11, 2}, {12, 3, 1}, {7, 15, 2},  {6, 6, 1},  {13, 9, 2},  {5, 11, 1}, {9, 12, 2},
    {5, 7, 1},  {11, 12, 2}, {18, 11, 1}, {8, 5, 2},  {13, 13, 1},
};

TEST(DetailSession, SearchedTurnsWriteLinesThatParseAndEndWithTheMovePlayed) {
  TEngineProcess engine;
  ASSERT_TRUE(engine.Running());
  ASSERT_TRUE(engine.Send("INFO timeout_turn 700"));
  ASSERT_TRUE(engine.Send("INFO show_detail 1"));
  ASSERT_TRUE(engine.Send("START 20"));
  ExpectReply(engine, "OK", "START");
  TStones seen;
  ASSERT_TRUE(engine.Send(BoardCommand(MiddleGame, seen)));
  bool sawRealtime = false, sawDeep = false;
  // The opponent answers at the first empty cell of a fixed list.
  const std::vector<TCell> answers = {{10, 11}, {10, 7}, {10, 6}, {10, 12}, {9, 11}, {11, 9}, {8, 9}, {7, 9}};
  for (int t = 0; t < 3; ++t) {
    const std::string context = "turn " + std::to_string(t + 1);
    const TTurn turn = ReadTurn(engine, context);
    if (HasFatalFailure()) return;
    for (const std::string& line : turn.Messages) {
      if (line.rfind("MESSAGE REALTIME POS", 0) == 0) sawRealtime = true;
      const auto d = ParseDetail(line);
      if (d && d->Kind == "depth" && d->Depth >= 3) sawDeep = true;
    }
    CheckSearchedTurn(turn, seen, context);
    if (HasFatalFailure()) return;
    for (const TCell& c : answers)
      if (seen.Empty(c)) {
        seen.Cell[c.first][c.second] = 2;
        ASSERT_TRUE(engine.Send("TURN " + std::to_string(c.first) + "," + std::to_string(c.second)));
        break;
      }
  }
  (void)ReadTurn(engine, "the last turn");
  EXPECT_TRUE(sawRealtime) << "no REALTIME POS line in three searched turns";
  EXPECT_TRUE(sawDeep) << "no iteration of depth 3 or more";

  // A turn decided in the first iteration, before any REALTIME line: the
  // block of the opponent's four still ends with its BEST and its line.
  ASSERT_TRUE(engine.Send("RESTART"));
  ExpectReply(engine, "OK", "RESTART");
  TStones block;
  ASSERT_TRUE(engine.Send(BoardCommand(
      {{5, 5, 2}, {4, 5, 1}, {6, 5, 2}, {10, 10, 1}, {7, 5, 2}, {12, 12, 1}, {8, 5, 2}, {14, 3, 1}}, block)));
  const TTurn forced = ReadTurn(engine, "forced block");
  EXPECT_EQ(TCell(forced.X, forced.Y), TCell(9, 5));
  CheckSearchedTurn(forced, block, "forced block", 0);
  FinishSession(engine, "detail session");
}

// A session whose every turn is decided without the clock: the first move,
// the four-only win found at the root, two moves of the stored win, and the
// five after the opponent looked away. Written by the engine before
// show_detail existed; the setting off must leave it byte for byte.
const std::vector<std::string> DecidedSessionLines = {
    "OK",
    "MESSAGE Here we go-mo-ku...",
    "9,9",
    "OK",
    "MESSAGE Here we go-mo-ku...",
    "MESSAGE :-) AB nodes: 0 dpth: 1; tm: 0 best: 0",
    "7,9",
    "5,9",
    "5,8",
    "MESSAGE Thx",
    "5,10",
};

// Sends the decided session; setting is sent first (none when empty), and
// switchOff before the BOARD. Returns every line written until END.
std::vector<std::string> RunDecidedSession(const std::string& setting, const std::string& switchOff = "") {
  TEngineProcess engine;
  std::vector<std::string> lines;
  EXPECT_TRUE(engine.Running());
  TStones seen;
  std::string input = "INFO timeout_turn 1000\r\n";
  if (!setting.empty()) input += setting + "\r\n";
  input += "START 20\r\nBEGIN\r\nRESTART\r\n";
  if (!switchOff.empty()) input += switchOff + "\r\n";
  input += BoardCommand(FourWin, seen) + "\r\n";
  input += "TURN 10,9\r\nTURN 6,9\r\nTURN 2,2\r\nEND\r\n";
  EXPECT_TRUE(engine.Send(input));
  EXPECT_TRUE(engine.WaitOutputClosed());
  std::string rest = engine.Rest();
  for (size_t end; (end = rest.find("\r\n")) != std::string::npos; rest.erase(0, end + 2))
    lines.push_back(rest.substr(0, end));
  EXPECT_EQ(rest, "");
  EXPECT_EQ(engine.WaitExit(), 0);
  return lines;
}

TEST(DetailSession, OffWritesExactlyTheLinesOfBefore) {
  const struct {
    const char* Name;
    std::string Setting, SwitchOff;
  } cases[] = {
      {"absent", "", ""},
      {"0", "INFO show_detail 0", ""},
      {"1 and then 0", "INFO show_detail 1", "INFO show_detail 0"},
      {"not a number after 0", "INFO show_detail 0", "INFO show_detail one"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunDecidedSession(c.Setting, c.SwitchOff), DecidedSessionLines) << c.Name;

  // With the detail on, the same session is those lines and detail lines only.
  std::vector<std::string> withDetail = RunDecidedSession("INFO show_detail 1");
  std::vector<std::string> others;
  int detail = 0;
  for (const std::string& line : withDetail) {
    if (ParseDetail(line)) {
      ++detail;
      continue;
    }
    others.push_back(line);
  }
  EXPECT_EQ(others, DecidedSessionLines);
  EXPECT_GE(detail, 6);  // BEST and the win line, for the three moves of the win
}

TEST(DetailSession, OffASearchedTurnWritesOnlyItsReport) {
  TEngineProcess engine;
  StartQuick(engine);
  ASSERT_TRUE(engine.Send("START 20"));
  ExpectReply(engine, "OK", "START");
  TStones seen;
  ASSERT_TRUE(engine.Send(BoardCommand(MiddleGame, seen)));
  const TTurn turn = ReadTurn(engine, "searched turn");
  ASSERT_EQ(turn.Messages.size(), 2u);
  EXPECT_EQ(turn.Messages[0], "MESSAGE Here we go-mo-ku...");
  EXPECT_TRUE(std::regex_match(turn.Messages[1],
                               std::regex("MESSAGE (-?\\d+ )?AB nodes: \\d+ dpth: \\d+; tm: \\d best: \\d+")))
      << turn.Messages[1];
  FinishSession(engine, "searched turn without detail");
}

// The win line of a turn: the BEST of its move, then the depth line with the flag.
TDetailLine WinLineOf(const TTurn& turn, const std::string& flags, const std::string& context) {
  std::vector<TDetailLine> detail;
  for (const std::string& line : turn.Messages)
    if (auto d = ParseDetail(line)) detail.push_back(*d);
  EXPECT_EQ(detail.size(), 2u) << context;
  if (detail.size() != 2u) return {};
  EXPECT_EQ(detail[0].Kind, "BEST") << context;
  EXPECT_EQ(detail[0].Cell, TCell(turn.X, turn.Y)) << context;
  EXPECT_EQ(detail[1].Kind, "depth") << context;
  EXPECT_EQ(detail[1].Flags, flags) << context;
  EXPECT_TRUE(IsProvenWin(detail[1].Score)) << detail[1].Score << " " << context;
  EXPECT_FALSE(detail[1].Pv.empty()) << context;
  if (!detail[1].Pv.empty()) {
    EXPECT_EQ(detail[1].Pv[0], TCell(turn.X, turn.Y)) << context;
  }
  return detail[1];
}

// A quick engine with detail asked for, in a new game.
void StartDetailed(TEngineProcess& engine) {
  StartQuick(engine);
  ASSERT_TRUE(engine.Send("INFO show_detail 1"));
  ASSERT_TRUE(engine.Send("START 20"));
  ExpectReply(engine, "OK", "START");
}

TEST(DetailSession, AFourOnlyWinSaysSoAndGivesAWinningLine) {
  TEngineProcess engine;
  StartDetailed(engine);
  ASSERT_FALSE(HasFatalFailure());
  TStones seen;
  ASSERT_TRUE(engine.Send(BoardCommand(FourWin, seen)));
  const TTurn first = ReadTurn(engine, "the win found");
  const TDetailLine win = WinLineOf(first, "win fours", "the win found");
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(win.Depth, 1);

  // The line is a win by fours: every attacker move but the last leaves one
  // five cell, which is the defender's move after it; the last makes five or
  // leaves two five cells (a double or an open four), and the defender has
  // no five of its own on the way.
  ASSERT_EQ(win.Pv.size() % 2, 1u) << "the line ends with the attacker's move";
  TStones board = seen;
  for (size_t i = 0; i < win.Pv.size(); ++i) {
    const auto [x, y] = win.Pv[i];
    ASSERT_TRUE(board.Empty(win.Pv[i])) << i;
    const int side = i % 2 == 0 ? 1 : 2;
    board.Cell[x][y] = side;
    if (side == 2) continue;
    if (i + 1 == win.Pv.size()) {
      EXPECT_TRUE(board.Five(1, x, y) || board.FiveCells(1).size() >= 2) << "the line's last move does not win";
      EXPECT_TRUE(board.FiveCells(2).empty());
    } else {
      EXPECT_EQ(board.FiveCells(1), std::vector<TCell>{win.Pv[i + 1]}) << "move " << i << " is not a four";
      EXPECT_TRUE(board.FiveCells(2).empty()) << "the defender has a five after move " << i;
    }
  }

  // The next turns follow the stored line: each says win fours, depth 0, and
  // gives the rest of the line from the move it plays.
  seen.Cell[first.X][first.Y] = 1;
  for (size_t i = 2; i + 2 < win.Pv.size() && i <= 4; i += 2) {
    const TCell reply = win.Pv[i - 1];
    ASSERT_TRUE(engine.Send("TURN " + std::to_string(reply.first) + "," + std::to_string(reply.second)));
    const TTurn turn = ReadTurn(engine, "stored move " + std::to_string(i));
    const TDetailLine stored = WinLineOf(turn, "win fours", "stored move " + std::to_string(i));
    EXPECT_EQ(stored.Depth, 0);
    EXPECT_EQ(stored.Nodes, 0);
    EXPECT_EQ(stored.Pv, std::vector<TCell>(win.Pv.begin() + std::ptrdiff_t(i), win.Pv.end()));
  }
  FinishSession(engine, "four-only win");
}

TEST(DetailSession, AThreeAndFourWinAtTheRootSaysSo) {
  TEngineProcess engine;
  StartDetailed(engine);
  ASSERT_FALSE(HasFatalFailure());
  // Two of ours in a row and two in a column meet at 7,5: a double three.
  TStones seen;
  ASSERT_TRUE(engine.Send(BoardCommand(
      {{5, 5, 1}, {12, 14, 2}, {6, 5, 1}, {15, 9, 2}, {7, 6, 1}, {2, 16, 2}, {7, 7, 1}, {16, 2, 2}}, seen)));
  const TTurn turn = ReadTurn(engine, "threes");
  const TDetailLine win = WinLineOf(turn, "win threes", "threes");
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(win.Pv[0], TCell(7, 5));
  for (const TCell& c : win.Pv) EXPECT_TRUE(seen.Empty(c));
  // The attacker's moves of the line, played without the defences, make an
  // open four or a five at the end: the threats lead somewhere.
  TStones board = seen;
  for (size_t i = 0; i < win.Pv.size(); i += 2) board.Cell[win.Pv[i].first][win.Pv[i].second] = 1;
  EXPECT_GE(board.FiveCells(1).size(), 2u) << "the attacker's line ends in no open four";
  FinishSession(engine, "three-and-four win");
}

// ---- In process: the hooks change no search result ----

// Standard output goes to a file while a search writes its detail lines.
class TCapturedOutput {
 public:
  TCapturedOutput() {
    std::fflush(stdout);
    Saved = dup(STDOUT_FILENO);
    File = std::tmpfile();
    dup2(fileno(File), STDOUT_FILENO);
  }
  ~TCapturedOutput() {
    dup2(Saved, STDOUT_FILENO);
    close(Saved);
    std::fclose(File);
  }
  std::string Text() const {
    std::string text;
    std::rewind(File);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, File)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  int Saved;
  FILE* File;
};

// Iterative deepening to depth 3 without a clock: the value, the best cell,
// the node count and every node's move and score after each iteration.
std::vector<int64_t> DeepenFixed(const std::vector<TMove>& stones, int detail) {
  NewSearchBoard();
  for (const TMove& m : stones) Board->Make(m.Side, m.X, m.Y);
  Board->RootStoneCount = Board->StoneCount;
  StartUntimedTurn();
  DetailRequested = detail;
  BeginDetailTurn();
  DetailRequested = 0;
  std::vector<int64_t> result;
  uint8_t bx = 255, by = 255;
  for (int depth = 1; depth <= 3; ++depth) {
    result.push_back(Board->SearchNode(0, depth, -2000000000, 2000000000, 0, bx, by, 0, 0, 0, 1, SideOwn,
                                       SideOpponent));
    result.push_back(bx * 32 + by);
    result.push_back(Board->NodePool.NodeCount);
  }
  for (int32_t i = 0; i <= Board->NodePool.NodeCount; ++i) {
    const TAB_Node& n = Board->NodePool.Nodes[i];
    result.push_back(int64_t(n.MoveBits) << 32 | uint32_t(n.NodeScore));
    result.push_back(int64_t(n.FirstChild) << 32 | uint32_t(n.NextSibling));
  }
  ShowDetail = 0;
  return result;
}

TEST(DetailIdentity, RootHooksLeaveTheSearchAsItWas) {
  int written = 0;
  for (uint32_t seed : {3u, 8u, 21u}) {
    NewSearchBoard();
    const std::vector<TMove> stones = RandomPosition(seed, 12);
    const std::vector<int64_t> plain = DeepenFixed(stones, 0);
    std::vector<int64_t> detailed;
    std::string text;
    {
      TCapturedOutput out;
      detailed = DeepenFixed(stones, 1);
      text = out.Text();
    }
    EXPECT_EQ(plain, detailed) << "seed " << seed;
    // The hooks were live: the depth-3 iteration named its root moves.
    for (size_t at = 0; (at = text.find("MESSAGE REALTIME ", at)) != std::string::npos; ++at) ++written;
  }
  Board->NewGame();
  EXPECT_GT(written, 0);
}

}  // namespace

namespace {

// ---- In process: which root moves get LOST and which move gets the last BEST ----

// The lines written by f that begin with prefix, in order, without CR LF.
template <class F>
std::vector<std::string> CapturedLines(const std::string& prefix, F f) {
  std::string text;
  {
    TCapturedOutput out;
    f();
    std::fflush(stdout);
    text = out.Text();
  }
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = text.substr(start, end - start);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The REALTIME lines written by f, in order, without "MESSAGE REALTIME ".
template <class F>
std::vector<std::string> RealtimeLines(F f) {
  std::vector<std::string> lines = CapturedLines("MESSAGE REALTIME ", f);
  for (std::string& line : lines) line.erase(0, 17);
  return lines;
}

void BeginDetail() {
  DetailRequested = 1;
  BeginDetailTurn();
  DetailRequested = 0;
}

// A root move's value below the proven-loss mark is a LOST line, once per
// cell; a loss that is not proven, the mark itself included (a node cut to
// the width table), is none, and neither is anything before depth 3.
TEST(DetailLines, LostOnlyForAProvenLoss) {
  struct TCase {
    int32_t Value;
    int Depth;
    bool Lost;
  };
  const TCase cases[] = {
      {-100, 3, false},        {-499999999, 3, false}, {-ProvenMark, 3, false}, {-ProvenMark - 1, 3, true},
      {-999999999, 5, true},   {-1500000000, 3, true}, {-999999999, 2, false},  {0, 4, false},
      {ProvenMark + 1, 3, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.Value << " depth " << c.Depth);
    BeginDetail();
    const std::vector<std::string> lines = RealtimeLines([&] {
      RootMoveFinished(4, 6, c.Depth, c.Value, 4, 6);
      RootMoveFinished(4, 6, c.Depth, c.Value, 4, 6);  // once per cell and turn
    });
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "LOST 4,6"), c.Lost ? 1 : 0);
  }
  ShowDetail = 0;
}

// The move the turn gives is the last BEST written, also when it shares a
// row or a column with the BEST before it; a move that is the last one
// written gets no second line. The same holds for a new best met in an
// iteration, written at once or held back by the rate bound and written at
// the iteration's end.
TEST(DetailLines, TheLastBestIsTheMovePlayedInTheRowOrColumnOfTheOneBefore) {
  const std::vector<TCell> moves = {{5, 9}, {9, 5}, {6, 6}, {5, 5}};
  for (const TCell& played : moves) {
    SCOPED_TRACE(testing::Message() << "played " << played.first << "," << played.second);
    const std::string last = "BEST " + std::to_string(played.first) + "," + std::to_string(played.second);
    BeginDetail();
    std::vector<std::string> lines = RealtimeLines([&] {
      RootMoveFinished(5, 5, 3, 10, 5, 5);
      AnnounceBestMove(played.first, played.second);
    });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "BEST 5,5");
    EXPECT_EQ(lines.back(), last);
    EXPECT_EQ(lines.size(), played == TCell(5, 5) ? 1u : 2u);

    BeginDetail();
    lines = RealtimeLines([&] {
      RootMoveFinished(5, 5, 3, 10, 5, 5);
      RootMoveFinished(played.first, played.second, 3, 20, played.first, played.second);
      FlushRootBest();
    });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), last);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), last), 1);
  }
  ShowDetail = 0;
}

// Through the real search, untimed to depth 3 on seeded middle games whose
// root is not decided before depth 3: every
// LOST line names a root move proven lost, and the root moves that lose
// without proof (negative values down to the mark) get none. The positions
// have both kinds.
TEST(DetailLines, TheSearchWritesLostForProvenLossesOnly) {
  int proven = 0, unproven = 0;
  // Seeds whose roots have both kinds (of the first 120, a root decided
  // before depth 3 writes no root-move lines there).
  for (uint32_t seed : {19u, 38u, 49u, 86u}) {
    SCOPED_TRACE(seed);
    NewSearchBoard();
    const std::vector<TMove> stones = RandomPosition(seed, 10 + int(seed % 5));
    std::vector<int64_t> result;
    std::vector<std::string> lines = RealtimeLines([&] { result = DeepenFixed(stones, 1); });
    ASSERT_FALSE(IsProven(result[6])) << "the root was decided early";
    const TAB_Node* nodes = Board->NodePool.Nodes;
    for (int32_t c = nodes[0].FirstChild; c != 0; c = nodes[c].NextSibling) {
      const std::string lost = "LOST " + std::to_string(NodeX(nodes[c])) + "," + std::to_string(NodeY(nodes[c]));
      const bool written = std::count(lines.begin(), lines.end(), lost) > 0;
      // The child's score is the opponent's: a proven win there is our proven loss.
      const int32_t value = -nodes[c].NodeScore;
      // (A proven loss may have been decided before depth 3, or be a
      // counter-attack the root skipped, and then gets no line.)
      EXPECT_TRUE(!written || IsProvenLoss(value)) << lost << " value " << value;
      proven += written;
      unproven += !written && value < 0;
    }
  }
  Board->NewGame();
  EXPECT_GT(proven, 0) << "no LOST line";
  EXPECT_GT(unproven, 0) << "no root move lost without proof";
}


// The gap between two progress lines as a test sets it, given back on every
// way out of the test.
struct TProgressGap {
  explicit TProgressGap(double ms) { ProgressGap = MsToDays(ms); }
  ~TProgressGap() { ProgressGap = Saved; }
  const double Saved = ProgressGap;
};

// The rate bound of the progress lines, on turn times given by hand: none
// before the first gap has passed, then at most one per gap, measured from
// the last line written; a new turn starts the count again.
TEST(DetailLines, ProgressIsWrittenOnceEveryGapFromTheFirstGapOn) {
  const TProgressGap gap(250);
  const struct {
    double Ms;
    const char* Line;  // nullptr: nothing written
  } calls[] = {
      {0, nullptr},
      {100.5, nullptr},
      {249.9, nullptr},
      {250.5, "MESSAGE searching depth 4 n 3 tm 250"},
      {251, nullptr},
      {500.2, nullptr},
      {500.7, "MESSAGE searching depth 4 n 6 tm 500"},
      {1800.3, "MESSAGE searching depth 4 n 7 tm 1800"},
      {2050.1, nullptr},
      {2050.4, "MESSAGE searching depth 4 n 9 tm 2050"},
  };
  BeginDetail();
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(calls[i].Ms);
    const std::vector<std::string> lines =
        CapturedLines("MESSAGE ", [&] { SearchProgress(MsToDays(calls[i].Ms), 4, int(i)); });
    EXPECT_EQ(lines, calls[i].Line ? std::vector<std::string>{calls[i].Line} : std::vector<std::string>{});
  }
  BeginDetail();
  EXPECT_TRUE(CapturedLines("MESSAGE ", [] { SearchProgress(MsToDays(200), 2, 5); }).empty()) << "a new turn";
  EXPECT_EQ(CapturedLines("MESSAGE ", [] { SearchProgress(MsToDays(300.5), 2, 5); }),
            std::vector<std::string>{"MESSAGE searching depth 2 n 5 tm 300"});
  ShowDetail = 0;
}

// Through the real search, untimed to depth 3, with no gap between two
// progress lines: a line after every child's value, at the clock reading
// the search makes there, so that which lines are written depends on the
// search alone and not on the machine's speed. They change no result and
// repeat from run to run; each names the iteration running and counts the
// tree's nodes as the iteration lines do (each depth's lines lie between
// the node counts before and after that iteration); their times only grow.
// With the detail off the search writes nothing.
TEST(DetailIdentity, ProgressLinesCountTheIterationRunning) {
  const TProgressGap gap(0);
  // Middle games whose roots are not decided before depth 3 (three of the four above).
  for (uint32_t seed : {19u, 49u, 86u}) {
    SCOPED_TRACE(seed);
    NewSearchBoard();
    const std::vector<TMove> stones = RandomPosition(seed, 10 + int(seed % 5));
    std::vector<int64_t> plain, detailed;
    const std::vector<std::string> off = CapturedLines("", [&] { plain = DeepenFixed(stones, 0); });
    EXPECT_TRUE(off.empty()) << off.front();
    const std::vector<std::string> lines =
        CapturedLines("MESSAGE searching ", [&] { detailed = DeepenFixed(stones, 1); });
    EXPECT_EQ(plain, detailed);
    std::vector<std::string> again = CapturedLines("MESSAGE searching ", [&] { DeepenFixed(stones, 1); });
    ASSERT_EQ(lines.size(), again.size());
    int counted[4] = {};
    std::optional<TDetailLine> last;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::optional<TDetailLine> d = ParseDetail(lines[i]);
      ASSERT_TRUE(d && d->Kind == "searching") << lines[i];
      // The same depth and nodes in the second run; the time may differ.
      EXPECT_EQ(lines[i].substr(0, lines[i].find(" tm ")), again[i].substr(0, again[i].find(" tm "))) << i;
      ASSERT_GE(d->Depth, 1) << lines[i];
      ASSERT_LE(d->Depth, 3) << lines[i];
      ++counted[d->Depth];
      const int before = d->Depth == 1 ? 0 : int(plain[3 * (d->Depth - 2) + 2]);
      const int after = int(plain[3 * (d->Depth - 1) + 2]);
      EXPECT_GE(d->Nodes, before) << lines[i];
      EXPECT_LE(d->Nodes, after) << lines[i];
      if (last) {
        EXPECT_GE(d->Depth, last->Depth) << lines[i];
        EXPECT_GE(d->Nodes, last->Nodes) << lines[i];
        EXPECT_GE(d->Ms, last->Ms) << lines[i];
      }
      last = d;
    }
    for (int depth = 1; depth <= 3; ++depth) EXPECT_GT(counted[depth], 0) << "no line at depth " << depth;
  }
  Board->NewGame();
}

}  // namespace
