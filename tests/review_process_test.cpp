// kavrin-review in parts and whole: the dealing of a list of games into
// shards, the merge of shard results, and the built tool run as a process —
// with worker processes and an engine, sharded and merged against one run,
// and fed bad input, which must end with exit 2 and one printable sentence.

#ifdef KAVRIN_REVIEW_TESTS

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "brain_process.h"
#include "review.h"

using namespace kavrin::review;
using kavrin::manager::TBrainProcess;

namespace {

// ---- Shards ----

TEST(ReviewShards, EveryGameIsInExactlyOneShardAndTheShardsAreEven) {
  // The ranges take in an empty list (0 games) and up to three more shards than games, where some
  // shards stay empty and the evenness rule still has to hold.
  for (int games = 0; games <= 9; ++games)
    for (int n = 1; n <= games + 3; ++n) {
      // sizes[K-1] counts the games of shard K: shard numbers start at 1, game numbers at 0.
      std::vector<int> sizes(size_t(n), 0);
      for (int i = 0; i < games; ++i) {
        int owners = 0;
        for (int k = 1; k <= n; ++k)
          if (InShard(i, {k, n})) {
            ++owners;
            ++sizes[size_t(k - 1)];
          }
        EXPECT_EQ(owners, 1) << "game " << i << " of " << games << " in " << n << " shards";
      }
      // For 7 games in 3 shards the sizes have to be 3, 2 and 2 in some order. n is at least 1, so
      // sizes is not empty and both iterators can be read.
      const auto [least, most] = std::minmax_element(sizes.begin(), sizes.end());
      EXPECT_LE(*most - *least, 1) << games << " games in " << n << " shards";
      // Dealt by game number: shard K starts with game K-1.
      for (int k = 1; k <= std::min(n, games); ++k) EXPECT_TRUE(InShard(k - 1, {k, n}));
    }
}

TEST(ReviewShards, ReadsKOfNAndRefusesTheRest) {
  // K may equal N, and both may have more than one digit.
  const std::pair<const char*, TShard> good[] = {{"1/1", {1, 1}}, {"3/4", {3, 4}}, {"12/12", {12, 12}}};
  for (const auto& [text, expected] : good) {
    TShard shard;
    std::string error;
    EXPECT_TRUE(ParseShard(text, shard, error)) << text;
    EXPECT_EQ(shard, expected) << text;
  }
  // K has to lie in 1 to N, and the whole text has to be used up, so "1/3x" fails on its tail.
  // "1/99999" has a K in range and is refused all the same: N has an upper limit too.
  for (const char* text : {"", "0/3", "4/3", "1/0", "a/b", "1/", "/3", "1/3x", "-1/3", "1/99999", "1//3", "2"}) {
    TShard shard;
    std::string error;
    EXPECT_FALSE(ParseShard(text, shard, error)) << text;
    // rfind with start 0 finds the text only at the very beginning, so this is a prefix test; the
    // rest of the sentence may vary.
    EXPECT_EQ(error.rfind("--shard takes K/N", 0), 0u) << error;
  }
}

// ---- Merge ----

// A made-up result of five games whose records differ from game to game.
TReviewResult WholeRun() {
  // Built by hand, without solver or engine, so the merge tests are quick and compare fixed
  // numbers.
  TReviewResult whole;
  whole.Settings = {500, 250, "engine --flag", 1200};
  whole.TotalGames = 5;
  whole.List = "00ff00ff00ff00ff";
  for (int i = 0; i < whole.TotalGames; ++i) {
    TGameReview g;
    // InShard deals by this number, counted from 0, so it has to match the game's place in the
    // whole list.
    g.Game.Index = i;
    g.Game.Source = "games/" + std::to_string(i) + ".sgf";
    g.Game.Moves = {{i, 0}, {i, 1}};
    // Two moves give three positions: before move 1, before move 2 and after the last.
    for (int ply = 0; ply <= 2; ++ply) {
      TPositionReview p;
      p.Ply = ply;
      p.BlackToMove = ply % 2 == 0;
      p.Engine.Run = true;
      // Game 3 at ply 2 gets 298. No two positions share a score, so a record put under the wrong
      // game or ply changes the JSON.
      p.Engine.Score = 100 * i - ply;
      g.Positions.push_back(p);
    }
    // The text does not agree with the scores above. A merge that worked the marks out anew, and
    // did not carry them over, would therefore print something else.
    g.Marks.push_back({1, "scoreFell", "the score fell from +" + std::to_string(i) + " to -9", 2, {{i, 5}}});
    whole.Games.push_back(g);
  }
  return whole;
}

// Cuts a whole run into the n results that sharded runs would leave: each has the settings, list
// digest and total of the whole but only its own games. With n = 3 the vector holds shards 3/3,
// 2/3, 1/3 in that order, which the mismatch cases below rely on.
std::vector<TReviewResult> Shards(const TReviewResult& whole, int n) {
  std::vector<TReviewResult> shards;
  for (int k = n; k >= 1; --k) {  // given in reverse: the order of the files must not matter
    TReviewResult s = whole;
    s.Shard = {k, n};
    s.Games.clear();
    for (const TGameReview& g : whole.Games)
      if (InShard(g.Game.Index, s.Shard)) s.Games.push_back(g);
    shards.push_back(s);
  }
  return shards;
}

TEST(ReviewMerge, ShardsMergeIntoTheWholeRun) {
  const TReviewResult whole = WholeRun();
  // Goes past the five games: with n = 7 two shards hold no game, and the merge has to take them
  // as valid parts.
  for (int n = 1; n <= 7; ++n) {
    TReviewResult merged;
    std::string error;
    ASSERT_TRUE(MergeResults(Shards(whole, n), merged, error)) << n << ": " << error;
    EXPECT_EQ(ResultJson(merged, false), ResultJson(whole, false)) << n;
    EXPECT_EQ(ResultTable(merged), ResultTable(whole)) << n;
    EXPECT_EQ(ResultSgf(merged), ResultSgf(whole)) << n;
  }
}

// Each case spoils one thing in an otherwise good set of three shards and expects the refusal that
// names it.
TEST(ReviewMerge, RefusesMismatchedMissingAndRepeatedShards) {
  const TReviewResult whole = WholeRun();
  struct TCase {
    const char* Name;
    // Changes the shards in place; it gets the vector itself, so it can also add or remove whole
    // shards.
    std::function<void(std::vector<TReviewResult>&)> Spoil;
    const char* Error;
  };
  // "result N" counts places in the vector from 1, while "shard K/N" names the shard itself. The
  // vector runs backwards, so s[1] is result 2, pop_back takes away shard 1/3, and s[0] given
  // again is shard 3/3.
  const TCase cases[] = {
      {"another solver budget", [](auto& s) { s[1].Settings.SolveMs = 501; }, "result 2 was made with other settings"},
      {"another engine time", [](auto& s) { s[2].Settings.EngineMs = 100; }, "result 3 was made with other settings"},
      {"another engine", [](auto& s) { s[1].Settings.Engine = "other"; }, "result 2 was made with other settings"},
      {"another threshold", [](auto& s) { s[1].Settings.Drop = 1; }, "result 2 was made with other settings"},
      {"another list", [](auto& s) { s[1].List = "1234"; }, "result 2 is a shard of another list"},
      {"another shard count", [](auto& s) { s[1].Shard.N = 4; }, "result 2 is a shard of another list"},
      {"a shard missing", [](auto& s) { s.pop_back(); }, "shard 1/3 is missing"},
      {"a shard twice", [](auto& s) { s.push_back(s[0]); }, "shard 3/3 is given twice"},
      {"a game of another shard", [](auto& s) { s[0].Games.push_back(s[1].Games[0]); }, "result 1 holds game"},
      {"nothing", [](auto& s) { s.clear(); }, "no result to merge"},
  };
  for (const TCase& c : cases) {
    // Cut afresh for each case, so one case's damage does not reach the next.
    std::vector<TReviewResult> shards = Shards(whole, 3);
    c.Spoil(shards);
    TReviewResult merged;
    std::string error;
    EXPECT_FALSE(MergeResults(shards, merged, error)) << c.Name;
    EXPECT_EQ(error.rfind(c.Error, 0), 0u) << c.Name << ": " << error;
  }
}

// ---- The tool as a process ----

struct TRun {
  // Stays -1, with Ended empty, when the tool could not be started, so a check for exit code 0 or
  // "exit 2" fails then.
  int Code = -1;
  std::string Ended;  // "exit N" or "signal N"
  std::string Out, Err;
};

// Runs the built tool once to its end and gathers all it printed. Output is read before the wait
// for the exit, because a process stuck writing to a full pipe would never end.
TRun Review(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> words{KAVRIN_REVIEW_PATH};
  words.insert(words.end(), args.begin(), args.end());
  TBrainProcess p;
  TRun run;
  if (!p.Start(words, TBrainProcess::EStderr::Capture)) return run;
  p.SendBytes(input);
  // Ends the tool's standard input; with "-" as its argument it would otherwise go on waiting for
  // more text.
  p.CloseInput();
  std::string line;
  while (p.ReadRawLine(120000, line) == TBrainProcess::TRead::Line) run.Out += line;
  run.Out += p.Rest();
  run.Err = p.CapturedStderr(10000);
  // The wait comes before ExitCode, which has a meaning only once the process has ended.
  run.Ended = p.WaitForExit(30000);
  run.Code = p.ExitCode();
  return run;
}

std::string Golden() { return std::string(KAVRIN_SOURCE_DIR) + "/tests/golden/review_game.sgf"; }

// A folder of its own for one test's files.
struct TTempDir {
  std::filesystem::path Path;
  TTempDir() {
    // An array and not a pointer to a literal: mkdtemp writes the folder's final name over the six
    // X's.
    char name[] = "/tmp/kavrin-review-test-XXXXXX";
    Path = mkdtemp(name);
  }
  // Takes away everything in the folder, the files written by the tool as well as those made with
  // File.
  ~TTempDir() { std::filesystem::remove_all(Path); }
  // Writes the file and gives back its full path, ready to use as an argument. A subfolder in the
  // name has to exist already, as a file stream does not create folders.
  std::string File(const std::string& name, const std::string& text) const {
    const std::string path = (Path / name).string();
    // The stream is a temporary, closed at the end of this statement, so the text is written out
    // before a tool run opens the file.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Only builds the path and creates nothing: used for files the tool is to write and for names
  // that are meant to be missing.
  std::string operator/(const std::string& name) const { return (Path / name).string(); }
};

std::string ReadText(const std::string& path) {
  // Binary mode keeps the bytes as they are, so two files can be compared exactly.
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The JSON result without the times, which differ from run to run (a
// verdict without a win says for how long each stage searched).
nlohmann::json WithoutTimes(nlohmann::json j) {
  for (auto& g : j["games"])
    for (auto& p : g["positions"]) {
      for (const char* side : {"mover", "opponent"}) {
        nlohmann::json& v = p["solver"][side];
        v.erase("ms");
        // Only the text of a "none" verdict goes; the text of a win stays and is compared.
        if (v["verdict"] == "none") v.erase("text");
      }
      // The engine record is null where no engine ran, and erasing a key from a null value would
      // throw.
      if (!p["engine"].is_null()) p["engine"].erase("ms");
    }
  return j;
}

TEST(ReviewTool, WorkersAndAnEngineGiveEveryPositionItsRecordAndTheProgressLines) {
  // The stand-in brain answers at once, so the engine's records are there
  // whatever the machine's speed; it sends no score, so no score is marked.
  const TRun run = Review({"--engine", KAVRIN_FAKE_BRAIN_PATH, "--engine-ms", "100", "--solve-ms", "300",
                           "--jobs", "3", "--progress", "--json", Golden()});
  // Stops here on failure: parsing output that is not JSON would throw and hide the tool's own
  // message.
  ASSERT_EQ(run.Code, 0) << run.Err;
  // One line for each of plies 16 to 20, from "progress 1 5" to "progress 5 5". The count has to
  // rise by one each time even though three workers finish in no fixed order, and nothing else may
  // stand on the error stream.
  std::string expected;
  for (int done = 1; done <= 5; ++done) expected += "progress " + std::to_string(done) + " 5\n";
  EXPECT_EQ(run.Err, expected);
  const nlohmann::json j = nlohmann::json::parse(run.Out);
  EXPECT_EQ(j["settings"]["engine"], KAVRIN_FAKE_BRAIN_PATH);
  const nlohmann::json& game = j["games"][0];
  ASSERT_EQ(game["positions"].size(), 5u);
  for (const auto& p : game["positions"]) {
    ASSERT_FALSE(p["engine"].is_null()) << p.dump();
    EXPECT_FALSE(p["engine"].contains("error")) << p.dump();
    EXPECT_TRUE(p["engine"]["move"].is_array()) << p.dump();
  }
  // The same two marks as with the solver alone. The size is asserted first because the lines
  // below index into the array.
  ASSERT_EQ(game["marks"].size(), 2u) << game["marks"].dump();
  EXPECT_EQ(game["marks"][0]["text"], "missed a win by fours in 2 (19,11)");
  EXPECT_EQ(game["marks"][1]["kind"], "allowed");
}

TEST(ReviewTool, TheEngineAnswersEveryPositionWithALegalMove) {
  // Each position is a new game for the engine; a position sent over the
  // last one's stones would be refused as stones on taken cells.
  const TRun run = Review({"--engine-ms", "50", "--solve-ms", "300", "--jobs", "2", "--json", Golden()});
  ASSERT_EQ(run.Code, 0) << run.Err;
  const nlohmann::json j = nlohmann::json::parse(run.Out);
  const nlohmann::json& game = j["games"][0];
  std::vector<std::pair<int, int>> moves;
  for (const auto& m : game["moves"]) moves.push_back({m[0].get<int>(), m[1].get<int>()});
  ASSERT_EQ(game["positions"].size(), 5u);
  for (const auto& p : game["positions"]) {
    const nlohmann::json& e = p["engine"];
    ASSERT_FALSE(e.is_null()) << p.dump();
    EXPECT_FALSE(e.contains("error")) << e.dump();
    ASSERT_TRUE(e["move"].is_array()) << e.dump();
    const std::pair<int, int> move{e["move"][0].get<int>(), e["move"][1].get<int>()};
    const int ply = p["ply"].get<int>();
    // The first ply moves are the stones on the board: at ply 16 these are moves[0] to moves[15].
    // Not finding the engine's move among them means its cell is free; it may well equal
    // moves[16], the move played next.
    EXPECT_TRUE(std::find(moves.begin(), moves.begin() + ply, move) == moves.begin() + ply) << e.dump();
    EXPECT_EQ(e["line"][0], e["move"]) << e.dump();
  }
  // The solver's marks do not depend on the engine.
  ASSERT_GE(game["marks"].size(), 2u);
  int solverMarks = 0;
  for (const auto& m : game["marks"]) solverMarks += m["kind"] != "scoreFell";
  EXPECT_EQ(solverMarks, 2) << game["marks"].dump();
}

TEST(ReviewInput, ReadsCollectionsFoldersAndListsInOrder) {
  TTempDir dir;
  const std::string two = "(;GM[4]SZ[20]GN[one];B[kk];W[kl])\n(;GM[4]SZ[20]GN[two]AB[aa]AW[ab];B[kk])\n";
  std::filesystem::create_directory(dir / "games");
  // b.sgf is written before a.sgf, yet a.sgf is expected first: a folder's files come in order of
  // name.
  dir.File("games/b.sgf", two);
  dir.File("games/a.sgf", "(;GM[4]SZ[20];B[jj])");
  dir.File("games/notes.txt", "not a game");  // a folder gives its .sgf files only
  // The first line is the opening, counted from the cell 10,10, so "0,0" becomes 10,10. The lines
  // after it are moves in board coordinates, so "11,11" stays as it is.
  dir.File("plain.txt", "0,0\n11,11\n");
  const std::string list = dir.File("l.list", "plain.txt\n");
  std::vector<TReviewGame> games;
  std::string error;
  // The games named directly come before those of the list files, and the numbering runs on
  // through both.
  ASSERT_TRUE(ReadGameInputs({dir / "games"}, {list}, games, error)) << error;
  ASSERT_EQ(games.size(), 4u);
  // A file with one game is named by its path alone; a file with several gets "#1", "#2" and so
  // on.
  const std::vector<std::string> sources{dir / "games/a.sgf", dir / "games/b.sgf#1", dir / "games/b.sgf#2",
                                         dir / "plain.txt"};
  for (size_t i = 0; i < games.size(); ++i) {
    EXPECT_EQ(games[i].Index, int(i));
    EXPECT_EQ(games[i].Source, sources[i]);
  }
  EXPECT_EQ(games[1].Name, "one");
  EXPECT_EQ(games[2].Opening, 2);  // the set-up stones
  // SGF letters count from a = 0: the set-up stones aa and ab are 0,0 and 0,1, and kk is 10,10.
  // Set-up stones stand in Moves ahead of the moves played.
  EXPECT_EQ(games[2].Moves, (std::vector<TCell>{{0, 0}, {0, 1}, {10, 10}}));
  EXPECT_EQ(games[3].Opening, 1);
  EXPECT_EQ(games[3].Moves, (std::vector<TCell>{{10, 10}, {11, 11}}));
  // The digest follows the list: another order is another list.
  std::vector<TReviewGame> swapped = games;
  // Each game takes its Index and Source along, so only the order in the vector differs.
  std::swap(swapped[0], swapped[3]);
  EXPECT_NE(ListDigest(swapped), ListDigest(games));
}

TEST(ReviewTool, MergedShardsPrintWhatOneRunPrints) {
  TTempDir dir;
  // Three games: the golden one, and two game texts (an opening line, then
  // moves), named by a list file with paths relative to it.
  // Both are decided fast (stones far apart; an open three), so two runs
  // give the same verdicts whatever the machine's speed.
  dir.File("a.txt", "# a short game\n0,0 5,5\n0,9\n9,0\n");
  // The opening gives black 10,10 and 10,11 and white 11,10 and 11,11; the three moves then bring
  // black to four in a row, 10,10 to 10,13.
  dir.File("b.txt", "0,0 1,0 0,1 1,1\n10,12\n11,12\n10,13\n");
  // The comment line and the blank line count as no game, so b.txt is game 3.
  const std::string list = dir.File("games.list", Golden() + "\n# comment\n\na.txt\nb.txt\n");
  const std::vector<std::string> common{"--engine-ms", "0", "--solve-ms", "100", "--jobs", "2", "--list", list};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = common;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const TRun table = Review(with({"--sgf", dir / "whole.sgf"}));
  ASSERT_EQ(table.Code, 0) << table.Err;
  // A second run of its own, so its search times differ from those of the sharded runs and have to
  // be taken out before comparing.
  const TRun json = Review(with({"--json"}));
  ASSERT_EQ(json.Code, 0) << json.Err;
  EXPECT_NE(table.Out.find("game 3: " + (dir / "b.txt")), std::string::npos) << table.Out;

  // One shard is the whole list, two split it unevenly, and five leave two shards without a game,
  // which still have to exit with 0 and write a result that merges.
  for (int n : {1, 2, 5}) {
    std::vector<std::string> results;
    for (int k = 1; k <= n; ++k) {
      const std::string out = dir / ("shard" + std::to_string(k) + ".json");
      const TRun shard = Review(with({"--shard", std::to_string(k) + "/" + std::to_string(n), "--out", out}));
      ASSERT_EQ(shard.Code, 0) << shard.Err;
      results.push_back(out);
    }
    std::vector<std::string> merge{"--merge"};
    merge.insert(merge.end(), results.begin(), results.end());
    const TRun mergedTable = Review(merge);
    ASSERT_EQ(mergedTable.Code, 0) << mergedTable.Err;
    // The table is compared as printed, with nothing taken out, so it may not hold anything that
    // changes from run to run.
    EXPECT_EQ(mergedTable.Out, table.Out) << n << " shards";
    merge.push_back("--json");
    merge.push_back("--sgf");
    merge.push_back(dir / "merged.sgf");
    const TRun mergedJson = Review(merge);
    ASSERT_EQ(mergedJson.Code, 0) << mergedJson.Err;
    EXPECT_EQ(WithoutTimes(nlohmann::json::parse(mergedJson.Out)), WithoutTimes(nlohmann::json::parse(json.Out)))
        << n << " shards";
    EXPECT_EQ(ReadText(dir / "merged.sgf"), ReadText(dir / "whole.sgf")) << n << " shards";
  }
}

TEST(ReviewTool, BadInputEndsWithExitTwoAndOneSentence) {
  TTempDir dir;
  const std::string golden = Golden();
  const std::string binary = dir.File("binary.sgf", std::string("(;\x01\xff\xfe B[\x80\x81]\x07", 11));
  const std::string taken = dir.File("taken.sgf", "(;GM[4]SZ[20];B[jj];W[jj])");
  const std::string small = dir.File("small.sgf", "(;GM[4]SZ[15];B[jj])");
  // 4294967296 is 2 to the 32nd: cut to 32 bits it would be 0, and the line would pass as the move
  // 0,5.
  const std::string huge = dir.File("huge.txt", "0,0\n4294967296,5\n");
  // Black's stones 0,0 to 4,0 make five in a row with the ninth stone of the opening, so the move
  // on the next line comes too late.
  const std::string afterFive = dir.File("five.txt", "0,0 5,5 1,0 5,6 2,0 5,7 3,0 5,8 4,0\n1,1\n");
  const std::string emptyList = dir.File("empty.list", "# nothing\n\n");
  const std::string notResult = dir.File("not.json", "{\"tool\": \"other\"}");
  const std::string truncated = dir.File("cut.json", "{\"tool\": \"kavrin-review\", \"version\": 1, \"sett");
  std::filesystem::create_directory(dir / "nosgf");
  // Two shard results made with other budgets.
  const std::string shardA = dir / "a.json", shardB = dir / "b.json";
  // The golden game given twice makes a list of two, one game for each shard. Both runs share that
  // list and differ only in the solver's budget, so their merge can fail on the settings alone;
  // the first by itself lacks shard 2/2.
  ASSERT_EQ(Review({"--engine-ms", "0", "--solve-ms", "20", "--shard", "1/2", "--out", shardA, golden, golden}).Code, 0);
  ASSERT_EQ(Review({"--engine-ms", "0", "--solve-ms", "30", "--shard", "2/2", "--out", shardB, golden, golden}).Code, 0);

  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    const char* Input;
    const char* Says;  // a piece of the sentence
  };
  // none.sgf and no-engine are never created. /dev/zero never ends, so the tool has to stop at its
  // size limit and not wait for the end of the file.
  const TCase cases[] = {
      {"no game", {"--engine-ms", "0"}, "", "no game given"},
      {"a missing file", {"--engine-ms", "0", dir / "none.sgf"}, "", "there is no file"},
      {"a folder without games", {"--engine-ms", "0", dir / "nosgf"}, "", "holds no .sgf file"},
      {"endless input", {"--engine-ms", "0", "/dev/zero"}, "", "larger than 4 MB"},
      {"binary bytes", {"--engine-ms", "0", binary}, "", "binary.sgf"},
      {"a taken cell", {"--engine-ms", "0", taken}, "", "taken cell"},
      {"another board size", {"--engine-ms", "0", small}, "", "not 20 x 20"},
      {"a number past 32 bits", {"--engine-ms", "0", huge}, "", "is not a move"},
      {"a move after five", {"--engine-ms", "0", afterFive}, "", "comes after five in a row"},
      {"an empty list", {"--engine-ms", "0", "--list", emptyList}, "", "names no game"},
      {"empty standard input", {"--engine-ms", "0", "-"}, "  \n", "standard input"},
      {"binary standard input", {"--engine-ms", "0", "-"}, "\x01\x02\xff\n", "is not an opening stone"},
      {"shard zero", {"--engine-ms", "0", "--shard", "0/3", golden}, "", "--shard takes K/N"},
      {"shard past the count", {"--engine-ms", "0", "--shard", "4/3", golden}, "", "--shard takes K/N"},
      {"a budget that is no number", {"--solve-ms", "nan", golden}, "", "--solve-ms"},
      {"a negative budget", {"--solve-ms", "-5", golden}, "", "--solve-ms"},
      {"no workers", {"--jobs", "0", golden}, "", "--jobs"},
      {"an engine that is not there", {"--engine", dir / "no-engine", golden}, "", "cannot be run"},
      {"an unknown option", {"--fast", golden}, "", "--fast"},
      {"merge of a file that is no result", {"--merge", notResult}, "", "not a kavrin-review result"},
      {"merge of a cut result", {"--merge", truncated}, "", "not a kavrin-review result"},
      {"merge of results of other budgets", {"--merge", shardA, shardB}, "", "other settings"},
      {"merge of one of two shards", {"--merge", shardA}, "", "shard 2/2 is missing"},
      {"merge with a shard", {"--merge", "--shard", "1/2", shardA}, "", "does not go with --merge"},
  };
  for (const TCase& c : cases) {
    const TRun run = Review(c.Args, c.Input);
    // Compares the text and not the code, so a crash shows up as "signal N" in the failure
    // message.
    EXPECT_EQ(run.Ended, "exit 2") << c.Name << ": " << run.Err;
    EXPECT_EQ(run.Out, "") << c.Name;
    EXPECT_EQ(run.Err.rfind("kavrin-review: ", 0), 0u) << c.Name << ": " << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << c.Name << ": " << run.Err;
    // Only codes 32 to 126 and the newline may appear, so raw bytes from a bad input cannot be
    // echoed. A byte such as 0xff fails whether char is signed (-1) or unsigned (255).
    EXPECT_TRUE(std::all_of(run.Err.begin(), run.Err.end(), [](char ch) { return ch == '\n' || (ch >= 32 && ch < 127); }))
        << c.Name << ": " << run.Err;
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << c.Name << ": " << run.Err;
  }
}

}  // namespace

#endif  // KAVRIN_REVIEW_TESTS
