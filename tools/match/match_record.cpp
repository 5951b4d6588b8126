/*
 * Turns the outcome of a match into the text of a record and reads such text back. Writing goes
 * from the shard's heading over the settings and the brains to the games, and ends with memory and
 * end faults. ParseMatchRecord walks the same lines, keeping track of the game that is open, and
 * insists on a game's heading, reason and times before its stones. Writers and readers come in
 * pairs, such as GameHeading and ReadGameHeading, so a change to one side needs the same change on
 * the other. Programs and openings are boiled down to short hashes that can be compared as text.
 */
#include "match_record.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace kavrin::match {

namespace {

// Shared by the writer and the parser. The parser refuses a file whose first line that is not
// blank does not start with exactly this text, so a change here makes records already on disk
// unreadable.
constexpr const char* Heading = "# kavrin-match record 1: shard ";
const char* const Sides = "AB";

// 64-bit FNV-1a, over bytes fed in pieces.
struct TFnv1a {
  // The standard FNV offset basis. The hash is carried between calls to Add, so a file fed in
  // blocks gets the same hash as one fed whole.
  uint64_t Hash = 0xcbf29ce484222325ull;
  void Add(const char* data, size_t size) {
    // The cast matters where char is signed: without it a byte of 0x80 or more would be
    // sign-extended and flip the upper bits of the hash too. The product wraps modulo 2^64, as
    // unsigned arithmetic does.
    for (size_t i = 0; i < size; ++i) Hash = (Hash ^ uint8_t(data[i])) * 0x100000001b3ull;
  }
  std::string Hex() const {
    // Sixteen hex digits and the terminating zero. Leading zeros are kept, so the text has the
    // same length for every hash.
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, Hash);
    return text;
  }
};

// Keeps free text on one line. The parser splits at LF and drops a CR at the end of a line, so
// both must not appear raw, and the backslash is doubled to keep a real backslash followed by n
// apart from an escaped LF.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end has nothing after it to decode and is kept as it stands.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // The index moves past the escaped letter here, so in a doubled backslash the second one does
    // not begin a new escape. A letter other than n and r stands for itself.
    const char c = text[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// The shortest text that reads back as the same double.
std::string Number(double value) {
  // The shortest form of a double takes at most 24 characters, so 32 leave room. std::to_chars
  // ignores the locale, so the decimal point stays a point.
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : "nan";
}

// Takes the text only when it is a number from end to end: "12ms", " 12" and "" all fail. A number
// too large for the type fails as well. ReadInt and ReadLong work the same way.
bool ReadNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && at == end;
}

bool ReadInt(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && at == end;
}

bool ReadLong(const std::string& text, long& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && at == end;
}

// A side as a letter, "-" for none.
std::string SideText(int side) { return side == 0 ? "A" : side == 1 ? "B" : "-"; }

// The reverse of SideText: 0 for A, 1 for B, -1 for "-". Callers allow "-" where a game may have
// no such side, as for the winner or the brain at fault.
bool ReadSide(const std::string& text, int& side, bool noneAllowed) {
  if (text == "A" || text == "B") side = text == "A" ? 0 : 1;
  else if (text == "-" && noneAllowed) side = -1;
  else return false;
  return true;
}

// The stones of the openings, as the openings reader gives them.
std::string OpeningsDigest(const std::vector<TOpening>& openings) {
  // "none" cannot be mistaken for the digest of a real list, which starts with the number of
  // openings.
  if (openings.empty()) return "none";
  TFnv1a fnv;
  for (const TOpening& opening : openings) {
    for (const TMatchMove& m : opening) {
      const std::string stone = std::to_string(m.X) + "," + std::to_string(m.Y) + " ";
      fnv.Add(stone.data(), stone.size());
    }
    // The line end marks where an opening stops. Without it two openings of one stone would hash
    // like one opening with the same two stones.
    fnv.Add("\n", 1);
  }
  return std::to_string(openings.size()) + ":" + fnv.Hex();
}

// The words of a "key=value key=value" text; false when a word has no '='.
bool ReadFields(const std::string& text, std::map<std::string, std::string>& fields) {
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    // The word is split at its first '=', so a value may hold more of them. An empty key is
    // refused, an empty value is not, and when a key comes twice the last one wins.
    const size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return true;
}

std::string PairText(int a, int b) { return std::to_string(a) + "/" + std::to_string(b); }

