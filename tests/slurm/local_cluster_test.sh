#!/usr/bin/env bash
# The Slurm scripts: match.sbatch alone with the variables Slurm sets, then
# on a real Slurm, a single-node cluster on this machine
# (scripts/slurm/local-cluster.sh), a 16-game match between kavrin-fake-brain
# and itself as a 4-task array job and its merge, and a review of 4 short
# games as a 4-task array job and its merge; each compared with one
# unsharded run of the same games: the same games, the same summary. The
# cluster is stopped on every way out. A cluster that cannot start fails
# the test, with the reason.
#
#   tests/slurm/local_cluster_test.sh BUILD-DIR [--review]
#
# The review half runs with --review, which the build passes where it builds
# kavrin-review.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?the build folder}" && pwd)
with_review=0
[[ ${2:-} = --review ]] && with_review=1
work=$build/tests/slurm-test
cluster=$work/cluster
match=$build/tools/kavrin-match
fake=$build/tools/kavrin-fake-brain
review=$build/tools/review/kavrin-review
started=$SECONDS

fail() {
  echo "FAILED: $*"
  exit 1
}
elapsed() { echo "$((SECONDS - started)) s"; }

# A cluster left by a run that was killed is stopped first, by its pid files.
[[ -f $cluster/slurm.conf ]] && "$top/scripts/slurm/local-cluster.sh" stop --dir "$cluster"
rm -rf "$work"
mkdir -p "$work"
trap '"$top/scripts/slurm/local-cluster.sh" stop --dir "$cluster" >/dev/null 2>&1 || true' EXIT
trap 'exit 1' INT TERM

for program in "$match" "$fake"; do
  [[ -x $program ]] || fail "$program is not built"
done

# 0. The batch script by itself, with the variables Slurm sets: which shard
#    a task plays, and which of kavrin-match's exit codes fail the task.
sbatch_script=$top/scripts/slurm/match.sbatch
mkdir -p "$work/alone"
shard_of() { sed -n 's/^# kavrin-match record 1: shard //p' "$1"; }
SLURM_ARRAY_TASK_ID=7 SLURM_ARRAY_TASK_MIN=5 SLURM_ARRAY_TASK_COUNT=4 \
  bash "$sbatch_script" shard "$work/alone" "$match" --brain1 "$fake" --brain2 "$fake" --games 8 --max-stones 6 \
  >/dev/null || fail "match.sbatch failed as task 7 of an array 5-8"
[[ $(shard_of "$work/alone/shard-3.txt") = 3/4 ]] || fail "task 7 of an array 5-8 did not play shard 3/4"
rm -f "$work/alone"/*
SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_MIN=2 SLURM_ARRAY_TASK_COUNT=1 KAVRIN_SHARD_COUNT=5 \
  bash "$sbatch_script" shard "$work/alone" "$match" --brain1 "$fake" --brain2 "$fake illegal 2" --games 8 \
  >/dev/null || fail "match.sbatch failed on games with faults (kavrin-match's exit code 1)"
[[ $(shard_of "$work/alone/shard-2.txt") = 2/5 ]] || fail "task 2 with KAVRIN_SHARD_COUNT=5 did not play shard 2/5"
SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_COUNT=1 \
  bash "$sbatch_script" shard "$work/alone" "$match" --games 0 >/dev/null 2>&1
[[ $? = 2 ]] || fail "match.sbatch did not fail with kavrin-match's exit code 2 on a bad option"
echo "match.sbatch alone: shards and exit codes as expected"

if ! env=$(timeout 90 "$top/scripts/slurm/local-cluster.sh" start --dir "$cluster" --cpus 4); then
  fail "the local Slurm cluster did not start (see above)"
fi
eval "$env"
echo "cluster up after $(elapsed)"

# What does not depend on the machine's speed: the summary without answer
# times and memory, the SGF without each move's time, the record's stones.
steady_summary() {
  grep -v -e '^longest answer' -e '^peak RSS' "$1" |
    sed -E 's/max_answer_ms=[^ ]+ max_fraction=[^ ]+ rss_a_kb=[^ ]+ rss_b_kb=[^ ]+ //'
}
steady_sgf() { sed -E 's/C\[[0-9]+ ms\]//g' "$1"; }
stones() { grep -v '^#' "$1"; }
# same WHAT TEXT-OF-THE-UNSHARDED-RUN TEXT-OF-THE-MERGE
same() {
  local what=$1 whole=$2 merged=$3
  [[ -n $whole ]] || fail "the unsharded run wrote no $what"
  if [[ $whole != "$merged" ]]; then
    diff <(echo "$whole") <(echo "$merged") | head -n 20
    fail "$what differs between the unsharded run and the merged shards"
  fi
  echo "same $what ($(echo "$whole" | wc -l) lines)"
}

# 1. The match: one unsharded run, then the array job and its merge.
options=(--brain1 "$fake" --brain2 "$fake" --fresh --games 16 --turn-ms 1000 --openings "$top/tools/openings_20.txt")
mkdir -p "$work/whole"
"$match" "${options[@]}" --quiet --record "$work/whole/match.txt" --sgf "$work/whole/match.sgf" \
  >"$work/whole/summary.txt" || fail "the unsharded match failed: $(cat "$work/whole/summary.txt")"
timeout 120 "$top/scripts/slurm/run-match.sh" --shards 4 --time 5 --out "$work/match" --wait --build "$build" -- \
  "${options[@]}" || fail "the match on Slurm failed or did not end within 120 s (at $(elapsed)); logs: $(cat "$work"/match/slurm-* 2>/dev/null)"
echo "match merged after $(elapsed)"
grep -q '^SUMMARY games=16 ' "$work/match/summary.txt" || fail "no summary of 16 games: $(cat "$work/match/summary.txt")"
# Four tasks of one array job, each its own shard.
array=$(sed -n 's/^array job \([0-9]*\):.*/\1/p' "$work/match/jobs.txt")
for k in 1 2 3 4; do
  grep -q "^# kavrin-match record 1: shard $k/4\$" "$work/match/shard-$k.txt" || fail "shard $k/4's record is missing"
  grep -q "(shard $k/4) ended with exit code 0" "$work/match/slurm-${array}_$k.out" ||
    fail "no log of array task $k of job ${array:-?}"
