// The golden identity test: what the engine computed at a fixed baseline,
// kept as data in tests/golden/, recomputed and compared. Where no clock is
// read the engine must keep computing exactly this, however its board and
// searches are made faster. Three files:
//
//   search.txt  alpha-beta at depths 1..4 (no time limit) on middle games:
//               root value, best move and NodeCount after each depth;
//   tss.txt     FindFourWin and FindThreatWin (a budget no deadline reaches)
//               for both sides on seeded positions: outcome, move, depth,
//               pool node counts, masks;
//   board.txt   every step of recorded games played with full and light
//               moves in the orders the searches use, as digests of every
//               cell field, the scalars, the line words and the order of
//               every ThreatCells list.
//
// A file holds its inputs (positions, operations) beside the answers, so the
// answers can be recomputed for the same inputs. After a deliberate change of
// behaviour (never to make a speed change pass), regenerate in a commit of its
// own that says why, from a Release build:
//
//   KAVRIN_GOLDEN_WRITE=1 ./build/tests/kavrin_tests --gtest_filter='GoldenIdentity.*'
//
// keeps the inputs and rewrites the answers; KAVRIN_GOLDEN_WRITE=new also
// draws new inputs (search and threat positions are picked among those whose
// searches are quick, by wall time, so new inputs differ from machine to
// machine: only do this on purpose).
//
// The alpha-beta search runs as an untimed turn (StartUntimedTurn), which
// also lifts the budget of the three-and-four search at each node, so none of
// its answers depends on the machine's speed. The 13 search positions are
// those of 16 drawn at 00d60a8 whose answers agreed between a Release and a
// sanitizer build while each node's search still had 100 ms; with that budget
// lifted their answers are unchanged.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/search_fixture.h"

namespace {

// Sanitizer builds check every second position, unless KAVRIN_GOLDEN_ALL
// is set; board steps are always checked all.
int GoldenStride() {
  if (!SanitizedBuild) return 1;
  const char* all = std::getenv("KAVRIN_GOLDEN_ALL");
  return all != nullptr && *all != 0 ? 1 : 2;
}

// ---- Regeneration mode and files ----

enum class TWrite { None, Answers, Inputs };

TWrite WriteMode() {
  const char* v = std::getenv("KAVRIN_GOLDEN_WRITE");
  if (v == nullptr || *v == 0) return TWrite::None;
  return std::string(v) == "new" ? TWrite::Inputs : TWrite::Answers;
}

std::string GoldenPath(const std::string& name) { return std::string(KAVRIN_SOURCE_DIR) + "/tests/golden/" + name; }

// A data line: the inputs, " | ", then name=value fields.
struct TRecord {
  std::string Input;
  std::vector<std::string> Fields;
};

std::vector<TRecord> ReadRecords(const std::string& name) {
  std::ifstream in(GoldenPath(name));
  std::vector<TRecord> records;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t bar = line.find(" | ");
    TRecord r;
    r.Input = line.substr(0, bar);
    if (bar != std::string::npos) {
      std::istringstream fields(line.substr(bar + 3));
      for (std::string f; fields >> f;) r.Fields.push_back(f);
    }
    records.push_back(r);
  }
  return records;
}

void WriteRecords(const std::string& name, const std::string& header, const std::vector<TRecord>& records) {
  std::ofstream out(GoldenPath(name));
  out << header;
  for (const TRecord& r : records) {
    out << r.Input << " |";
    for (const std::string& f : r.Fields) out << ' ' << f;
    out << '\n';
  }
  ASSERT_TRUE(out.good()) << "cannot write " << GoldenPath(name);
}

const char* const RegenerateNote =
    "# Golden data of tests/golden_identity_test.cpp; see the comment at its top\n"
    "# before regenerating.\n";

// Empty when the fields agree, else the first field that differs.
std::string FirstDifference(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
  for (size_t i = 0; i < expected.size() || i < actual.size(); ++i) {
    const std::string e = i < expected.size() ? expected[i] : "(none)";
    const std::string a = i < actual.size() ? actual[i] : "(none)";
    if (e != a) return "field " + e.substr(0, e.find('=')) + ": baseline " + e + ", now " + a;
  }
  return "";
}

