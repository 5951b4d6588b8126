#!/usr/bin/env bash
# Measures the engine in self-play through kavrin-match:
#   1. many games at 1 s per move from the openings file;
#   2. games at the fast tournament setting (5 s per move, 120 s per game,
#      time_left counting down);
#   3. the peak memory of one game at 30 s per move;
#   4. conversion of short forced wins by fours, taken from the games of 1,
#      with the engine defending against itself;
#   5. play-out soundness: every side whose report claimed a proven win must
#      go on to win (counted over all games above).
# Games run in parallel, one per two cores.
#
#   scripts/selfplay.sh [PHASE...]      # phases: games fast rss vcf totals (default all)
#   GAMES=20 FAST_GAMES=4 RSS_STONES=12 scripts/selfplay.sh
#
# The phases named run in the order above, so that phases can run side by
# side in separate calls with JOBS split between them (vcf reads the games of "games"; totals sums
# the summaries found in OUT).
# Variables: GAMES (games at 1 s, default 100), FAST_GAMES (games at 5 s with
# 120 s per game, default 20), RSS_STONES (stones of the 30 s game, default
# 24), JOBS (games at once, default half the cores), BUILD (build folder,
# default build), OUT (logs and summaries, default build/selfplay), NO_BUILD
# (set: use the build as it is, without building kavrin-match first).
set -eu
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  sed -n '2,/^set -eu/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
  exit 0
fi
phases=${*:-games fast rss vcf totals}
for phase in $phases; do
  case $phase in
    games | fast | rss | vcf | totals) ;;
    *) echo "selfplay.sh: unknown phase '$phase' (see --help)" >&2; exit 2 ;;
  esac
done
want() { case " $phases " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
out=${OUT:-$top/build/selfplay}
games=${GAMES:-100}
fast_games=${FAST_GAMES:-20}
rss_stones=${RSS_STONES:-24}
cores=$(nproc)
jobs=${JOBS:-$(( cores / 2 > 0 ? cores / 2 : 1 ))}
openings=$top/tools/openings_20.txt

if [ -z "${NO_BUILD:-}" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(( cores < 8 ? cores : 8 ))" --target kavrin-match kavrin-vcf-positions >/dev/null
fi
match=$build/tools/kavrin-match
mkdir -p "$out"

run() {  # name, options...
  local name=$1
  shift
  echo "== $name: kavrin-match $*"
  "$match" "$@" >"$out/$name.log" 2>&1 || true
  grep -E '^(games|faults|longest|peak|proven)' "$out/$name.log"
  grep '^SUMMARY' "$out/$name.log" >"$out/$name.summary"
}

field() {  # summary file, key
  sed -n "s/.* $2=\([^ ]*\).*/\1/p" "$1"
}

want games && run games_1s --games "$games" --jobs "$jobs" --turn-ms 1000 --openings "$openings" \
  --record "$out/games_1s.txt" --quiet
want fast && run fast --games "$fast_games" --jobs "$jobs" --turn-ms 5000 --match-ms 120000 --openings "$openings" \
  --first-opening 30 --quiet
want rss && run rss_30s --games 1 --turn-ms 30000 --openings "$openings" --first-opening 7 --max-stones "$rss_stones"

if want vcf; then
  "$build/tools/kavrin-vcf-positions" <"$out/games_1s.txt" >"$out/vcf_positions.txt" 2>"$out/vcf_positions.err"
  cat "$out/vcf_positions.err"
  vcf_count=$(grep -vc '^#' "$out/vcf_positions.txt" || true)
  if [ "$vcf_count" -gt 0 ]; then
    run vcf --games "$vcf_count" --jobs "$jobs" --turn-ms 1000 --openings "$out/vcf_positions.txt" --same-colours \
      --quiet
  fi
fi

want totals || exit 0
echo "== totals"
faults=0
claims=0
unconverted=0
worst=0
for s in "$out"/*.summary; do
  for k in illegal timeout crash hang protocol end; do faults=$(( faults + $(field "$s" $k) )); done
  claims=$(( claims + $(field "$s" claims) ))
  unconverted=$(( unconverted + $(field "$s" not_converted) ))
  f=$(field "$s" max_fraction)
  worst=$(awk -v a="$worst" -v b="$f" 'BEGIN { print (b > a) ? b : a }')
done
echo "faults (illegal, time-outs, crashes, hangs, protocol, unclean ends): $faults"
echo "largest answer time as a fraction of the turn limit: $worst"
rss_a=$(field "$out/rss_30s.summary" rss_a_kb 2>/dev/null || echo 0)
rss_b=$(field "$out/rss_30s.summary" rss_b_kb 2>/dev/null || echo 0)
rss_a=${rss_a:-0}; rss_b=${rss_b:-0}
echo "peak RSS at 30 s per move: $(( (rss_a > rss_b ? rss_a : rss_b) / 1024 )) MB"
vcf_count=$(grep -vc '^#' "$out/vcf_positions.txt" 2>/dev/null || true)
if [ -f "$out/vcf.summary" ]; then
  echo "forced wins by fours converted: $(field "$out/vcf.summary" mover_wins) of $vcf_count"
fi
echo "games with a proven-win claim: $claims, not converted: $unconverted"
