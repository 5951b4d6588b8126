#!/bin/sh
# kavrin-review's parallel speed: the 60-move game of bench/review_game_60.sgf
# (a self-play game stopped at 60 stones) reviewed at 500 ms of engine time
# per position and 250 ms of solver time per side, with --jobs 1 and with
# --jobs 8, one after the other, and the wall times and their ratio printed.
# The positions are independent, so on a machine with 8 free cores the ratio
# is close to 8.
#
#   scripts/review_bench.sh [BUILD]          (BUILD defaults to build)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
review=$build/tools/review/kavrin-review
game=$here/bench/review_game_60.sgf
ms=${KAVRIN_REVIEW_BENCH_MS:-500}
solve_ms=${KAVRIN_REVIEW_BENCH_SOLVE_MS:-250}
[ -x "$review" ] || { echo "review_bench: build kavrin-review first ($review)" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run() {
  start=$(date +%s.%N)
  "$review" --engine-ms "$ms" --solve-ms "$solve_ms" --jobs "$1" --json "$game" > "$out/jobs$1.json"
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

positions=$(grep -o ';[BW]\[' "$game" | wc -l)
t1=$(run 1)
t8=$(run 8)
echo "kavrin-review of $positions moves at $ms ms per position (solver $solve_ms ms a side) on $(nproc) cores (load $(cut -d' ' -f1 /proc/loadavg)):"
printf '  --jobs 1: %.1f s\n  --jobs 8: %.1f s\n  ratio:    %.2f\n' "$t1" "$t8" "$(echo "$t1 / $t8" | bc -l)"