// ---- Positions as text: two letters a stone, x then y from 'a'; the x
// letter is upper case for side 1 (own) and lower case for side 2. ----

std::string StonesText(const std::vector<TMove>& stones) {
  std::string s;
  for (const TMove& m : stones) {
    s += char((m.Side == SideOwn ? 'A' : 'a') + m.X);
    s += char('a' + m.Y);
  }
  return s.empty() ? "-" : s;
}

std::vector<TMove> ParseStones(const std::string& s) {
  std::vector<TMove> stones;
  if (s == "-") return stones;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    const bool own = s[i] >= 'A' && s[i] <= 'Z';
    stones.push_back({own ? SideOwn : SideOpponent, s[i] - (own ? 'A' : 'a'), s[i + 1] - 'a'});
  }
  return stones;
}

void SetUpStones(const std::vector<TMove>& stones) {
  Board->NewGame();
  for (const TMove& m : stones) Board->PlaceStone(m.Side, m.X, m.Y);
  Board->RootStoneCount = Board->StoneCount;
}

// ---- Portable seeded draws: plain modulo on mt19937 output, so new inputs
// do not depend on the standard library's distributions. ----

struct TDraw {
  std::mt19937 Rng;
  explicit TDraw(uint32_t seed) : Rng(seed) {}
  int Below(int n) { return int(Rng() % uint32_t(n)); }
  // 1..19, most often near the centre.
  int Coord() { return 1 + Below(10) + Below(10); }
  // An empty cell near the centre where side would not make five; false
  // when none was found in 400 draws.
  bool Cell(int side, int& x, int& y) {
    for (int t = 0; t < 400; ++t) {
      x = Coord();
      y = Coord();
      const TStone& c = Board->Cells[x][y];
      if (c.Side == 0 && c.BestLevel[side - 1] < TL_FIVE) return true;
    }
    return false;
  }
};

bool NoFiveCell() { return Board->ThreatCells[0][TL_FIVE].empty() && Board->ThreatCells[1][TL_FIVE].empty(); }

double MillisSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// ---- Digests ----

uint64_t Mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct TDigest {
  uint64_t H = 0x243F6A8885A308D3ull;
  void Add(uint64_t v) { H = Mix(H ^ Mix(v)); }
  std::string Hex32() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", unsigned(H ^ (H >> 32)));
    return buf;
  }
};

std::string MaskText(const CellMask& m) {
  TDigest d;
  for (uint32_t row : m.Rows) d.Add(row);
  return d.Hex32();
}

std::string CellsText(const TStoneList& list) {
  TDigest d;
  d.Add(list.size());
  for (const TStone* c : list) d.Add(c->Index());
  return d.Hex32();
}

std::string Field(const char* name, int64_t v) { return std::string(name) + "=" + std::to_string(v); }
std::string Field(const char* name, const std::string& v) { return std::string(name) + "=" + v; }

// ============ Alpha-beta at fixed depths ============

constexpr int SearchPositions = 16;  // drawn; see the top for the ones dropped

std::vector<std::string> SearchAnswers(const std::vector<TMove>& stones) {
  SetUpStones(stones);
  Board->NodePool.ResetTree();
  HashTable->Reset();
  StartUntimedTurn(2);  // the widest lists
  std::vector<std::string> fields;
  for (int depth = 1; depth <= 4; ++depth) {
    uint8_t bx = 255, by = 255;
    const int32_t value =
        Board->SearchNode(0, depth, -2000000000, 2000000000, 0, bx, by, 0, 0, 0, 1, SideOwn, SideOpponent);
    const std::string d = "d" + std::to_string(depth) + ".";
    fields.push_back(Field((d + "value").c_str(), value));
    fields.push_back(Field((d + "move").c_str(), std::to_string(bx) + "," + std::to_string(by)));
    fields.push_back(Field((d + "nodes").c_str(), Board->NodePool.NodeCount));
  }
  Board->ForcedWinMoves.clear();
  return fields;
}

