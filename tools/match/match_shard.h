#pragma once
// A part of a match: the games of the whole run's schedule are dealt to N
// shards like cards, game g to shard g mod N, so that shards 1..N together
// play every game once, each with the opening and colours it has in the
// whole run. Every shard of a large match then has games from its beginning
// and from its end.

#include <string>

namespace kavrin::match {

struct TShard {
  int Index = 1;  // 1..Count
  int Count = 1;  // 1: the whole run
};

// Reads "K/N": whole decimal numbers with 1 <= K <= N.
bool ParseShard(const std::string& text, TShard& shard);
std::string ShardText(const TShard& shard);

// How many of a run's games the shard plays, and the whole run's number of
// its i-th game (0-based, in the order it plays them).
int ShardGameCount(const TShard& shard, int games);
int ShardGame(const TShard& shard, int i);
// The shard that plays game g of the whole run.
int ShardOfGame(int shardCount, int game);

}  // namespace kavrin::match
