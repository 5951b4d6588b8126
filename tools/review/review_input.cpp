// The games a review reads: SGF files and collections, game texts, folders
// of SGF files and lists of inputs, numbered in the order given; and the
// dealing of that list into shards.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "game_rules.h"
#include "review.h"
#include "review_text.h"
#include "sgf.h"
#include "text.h"

namespace kavrin::review {

using manager::MakesFive;
using manager::MatchBoardSize;
using manager::ReadSgf;
using manager::TSgfGame;
using manager::Trimmed;

namespace fs = std::filesystem;

namespace {

// A whole number of at most a few digits, so that no reading wraps.
bool SmallNumber(const std::string& text, size_t& at, int& value) {
  const bool minus = at < text.size() && text[at] == '-';
  size_t i = at + (minus ? 1 : 0);
  const size_t first = i;
  long v = 0;
  // The digit limit keeps v at 9999 or less. For "12345" the loop stops after 1234 and the next
  // test sees another digit, so the number is refused rather than cut short.
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - first < 4)
    v = v * 10 + (text[i++] - '0');
  if (i == first || (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))) return false;
  value = int(minus ? -v : v);
  // The position moves only on success, so a caller can tell from it exactly where the number
  // ended.
  at = i;
  return true;
}

// "a,b" and nothing else.
bool ReadPair(const std::string& word, int& a, int& b) {
  size_t at = 0;
  if (!SmallNumber(word, at, a) || at >= word.size() || word[at] != ',') return false;
  ++at;
  // Requiring the end of the word here refuses trailing text: "3,-2" gives 3 and -2, while "3,-2x"
  // and "3,-2,1" fail.
  return SmallNumber(word, at, b) && at == word.size();
}

// The stones played in order, checked: on the board, on a free cell, and
// none after a five.
bool CheckMoves(const std::vector<TCell>& moves, std::string& error) {
  int cells[MatchBoardSize][MatchBoardSize] = {};
  for (size_t i = 0; i < moves.size(); ++i) {
    const TCell& m = moves[i];
    const std::string where = "move " + std::to_string(i + 1) + " (" + std::to_string(m.X) + "," +
                              std::to_string(m.Y) + ")";
    if (m.X < 0 || m.Y < 0 || m.X >= MatchBoardSize || m.Y >= MatchBoardSize) {
      error = where + " is off the board";
      return false;
    }
    if (cells[m.X][m.Y]) {
      error = where + " is on a taken cell";
      return false;
    }
    // Looks at the stone before this one, so a five made by the last move of the game is accepted
    // and only a move following it is an error. The board does not hold move i yet at this point.
    if (i > 0 && MakesFive(cells, moves[i - 1].X, moves[i - 1].Y)) {
      error = where + " comes after five in a row";
      return false;
    }
    // Even indexes are the first player's stones, opening stones included, since the whole list is
    // played in strict alternation.
    cells[m.X][m.Y] = i % 2 == 0 ? 1 : 2;
  }
  return true;
}

// The first line that is neither blank nor a # comment is the opening, and each later one is a
// single move. Opening stones are offsets while moves are board coordinates. Nothing is checked
// against the board here; ReadGameText runs CheckMoves on the result.
bool ReadPlainGame(const std::string& text, const std::string& source, TReviewGame& game, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  bool openingRead = false;
  int number = 0;
  while (std::getline(lines, line)) {
    // Skipped lines count too, so the number in an error matches what an editor shows.
    ++number;
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = source + " line " + std::to_string(number);
    if (!openingRead) {
      std::istringstream words(line);
      for (std::string word; words >> word;) {
        int dx, dy;
        if (!ReadPair(word, dx, dy)) {
          error = where + ": '" + word + "' is not an opening stone \"dx,dy\" (offsets from 10,10)";
          return false;
        }
        // An opening of "0,0 1,0 -1,2" becomes the cells (10,10), (11,10) and (9,12), and Opening
        // is then 3.
        game.Moves.push_back({10 + dx, 10 + dy});
      }
      game.Opening = int(game.Moves.size());
      openingRead = true;
      continue;
    }
    std::string move = line;
    // Blanks inside a move are dropped, so "11, 9" reads as "11,9". The opening line can't allow
    // this, because blanks separate its stones.
    move.erase(std::remove_if(move.begin(), move.end(), [](char c) { return c == ' ' || c == '\t'; }), move.end());
    int x, y;
    if (!ReadPair(move, x, y)) {
      error = where + ": '" + line + "' is not a move \"x,y\"";
      return false;
    }
    game.Moves.push_back({x, y});
  }
  if (!openingRead) {
    error = source + " holds no game";
    return false;
  }
  return true;
}