// Quiet middle games of 16..32 stones, own stones first and the engine to
// move: nobody has an open four or five cell. Only positions whose root is
// not decided by a threat search and whose whole deepening takes under 10 ms
// are kept, so that none of the three-and-four
// searches inside (100 ms each, a fifth of it per proof) comes near its
// budget on slower machines either.
std::vector<TMove> NewSearchPosition(uint32_t seed) {
  TDraw draw(seed);
  Board->NewGame();
  const int stones = 6 + 2 * draw.Below(6);
  std::vector<TMove> moves;
  int side = SideOwn, x, y;
  for (int t = 0; int(moves.size()) < stones && t < 2000; ++t) {
    if (!draw.Cell(side, x, y)) break;
    Board->Make(side, x, y);
    bool loud = false;
    for (int s = 0; s < 2; ++s)
      for (int level = TL_THREE; level <= TL_FIVE; ++level) loud |= !Board->ThreatCells[s][level].empty();
    if (loud) {
      Board->Unmake(side, x, y);
      continue;
    }
    moves.push_back({side, x, y});
    side = 3 - side;
  }
  return moves;
}

// ============ The threat searches ============

constexpr int ThreatPositions = 300;

std::vector<std::string> ThreatAnswers(const std::vector<TMove>& stones, int side, int passes) {
  std::vector<std::string> fields;
  {
    SetUpStones(stones);
    int x = -1, y = -1, rootCount = 0, depth = 0;
    int32_t winNode = 0;
    CellMask found, replies;
    found.Clear();
    replies.Clear();
    Board->TssPool.NodeCount = 0;
    Board->WorkCells.clear();
    const bool win = Board->FindFourWin(&Board->WorkCells, side, x, y, found, replies, Board->TssPool,
                                        Board->TssRoots, rootCount, false, winNode, depth);
    fields.push_back(Field("four.win", win));
    fields.push_back(Field("four.move", std::to_string(x) + "," + std::to_string(y)));
    fields.push_back(Field("four.depth", depth));
    fields.push_back(Field("four.nodes", Board->TssPool.NodeCount));
    fields.push_back(Field("four.roots", rootCount));
    fields.push_back(Field("four.winNode", winNode));
    fields.push_back(Field("four.found", MaskText(found)));
    fields.push_back(Field("four.replies", MaskText(replies)));
    fields.push_back(Field("four.lineCells", CellsText(Board->WorkCells)));
  }
  {
    SetUpStones(stones);
    int x = -1, y = -1, depth = 20;
    bool found = false;
    CellMask attack, reply;
    attack.Clear();
    reply.Clear();
    Board->TssPool.NodeCount = 0;
    Board->VerifyPool.NodeCount = 0;
    // About eleven days: no deadline of the call is ever reached.
    const bool win = Board->FindThreatWin(depth, side, x, y, attack, reply, found, passes, 1e9);
    fields.push_back(Field("threat.win", win));
    fields.push_back(Field("threat.move", std::to_string(x) + "," + std::to_string(y)));
    fields.push_back(Field("threat.depth", depth));
    fields.push_back(Field("threat.found", found));
    fields.push_back(Field("threat.nodes", Board->TssPool.NodeCount));
    fields.push_back(Field("threat.verifyNodes", Board->VerifyPool.NodeCount));
    fields.push_back(Field("threat.attack", MaskText(attack)));
    fields.push_back(Field("threat.replies", MaskText(reply)));
  }
  Board->ForcedWinMoves.clear();
  return fields;
}

// A random game of 10..59 stones with no five cell for either side and some
// open three or four cell for the side to search.
bool NewThreatPosition(uint32_t seed, std::vector<TMove>& moves, int& side) {
  TDraw draw(seed);
  Board->NewGame();
  moves.clear();
  const int stones = 10 + draw.Below(50);
  int mover = SideOwn, x, y;
  while (int(moves.size()) < stones && draw.Cell(mover, x, y)) {
    Board->Make(mover, x, y);
    moves.push_back({mover, x, y});
    mover = 3 - mover;
  }
  side = 1 + draw.Below(2);
  const int si = side - 1;
  return NoFiveCell() && (!Board->ThreatCells[si][TL_THREE].empty() || !Board->ThreatCells[si][TL_FOUR].empty());
}

// ============ Board operations ============

// One operation: 'N' new game, 'M' Make, 'U' Unmake, 'L' LightMake,
// 'l' LightUnmake.
struct TOp {
  char Kind;
  int Side, X, Y;
};