bool ReadPair(const std::string& text, int& a, int& b) {
  const size_t slash = text.find('/');
  return slash != std::string::npos && ReadInt(text.substr(0, slash), a) && ReadInt(text.substr(slash + 1), b);
}

// Values must be free of blanks, because ReadFields splits the heading at them. That is why the
// reason, which is free text, gets a line of its own below the heading.
std::string GameHeading(const TGameRecord& r) {
  return "# game " + std::to_string(r.Game) + ": opening=" + std::to_string(r.Opening) + " black=" +
         SideText(r.Black) + " winner=" + SideText(r.Winner) + " first=" + SideText(r.FirstToMove) +
         " stones=" + std::to_string(r.Stones) + " fault=" + (r.Fault.empty() ? "-" : r.Fault) +
         " fault-brain=" + SideText(r.FaultBrain) + " longest=" + Number(r.MaxAnswerMs) +
         " longest-brain=" + SideText(r.MaxAnswerBrain) +
         " claims=" + PairText(r.ProvenWinClaims[0], r.ProvenWinClaims[1]) +
         " not-converted=" + PairText(r.ClaimNotConverted[0], r.ClaimNotConverted[1]);
}

// Reads the words after "# game N: " into r.
bool ReadGameHeading(const std::string& text, TGameRecord& r, std::string& error) {
  std::map<std::string, std::string> f;
  if (!ReadFields(text, f)) {
    error = "a game's heading is not key=value words";
    return false;
  }
  // The keys are checked before the values are read, since f[key] below would quietly add an empty
  // value for a missing key and the error could not name it.
  for (const char* key : {"opening", "black", "winner", "first", "stones", "fault", "fault-brain", "longest",
                          "longest-brain", "claims", "not-converted"})
    if (!f.count(key)) {
      error = std::string("a game's heading lacks ") + key + "=";
      return false;
    }
  // ReadPair fills ints, so the two flags are read here first and turned into truth values below;
  // not-converted=0/1 marks brain B.
  int claimed[2];
  // The chain stops at the first bad value and leaves r partly filled, so a caller must drop r
  // when this returns false. An opening of -1 stands for a game started without one.
  const bool read = ReadInt(f["opening"], r.Opening) && r.Opening >= -1 && ReadSide(f["black"], r.Black, false) &&
                    ReadSide(f["winner"], r.Winner, true) && ReadSide(f["first"], r.FirstToMove, false) &&
                    ReadInt(f["stones"], r.Stones) && r.Stones >= 0 && ReadSide(f["fault-brain"], r.FaultBrain, true) &&
                    ReadNumber(f["longest"], r.MaxAnswerMs) && ReadSide(f["longest-brain"], r.MaxAnswerBrain, false) &&
                    ReadPair(f["claims"], r.ProvenWinClaims[0], r.ProvenWinClaims[1]) &&
                    ReadPair(f["not-converted"], claimed[0], claimed[1]);
  if (!read) {
    error = "a game's heading has a bad value";
    return false;
  }
  // The writer puts "-" for an empty fault, so that the word always has a value to show; here it
  // becomes empty again.
  r.Fault = f["fault"] == "-" ? "" : f["fault"];
  for (int b = 0; b < 2; ++b) r.ClaimNotConverted[b] = claimed[b] != 0;
  return true;
}

// Reads the settings words into the record's options.
bool ReadSettings(const std::string& text, TMatchRecord& record, std::string& error) {
  std::map<std::string, std::string> f;
  TMatchOptions& o = record.Options;
  TMatchSettings& s = o.Settings;
  if (!ReadFields(text, f)) {
    error = "the settings are not key=value words";
    return false;
  }
  // The list matches the words of SettingsText. A new setting has to be added in both places and
  // to the reading below; a key that is unknown here is passed over without an error.
  for (const char* key : {"games", "turn-ms", "match-ms", "tolerance-ms", "hang-ms", "max-stones", "fresh",
                          "first-opening", "same-colours", "openings", "sprt"})
    if (!f.count(key)) {
      error = std::string("the settings lack ") + key + "=";
      return false;
    }
  int fresh = 0, same = 0;
  const bool read = ReadInt(f["games"], o.Games) && o.Games >= 1 && ReadInt(f["turn-ms"], s.TurnMs) &&
                    ReadInt(f["match-ms"], s.MatchMs) && ReadInt(f["tolerance-ms"], s.ToleranceMs) &&
                    ReadInt(f["hang-ms"], s.HangMs) &&
                    ReadInt(f["max-stones"], s.MaxStones) && ReadInt(f["fresh"], fresh) &&
                    ReadInt(f["first-opening"], o.FirstOpening) && ReadInt(f["same-colours"], same) &&
                    (f["sprt"] == "off" || ParseSprt(f["sprt"], o.Sprt));
  if (!read) {
    error = "the settings have a bad value";
    return false;
  }
  s.FreshProcess = fresh != 0;
  o.SameColours = same != 0;
  o.UseSprt = f["sprt"] != "off";
  // The digest is kept as text and not judged here; this code has no openings at hand to compare
  // it with.
  record.OpeningsDigest = f["openings"];
  return true;
}