done
same "match summary" "$(steady_summary "$work/whole/summary.txt")" "$(steady_summary "$work/match/summary.txt")"
same "match SGF" "$(steady_sgf "$work/whole/match.sgf")" "$(steady_sgf "$work/match/match.sgf")"
same "match games" "$(stones "$work/whole/match.txt")" "$(stones "$work/match/match.txt")"

if ((!with_review)); then
  echo "passed in $(elapsed) (the match only: this build has no kavrin-review)"
  exit 0
fi

# 2. The review of 4 short games, each a five after a few moves.
[[ -x $review ]] || fail "$review is not built"
mkdir -p "$work/games"
for g in 0 1 2 3; do
  # The opening (an open three of black's and two white stones far from it),
  # then moves "x,y" a line: black makes a five along its row, white answers
  # on a row of its own. Black's win is there from the start and is one that
  # the solver's threat stages prove, so that no verdict of a timed search,
  # whose line may differ from run to run, enters the comparison.
  {
    echo "0,$g -6,$((4 + g % 2)) 1,$g -5,$((4 + g % 2)) 2,$g"
    for i in 3 4; do
      echo "$((3 + i)),$((14 + g % 2))"
      echo "$((10 + i)),$((10 + g))"
    done
  } >"$work/games/game-$g.txt"
done
review_options=(--solve-ms 200 --engine-ms 0 "$work/games/game-0.txt" "$work/games/game-1.txt"
  "$work/games/game-2.txt" "$work/games/game-3.txt")
mkdir -p "$work/whole-review"
"$review" --jobs 2 "${review_options[@]}" --out "$work/whole-review/review.json" --sgf "$work/whole-review/review.sgf" \
  >"$work/whole-review/summary.txt" || fail "the unsharded review failed: $(cat "$work/whole-review/summary.txt")"
timeout 120 "$top/scripts/slurm/run-review.sh" --shards 4 --time 5 --out "$work/review" --wait --build "$build" -- \
  "${review_options[@]}" || fail "the review on Slurm failed or did not end within 120 s (at $(elapsed)); logs: $(cat "$work"/review/slurm-* 2>/dev/null)"
echo "review merged after $(elapsed)"
same "review summary" "$(cat "$work/whole-review/summary.txt")" "$(cat "$work/review/summary.txt")"
same "review SGF" "$(cat "$work/whole-review/review.sgf")" "$(cat "$work/review/review.sgf")"
# Times differ from run to run: the "ms" fields and the times a verdict of
# no win gives in its words ("threes and fours for 3 ms").
strip_ms() { sed -E 's/"ms": ?[0-9.]+//g; s/[0-9]+ ms/N ms/g' "$1"; }
same "review result" "$(strip_ms "$work/whole-review/review.json")" "$(strip_ms "$work/review/review.json")"

echo "passed in $(elapsed)"