std::string OpText(const TOp& op) {
  if (op.Kind == 'N') return "N";
  return std::string(1, op.Kind) + std::to_string(op.Side) + "," + std::to_string(op.X) + "," + std::to_string(op.Y);
}

TOp ParseOp(const std::string& s) {
  TOp op{s[0], 0, 0, 0};
  if (op.Kind != 'N') std::sscanf(s.c_str() + 1, "%d,%d,%d", &op.Side, &op.X, &op.Y);
  return op;
}

void Apply(const TOp& op) {
  switch (op.Kind) {
    case 'N': Board->NewGame(); break;
    case 'M': Board->Make(op.Side, op.X, op.Y); break;
    case 'U': Board->Unmake(op.Side, op.X, op.Y); break;
    case 'L': Board->LightMake(op.Side, op.X, op.Y); break;
    case 'l': Board->LightUnmake(op.Side, op.X, op.Y); break;
  }
}

std::string OpName(const TOp& op) {
  const char* name = op.Kind == 'N' ? "NewGame"
                     : op.Kind == 'M' ? "Make"
                     : op.Kind == 'U' ? "Unmake"
                     : op.Kind == 'L' ? "LightMake"
                                      : "LightUnmake";
  if (op.Kind == 'N') return name;
  return std::string(name) + " side " + std::to_string(op.Side) + " at (" + std::to_string(op.X) + "," +
         std::to_string(op.Y) + ")";
}

// The whole observable board, one digest per kind of field; the hash only as
// agreeing with the stones.
std::vector<std::string> BoardAnswers() {
  const TBoard& b = *Board;
  TDigest side, level, dir, code, keys, takenKeys, score, scalars, lines, threats;
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      const TStone& c = b.Cells[x][y];
      side.Add(c.Side | c.X << 8 | c.Y << 16);
      for (int s = 0; s < 2; ++s) {
        level.Add(c.BestLevel[s]);
        dir.Add(c.BestDir[s]);
        score.Add(uint32_t(c.Score[s]));
        for (int d = 0; d < 4; ++d) {
          code.Add(c.Code[d][s]);
          (c.Side ? takenKeys : keys).Add(c.Keys(d, s));
        }
      }
    }
  scalars.Add(uint32_t(b.Eval));
  scalars.Add(uint32_t(b.StoneCount));
  // The keys are drawn from the clock at start-up: the hash is compared with
  // the XOR of the keys of the stones standing, not with a stored value.
  uint64_t hash = 0;
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y)
      if (b.Cells[x][y].Side) hash ^= ZobristKeys[b.Cells[x][y].Side - 1][x][y];
  scalars.Add(hash == b.PositionHash);
  for (const auto& dirLines : b.LineBits)
    for (const auto& line : dirLines) {
      lines.Add(line[0]);
      lines.Add(line[1]);
    }
  for (const auto& bySide : b.ThreatCells)
    for (const TStoneList& list : bySide) {
      threats.Add(list.size());
      for (const TStone* c : list) threats.Add(c->Index());
    }
  return {Field("Side", side.Hex32()),
          Field("BestLevel", level.Hex32()),
          Field("BestDir", dir.Hex32()),
          Field("Code", code.Hex32()),
          Field("KeysOfEmptyCells", keys.Hex32()),
          Field("KeysOfTakenCells", takenKeys.Hex32()),
          Field("Score", score.Hex32()),
          Field("EvalStoneCountHash", scalars.Hex32()),
          Field("LineBits", lines.Hex32()),
          Field("ThreatCellsInOrder", threats.Hex32())};
}

constexpr int BoardGames = 3;

// A recorded game with excursions after every third move, in the shapes the
// searches give their operations:
//  - alpha-beta: full moves stacked and taken back in reverse, with a light
//    threat tree on top;
//  - a played threat chain: groups of an attack and one or two replies made
//    deepest group first and undone in the same order (replies in the order
//    they were put down, then the attack), with a light tree on top;
//  - a light threat tree alone: an attack, up to three light replies, child
//    trees, then the replies in the order put down and the attack.
// The game is taken back move by move at the end.
class TOpRecorder {
 public:
  explicit TOpRecorder(uint32_t seed) : Draw(seed) {}
  std::vector<TOp> Ops;