// "# key: rest" with key given: the rest, or false.
bool After(const std::string& line, const std::string& key, std::string& rest) {
  // On a line shorter than key, compare looks at what there is and finds a difference, so no
  // length check is needed.
  if (line.compare(0, key.size(), key) != 0) return false;
  rest = line.substr(key.size());
  return true;
}

}  // namespace

std::string CommandIdentity(const std::string& command) {
  // The command is split at blanks alone. Quotes are not understood, so a quoted path with a blank
  // in it falls apart into two words.
  std::istringstream words(command);
  std::string word, identity;
  for (bool first = true; words >> word; first = false) {
    std::string path = word;
    struct stat info;
    if (first && word.find('/') == std::string::npos) {
      // A program found on PATH, as /bin/sh would find it.
      const char* pathVariable = std::getenv("PATH");
      std::istringstream folders(pathVariable ? pathVariable : "");
      std::string folder;
      path.clear();
      while (std::getline(folders, folder, ':'))
        if (!folder.empty() && stat((folder + "/" + word).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
          path = folder + "/" + word;
          break;
        }
      // The path was cleared before the search, so an empty one means that no folder of PATH has
      // the program; the word is then left out of the identity.
      if (path.empty()) continue;
    }
    // Options such as "--depth" and folders drop out here. Words after the first are looked up as
    // paths from the current folder, so a weights or settings file given by its path is hashed
    // too.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    std::ifstream file(path, std::ios::binary);
    TFnv1a fnv;
    // Reads 64 KiB at a time. The last block is usually short: read then reports failure but
    // gcount is above zero, so the loop runs once more for it and ends at the next read.
    char buffer[1 << 16];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) fnv.Add(buffer, size_t(file.gcount()));
    // The word is written as the command has it, not the path found, so the same program in
    // different folders of PATH gives the same identity.
    identity += (identity.empty() ? "" : "; ") + word + " " + std::to_string(info.st_size) + " bytes fnv1a " +
                fnv.Hex();
  }
  return identity.empty() ? "no file" : identity;
}

TMatchRecord NewMatchRecord(const TMatchOptions& options, const std::vector<TOpening>& openings,
                            const TMatchOutcome& outcome) {
  TMatchRecord record;
  record.Options = options;
  record.OpeningsDigest = OpeningsDigest(openings);
  // The files are read and hashed at this call, which costs time in proportion to their size.
  for (int b = 0; b < 2; ++b) record.Identity[b] = CommandIdentity(options.Settings.Commands[b]);
  record.Outcome = outcome;
  return record;
}

// Names, commands, shard, jobs and output paths are not part of this text. The flags are written
// as 0 or 1 and the test as its two bounds, for example sprt=0,400, or "off".
std::string SettingsText(const TMatchRecord& record) {
  const TMatchOptions& o = record.Options;
  const TMatchSettings& s = o.Settings;
  return "games=" + std::to_string(o.Games) + " turn-ms=" + std::to_string(s.TurnMs) +
         " match-ms=" + std::to_string(s.MatchMs) + " tolerance-ms=" + std::to_string(s.ToleranceMs) +
         " hang-ms=" + std::to_string(s.HangMs) +
         " max-stones=" + std::to_string(s.MaxStones) + " fresh=" + std::to_string(int(s.FreshProcess)) +
         " first-opening=" + std::to_string(o.FirstOpening) + " same-colours=" + std::to_string(int(o.SameColours)) +
         " openings=" + record.OpeningsDigest +
         " sprt=" + (o.UseSprt ? Number(o.Sprt.Elo0) + "," + Number(o.Sprt.Elo1) : std::string("off"));
}

