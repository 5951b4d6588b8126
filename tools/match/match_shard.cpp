/*
 * Deals a run's games to shards by remainder. ParseShard turns "K/N" into a TShard, and the other
 * functions convert between its 1-based Index and 0-based game numbers.
 */
#include "match_shard.h"

#include <charconv>

namespace kavrin::match {

namespace {

// A whole decimal number filling [begin, end), at least 1.
bool ReadCount(const char* begin, const char* end, int& value) {
  // from_chars would take a minus sign, so the first character must be a digit.
  if (begin == end || *begin < '0' || *begin > '9') return false;
  const auto [at, error] = std::from_chars(begin, end, value);
  return error == std::errc() && at == end && value >= 1;
}

}  // namespace

bool ParseShard(const std::string& text, TShard& shard) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  // Parsed into a local, so a refused text leaves the caller's shard as it was.
  TShard read;
  const char* begin = text.data();
  if (!ReadCount(begin, begin + slash, read.Index) || !ReadCount(begin + slash + 1, begin + text.size(), read.Count) ||
      read.Index > read.Count)
    return false;
  shard = read;
  return true;
}

std::string ShardText(const TShard& shard) { return std::to_string(shard.Index) + "/" + std::to_string(shard.Count); }

int ShardGameCount(const TShard& shard, int games) {
  const int first = shard.Index - 1;
  // Division rounded up: 10 games for shard 2/4 give (10 - 1 + 3) / 4 = 3, games 1, 5 and 9.
  return first < games ? int((static_cast<long long>(games) - first + shard.Count - 1) / shard.Count) : 0;
}

int ShardGame(const TShard& shard, int i) { return shard.Index - 1 + i * shard.Count; }

int ShardOfGame(int shardCount, int game) { return game % shardCount + 1; }

}  // namespace kavrin::match