  void Record() {
    Put({'N', 0, 0, 0});
    std::vector<TOp> game;
    int side = SideOwn, x, y;
    const int length = 40 + Draw.Below(30);
    for (int i = 0; i < length && Draw.Cell(side, x, y); ++i) {
      game.push_back({'M', side, x, y});
      Put(game.back());
      side = 3 - side;
      if (i % 3 != 2) continue;
      const int attacker = 1 + Draw.Below(2);
      switch (Draw.Below(3)) {
        case 0: {
          std::vector<TOp> stack;
          for (int k = 1 + Draw.Below(3), s = attacker; k > 0 && Draw.Cell(s, x, y); --k, s = 3 - s) {
            stack.push_back({'M', s, x, y});
            Put(stack.back());
          }
          LightTree(attacker, 1 + Draw.Below(3));
          for (size_t k = stack.size(); k-- > 0;) Put({'U', stack[k].Side, stack[k].X, stack[k].Y});
          break;
        }
        case 1: {
          std::vector<std::vector<TOp>> groups;
          for (int g = 1 + Draw.Below(3); g > 0; --g) {
            std::vector<TOp> group;
            if (!Draw.Cell(attacker, x, y)) break;
            group.push_back({'M', attacker, x, y});
            Put(group.back());
            for (int r = 1 + Draw.Below(2); r > 0 && Draw.Cell(3 - attacker, x, y); --r) {
              group.push_back({'M', 3 - attacker, x, y});
              Put(group.back());
            }
            groups.push_back(group);
          }
          LightTree(attacker, 1 + Draw.Below(2));
          for (const auto& group : groups) {
            for (size_t k = 1; k < group.size(); ++k) Put({'U', group[k].Side, group[k].X, group[k].Y});
            Put({'U', group[0].Side, group[0].X, group[0].Y});
          }
          break;
        }
        default:
          LightTree(attacker, 1 + Draw.Below(3));
      }
    }
    for (size_t k = game.size(); k-- > 0;) Put({'U', game[k].Side, game[k].X, game[k].Y});
  }

 private:
  TDraw Draw;

  void Put(const TOp& op) {
    Apply(op);
    Ops.push_back(op);
  }

  void LightTree(int attacker, int depth) {
    int ax, ay, x, y;
    if (!Draw.Cell(attacker, ax, ay)) return;
    Put({'L', attacker, ax, ay});
    std::vector<TOp> replies;
    for (int r = Draw.Below(4); r > 0 && Draw.Cell(3 - attacker, x, y); --r) {
      replies.push_back({'L', 3 - attacker, x, y});
      Put(replies.back());
    }
    if (depth > 1)
      for (int c = Draw.Below(3); c > 0; --c) LightTree(attacker, depth - 1);
    for (const TOp& r : replies) Put({'l', r.Side, r.X, r.Y});
    Put({'l', attacker, ax, ay});
  }
};

// ============ The tests ============

class GoldenIdentity : public ::testing::Test {
 protected:
  void SetUp() override { EnsureEngineStartup(); }
  void TearDown() override { Board->NewGame(); }

  // Compares or rewrites one file of position records. answer computes the
  // fields of an input line; choose draws the inputs of a new file.
  void Check(const std::string& name, const std::function<std::vector<std::string>(const std::string&)>& answer,
             const std::function<std::vector<std::string>()>& choose) {
    const TWrite mode = WriteMode();
    std::vector<TRecord> records;
    if (mode == TWrite::Inputs) {
      for (const std::string& input : choose()) records.push_back({input, {}});
    } else {
      records = ReadRecords(name);
      ASSERT_FALSE(records.empty()) << "no golden data in " << GoldenPath(name);
    }
    for (size_t i = 0; i < records.size(); ++i) {
      if (mode == TWrite::None && i % GoldenStride() != 0) continue;
      const std::vector<std::string> fields = answer(records[i].Input);
      if (mode != TWrite::None) {
        records[i].Fields = fields;
        continue;
      }
      const std::string diff = FirstDifference(records[i].Fields, fields);
      EXPECT_EQ(diff, "") << name << " record " << i + 1 << " (input " << records[i].Input << ")";
    }
    if (mode != TWrite::None) WriteRecords(name, RegenerateNote, records);
  }
};