std::string MatchRecordText(const TMatchRecord& record) {
  const TMatchOptions& o = record.Options;
  std::string text = Heading + ShardText(o.Shard) + "\n# settings: " + SettingsText(record) + "\n";
  for (int b = 0; b < 2; ++b) {
    const std::string side(1, Sides[b]);
    text += "# brain " + side + ": " + Escape(o.Settings.Names[b]) + "\n";
    text += "# command " + side + ": " + Escape(o.Settings.Commands[b]) + "\n";
    text += "# identity " + side + ": " + Escape(record.Identity[b]) + "\n";
  }
  for (const TGameRecord& r : record.Outcome.Records) {
    text += GameHeading(r) + "\n# reason: " + Escape(r.Reason) + "\n# times:";
    // Writes one time for every stone, with -1 where MoveMs is shorter than Moves, because the
    // parser refuses a game whose counts of stones and times differ.
    for (size_t i = 0; i < r.Moves.size(); ++i) text += " " + Number(i < r.MoveMs.size() ? r.MoveMs[i] : -1);
    // RecordText ends the line itself and gives an empty line for a game without stones, so the
    // parser finds a stones line in either case.
    text += "\n" + RecordText({r});
  }
  text += "# peak RSS kB: " + std::to_string(record.Outcome.PeakRssKb[0]) + " " +
          std::to_string(record.Outcome.PeakRssKb[1]) + "\n";
  for (const std::string& fault : record.Outcome.EndFaults) text += "# end fault: " + Escape(fault) + "\n";
  return text;
}

std::string MatchRecordText(const TMatchOptions& options, const std::vector<TOpening>& openings,
                            const TMatchOutcome& outcome) {
  return MatchRecordText(NewMatchRecord(options, openings, outcome));
}