// At most this much is read from one file: a game record is a few kB.
constexpr std::uintmax_t MaxInputBytes = 4u << 20;

// Reads to the end in blocks and gives up soon after the limit is passed, so an endless stream
// such as a pipe can't fill memory. The text may exceed the limit by less than one block before it
// is refused.
bool ReadBounded(std::istream& in, const std::string& source, std::string& text, std::string& error) {
  text.clear();
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    // The last block is usually short and sets the fail bit, yet its bytes count, so they are
    // appended before the loop tests the stream again.
    text.append(buffer, size_t(in.gcount()));
    if (text.size() > MaxInputBytes) {
      error = source + " is larger than 4 MB, too large for a game record";
      return false;
    }
  }
  // Reaching the end also sets the fail bit; only the bad bit means a real read error.
  if (in.bad()) {
    error = "cannot read " + source;
    return false;
  }
  return true;
}

bool ReadFileText(const std::string& path, std::string& text, std::string& error) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    error = "there is no file " + path;
    return false;
  }
  // Paths under /dev/ pass although they are not regular files, so /dev/stdin or a shell's
  // /dev/fd/63 can be named as an input. With 0 as the position, rfind can match only at the
  // start.
  if (!fs::is_regular_file(path, ec) && path.rfind("/dev/", 0) != 0) {
    error = path + " is not a file";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  return ReadBounded(file, path, text, error);
}

// Declared ahead because ReadFolder and ReadInput call each other.
bool ReadInput(const std::string& input, std::vector<TReviewGame>& games, std::string& error);

bool ReadFolder(const std::string& folder, std::vector<TReviewGame>& games, std::string& error) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".sgf") names.push_back(e.path().filename().string());
  // When the folder can't be opened the iterator equals the end and the loop above does not run,
  // so this test must come before the one for no names.
  if (ec) {
    error = "cannot read the folder " + folder;
    return false;
  }
  if (names.empty()) {
    error = "the folder " + folder + " holds no .sgf file";
    return false;
  }
  // Directory order is unspecified. Sorting gives the games the same numbers on each machine,
  // which sharding and ListDigest depend on.
  std::sort(names.begin(), names.end());
  const std::string lead = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : names)
    if (!ReadInput(lead + name, games, error)) return false;
  return true;
}

bool ReadInput(const std::string& input, std::vector<TReviewGame>& games, std::string& error) {
  std::string text;
  if (input == "-") {
    if (!ReadBounded(std::cin, "standard input", text, error)) return false;
    return ReadGameText(text, "standard input", games, error);
  }
  std::error_code ec;
  if (fs::is_directory(input, ec)) return ReadFolder(input, games, error);
  return ReadFileText(input, text, error) && ReadGameText(text, input, games, error);
}

// Relative entries are taken from the list's own folder, not the working directory: "g1.sgf" in
// "sets/all.txt" reads "sets/g1.sgf". An entry may be anything ReadInput takes, a folder for
// example.
bool ReadList(const std::string& list, std::vector<TReviewGame>& games, std::string& error) {
  std::string text;
  if (!ReadFileText(list, text, error)) return false;
  const fs::path base = fs::path(list).parent_path();
  std::istringstream lines(text);
  std::string line;
  int entries = 0;
  while (std::getline(lines, line)) {
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const fs::path entry(line);
    ++entries;
    if (!ReadInput(entry.is_absolute() || base.empty() ? line : (base / entry).string(), games, error)) return false;
  }
  if (entries == 0) {
    error = "the list " + list + " names no game";
    return false;
  }
  return true;
}

}  // namespace