TEST_F(GoldenIdentity, AlphaBetaAtFixedDepths) {
  Check(
      "search.txt", [](const std::string& input) { return SearchAnswers(ParseStones(input)); },
      [] {
        std::vector<std::string> inputs;
        for (uint32_t seed = 1; int(inputs.size()) < SearchPositions; ++seed) {
          const std::vector<TMove> stones = NewSearchPosition(seed);
          const auto t0 = std::chrono::steady_clock::now();
          const std::vector<std::string> fields = SearchAnswers(stones);
          const double ms = MillisSince(t0);
          // A root already won or lost by a threat search grows no tree.
          const int32_t value = std::stoi(fields[9].substr(fields[9].find('=') + 1));
          if (ms < 1500 && std::abs(value) < 500000000 && Board->NodePool.NodeCount > 100) {
            std::printf("search position %zu: %.1f ms, %s\n", inputs.size(), ms, fields[11].c_str());
            inputs.push_back(StonesText(stones));
          }
        }
        return inputs;
      });
}

TEST_F(GoldenIdentity, ThreatSearchesWithoutDeadline) {
  Check(
      "tss.txt",
      [](const std::string& input) {
        std::istringstream in(input);
        std::string stones;
        int side = 0, passes = 0;
        in >> stones >> side >> passes;
        return ThreatAnswers(ParseStones(stones), side, passes);
      },
      [] {
        // Passes 2 as at the root, 1 and 0 as deeper in the tree; positions
        // whose two searches take under 20 ms, a third of them with a win.
        std::vector<std::string> inputs;
        int wins = 0;
        for (uint32_t seed = 1; int(inputs.size()) < ThreatPositions; ++seed) {
          std::vector<TMove> stones;
          int side;
          if (!NewThreatPosition(seed, stones, side)) continue;
          const int passes = std::vector<int>{2, 2, 1, 0}[inputs.size() % 4];
          const auto t0 = std::chrono::steady_clock::now();
          const std::vector<std::string> fields = ThreatAnswers(stones, side, passes);
          if (MillisSince(t0) > 20) continue;
          const bool win = fields[0] == "four.win=1" || fields[9] == "threat.win=1";
          if (!win && 3 * wins < int(inputs.size())) continue;
          wins += win;
          inputs.push_back(StonesText(stones) + " " + std::to_string(side) + " " + std::to_string(passes));
        }
        return inputs;
      });
}

TEST_F(GoldenIdentity, BoardAfterEveryOperation) {
#ifndef NDEBUG
  // The light trees here put replies anywhere, not only on the attack's line
  // as the threat searches do, so a freed light cell can stay stale after its
  // tree is gone; the recount a debug build asserts after every full make
  // would stop at the next one. The identity is checked in optimised builds.
  GTEST_SKIP() << "the recorded light trees leave stale cells that a debug build's recount rejects";
#endif
  const TWrite mode = WriteMode();
  std::vector<TRecord> records;
  if (mode == TWrite::Inputs) {
    for (int g = 0; g < BoardGames; ++g) {
      TOpRecorder rec(9000 + g);
      rec.Record();
      for (const TOp& op : rec.Ops) records.push_back({OpText(op), {}});
    }
  } else {
    records = ReadRecords("board.txt");
    ASSERT_FALSE(records.empty()) << "no golden data in " << GoldenPath("board.txt");
  }
  int game = 0, step = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const TOp op = ParseOp(records[i].Input);
    if (op.Kind == 'N') ++game, step = 0;
    Apply(op);
    const std::vector<std::string> fields = BoardAnswers();
    if (mode != TWrite::None) {
      records[i].Fields = fields;
    } else {
      const std::string diff = FirstDifference(records[i].Fields, fields);
      ASSERT_EQ(diff, "") << "game " << game << " step " << step << " (" << OpName(op) << ", record " << i + 1
                          << " of board.txt); all earlier steps agree";
    }
    ++step;
  }
  if (mode != TWrite::None) WriteRecords("board.txt", RegenerateNote, records);
}

}  // namespace