bool ParseMatchRecord(const std::string& text, const std::string& path, TMatchRecord& record, std::string& error) {
  // Starts from the defaults, so what the record does not hold, such as jobs and paths, never
  // carries over from an earlier use. After a false return record holds whatever was read up to
  // the bad line.
  record = TMatchRecord();
  std::istringstream lines(text);
  std::string line, rest;
  int number = 0;
  // Callers may pass error itself as why: the new text is complete before it is assigned.
  auto fail = [&](const std::string& why) {
    error = path + ":" + std::to_string(number) + ": " + why;
    return false;
  };
  // The heading comes first.
  while (std::getline(lines, line) && (++number, line.empty())) {
  }
  if (!After(line, Heading, rest) || !ParseShard(rest, record.Options.Shard)) {
    error = path + ": not a record of kavrin-match with settings (its first line is not \"" + Heading +
            "K/N\"; a file of stones alone, as kavrin-match wrote before, cannot be merged)";
    return false;
  }
  bool settings = false, rss = false;
  // Counts how often each of the six lines came. The index is the side, plus 2 for a command and
  // plus 4 for an identity, so identity B is 5.
  std::array<int, 6> brainLines{};  // brain, command, identity of A and B
  // The game whose stones line comes next, and what of it was read.
  TGameRecord* game = nullptr;
  bool reason = false, times = false;
  std::vector<double> moveMs;
  while (std::getline(lines, line)) {
    ++number;
    // Takes files with CRLF line ends too. A CR that belongs to a free text was escaped by the
    // writer and is not touched.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') {
      int side = -1;
      if (After(line, "# settings: ", rest)) {
        if (settings) return fail("the settings twice");
        if (!ReadSettings(rest, record, error)) return fail(error);
        settings = true;
      } else if (line.size() > 10 && line.compare(0, 8, "# brain ") == 0 && line.compare(9, 2, ": ") == 0 &&
                 ReadSide(line.substr(8, 1), side, false)) {
        // The size test above lets an empty name through: "# brain A: " has 11 characters, so
        // substr(11) is still in range and gives "".
        record.Options.Settings.Names[size_t(side)] = Unescape(line.substr(11));
        ++brainLines[size_t(side)];
      } else if (line.size() > 12 && line.compare(0, 10, "# command ") == 0 && line.compare(11, 2, ": ") == 0 &&
                 ReadSide(line.substr(10, 1), side, false)) {
        record.Options.Settings.Commands[size_t(side)] = Unescape(line.substr(13));
        ++brainLines[size_t(2 + side)];
      } else if (line.size() > 13 && line.compare(0, 11, "# identity ") == 0 && line.compare(12, 2, ": ") == 0 &&
                 ReadSide(line.substr(11, 1), side, false)) {
        record.Identity[size_t(side)] = Unescape(line.substr(14));
        ++brainLines[size_t(4 + side)];
      } else if (After(line, "# game ", rest)) {
        if (game) return fail("a game's heading before the stones of the game above");
        const size_t colon = rest.find(": ");
        TGameRecord r;
        if (colon == std::string::npos || !ReadInt(rest.substr(0, colon), r.Game) || r.Game < 0)
          return fail("a game's heading without its number");
        if (!ReadGameHeading(rest.substr(colon + 2), r, error)) return fail(error);
        record.Outcome.Records.push_back(r);
        game = &record.Outcome.Records.back();
        reason = times = false;
      } else if (After(line, "# reason: ", rest)) {
        // This also catches a second reason for the same game; the times below are checked alike.
        if (!game || reason) return fail("a reason outside a game");
        game->Reason = Unescape(rest);
        reason = true;
      } else if (After(line, "# times:", rest)) {
        if (!game || times) return fail("times outside a game");
        std::istringstream words(rest);
        std::string word;
        // The times come before the stones, so they wait here until the stones line has confirmed
        // their number.
        moveMs.clear();
        for (double ms; words >> word; moveMs.push_back(ms))
          if (!ReadNumber(word, ms)) return fail("a bad time '" + word + "'");
        times = true;
      } else if (After(line, "# peak RSS kB: ", rest)) {
        std::istringstream words(rest);
        std::string a, b, more;
        // Exactly two whole numbers: the third read has to fail, otherwise the line holds too
        // much.
        if (rss || !(words >> a >> b) || (words >> more) || !ReadLong(a, record.Outcome.PeakRssKb[0]) ||
            !ReadLong(b, record.Outcome.PeakRssKb[1]))
          return fail("a bad peak RSS line");
        rss = true;
      } else if (After(line, "# end fault: ", rest)) {
        record.Outcome.EndFaults.push_back(Unescape(rest));
      } else {
        return fail("an unknown comment line");
      }
      continue;
    }
    // The stones of the game just announced, an empty line for none.
    if (!game) {
      // A blank line means nothing between games, but while a game is open it is the stones line
      // of a game without stones and goes on to the checks below.
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      return fail("stones without a game's heading");
    }
    if (!reason || !times) return fail("game " + std::to_string(game->Game) + " lacks its reason or times");
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      int dx, dy;
      const size_t comma = word.find(',');
      // Stones are written relative to point 10, so -10 to 9 covers the coordinates 0 to 19. The
      // word "3,0" becomes X 13, Y 10.
      if (comma == std::string::npos || !ReadInt(word.substr(0, comma), dx) || !ReadInt(word.substr(comma + 1), dy) ||
          dx < -10 || dy < -10 || dx > 9 || dy > 9)
        return fail("a bad stone '" + word + "'");
      game->Moves.push_back({10 + dx, 10 + dy});
    }
    // Three counts must agree: with stones=31 in the heading, 31 stones and 31 times have to
    // follow. This finds lines that were cut or edited.
    if (int(game->Moves.size()) != game->Stones || moveMs.size() != game->Moves.size())
      return fail("game " + std::to_string(game->Game) + " has " + std::to_string(game->Moves.size()) +
                  " stones and " + std::to_string(moveMs.size()) + " times, its heading says " +
                  std::to_string(game->Stones));
    game->MoveMs = moveMs;
    game = nullptr;
  }
  if (game) return fail("game " + std::to_string(game->Game) + " has no stones line");
  if (!settings) return fail("no settings line");
  for (int count : brainLines)
    if (count != 1) return fail("each brain's name, command and identity once expected");
  // The writer puts this line after the last game, so a file that was cut among its games is found
  // out here even when the cut falls neatly between two of them.
  if (!rss) return fail("no peak RSS line (the record ends early)");
  return true;
}

bool ReadMatchRecord(const std::string& path, TMatchRecord& record, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  // An empty file leaves the text empty, and ParseMatchRecord then refuses it for its missing
  // heading.
  text << file.rdbuf();
  return ParseMatchRecord(text.str(), path, record, error);
}

}  // namespace kavrin::match