// A text starting with "(" is read as one or more SGF games, anything else as a single plain game.
// Games are appended one by one as they pass CheckMoves, so after a failure the list may already
// hold the ones before the bad game.
bool ReadGameText(const std::string& text, const std::string& source, std::vector<TReviewGame>& games,
                  std::string& error) {
  const std::string all = Trimmed(text);
  if (all.empty()) {
    error = source + " is empty";
    return false;
  }
  std::vector<TReviewGame> read;
  if (all[0] == '(') {
    size_t at = 0;
    while (at < all.size()) {
      size_t next = 0;
      TSgfGame sgf;
      std::string why;
      if (!ReadSgf(all.substr(at), sgf, why, &next)) {
        error = source + (read.empty() ? "" : " game " + std::to_string(read.size() + 1)) + ": " + why;
        return false;
      }
      TReviewGame game;
      game.Name = sgf.Name;
      game.Black = sgf.Black;
      game.White = sgf.White;
      game.Result = sgf.Result;
      for (const auto& m : sgf.Moves) {
        game.Moves.push_back({m.X, m.Y});
        // Counts only the unbroken run of opening stones at the start: flags yes, yes, no, yes
        // give an Opening of 2, since at the fourth stone 2 + 1 is not 4.
        if (m.Opening && game.Opening + 1 == int(game.Moves.size())) ++game.Opening;
      }
      read.push_back(game);
      at += next;
      while (at < all.size() && std::isspace(static_cast<unsigned char>(all[at]))) ++at;
    }
  } else {
    TReviewGame game;
    // Takes the untrimmed text, so that leading blank lines still count in the line numbers of
    // errors.
    if (!ReadPlainGame(text, source, game, error)) return false;
    read.push_back(game);
  }
  for (size_t i = 0; i < read.size(); ++i) {
    // A lone game keeps the plain source; the second of several in "a.sgf" becomes "a.sgf#2".
    read[i].Source = read.size() == 1 ? source : source + "#" + std::to_string(i + 1);
    std::string why;
    if (!CheckMoves(read[i].Moves, why)) {
      error = read[i].Source + ": " + why;
      return false;
    }
    // The index runs on across all inputs, as games already holds those read earlier.
    read[i].Index = int(games.size());
    games.push_back(read[i]);
  }
  return true;
}

bool ReadGameInputs(const std::vector<std::string>& inputs, const std::vector<std::string>& lists,
                    std::vector<TReviewGame>& games, std::string& error) {
  games.clear();
  // All direct inputs are numbered before the games of the lists, wherever --list stood on the
  // command line.
  for (const std::string& input : inputs)
    if (!ReadInput(input, games, error)) return false;
  for (const std::string& list : lists)
    if (!ReadList(list, games, error)) return false;
  if (games.empty()) {
    error = "no game given: name SGF files, game texts, folders or --list files";
    return false;
  }
  return true;
}

bool ParseShard(const std::string& text, TShard& shard, std::string& error) {
  const size_t slash = text.find('/');
  int k = 0, n = 0;
  size_t at = 0;
  // For "2/8" the first number ends at the slash, index 1; the step past it reads 8 and ends at 3,
  // the text's length. Spaces, a missing part or trailing text fail one of these tests.
  const bool read = slash != std::string::npos && SmallNumber(text, at, k) && at == slash &&
                    SmallNumber(text, ++at, n) && at == text.size();
  if (!read || k < 1 || n < 1 || k > n) {
    error = "--shard takes K/N with 1 <= K <= N <= 9999, not '" + text + "'";
    return false;
  }
  shard = {k, n};
  return true;
}

std::string ListDigest(const std::vector<TReviewGame>& games) {
  // FNV-1a over the sources and the moves, so that shards of one list agree
  // and a list changed in between is noticed.
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](const std::string& s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    // Ends each string with a byte that UTF-8 text never contains, so "ab" then "c" does not feed
    // the same bytes as "a" then "bc".
    h = (h ^ 0xff) * 1099511628211ull;
  };
  for (const TReviewGame& g : games) {
    // The source counts as written, so shards must name their inputs by the same paths to get
    // equal digests.
    add(g.Source);
    std::string stones;
    for (const TCell& m : g.Moves) stones += std::to_string(m.X) + "," + std::to_string(m.Y) + " ";
    add(stones);
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

}  // namespace kavrin::review
