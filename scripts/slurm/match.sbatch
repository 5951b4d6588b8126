#!/usr/bin/env bash
# kavrin-match as a Slurm job: run-match.sh submits this script twice, as an
# array job whose tasks play one shard of the match each and as the job that
# merges their records once every task has succeeded.
#
#   sbatch --array=1-N match.sbatch shard FOLDER KAVRIN-MATCH MATCH-OPTIONS...
#   sbatch --dependency=afterok:ARRAY match.sbatch merge FOLDER KAVRIN-MATCH N
#
# A task is shard K of N, K counted from 1 in the array's order and N the
# array's size (SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN,
# SLURM_ARRAY_TASK_COUNT); with KAVRIN_SHARD_COUNT set, K is the task's id
# and N that count, so that one failed shard can be submitted again on its
# own (--array=K). It plays as many games at once as it has CPUs
# (SLURM_CPUS_PER_TASK, 1 when not set; a --jobs among the options wins) and
# writes FOLDER/shard-K.txt (the record), shard-K.sgf and shard-K.out (its
# summary). The merge writes FOLDER/summary.txt, match.sgf and match.txt.
# Games with faults are results, not failures of the job: kavrin-match's
# exit code 1 ends the job with 0; any other failure fails it.
#SBATCH --job-name=kavrin-match
set -uo pipefail

mode=${1:?shard or merge}
folder=${2:?the folder of the results}
match=${3:?the kavrin-match program}
shift 3

finish() {
  local status=$1 what=$2
  echo "kavrin-match ($what) ended with exit code $status"
  ((status <= 1)) && exit 0
  exit "$status"
}

case $mode in
  shard)
    if [[ -n ${KAVRIN_SHARD_COUNT:-} ]]; then
      count=$KAVRIN_SHARD_COUNT
      index=${SLURM_ARRAY_TASK_ID:?run as an array job}
    else
      count=${SLURM_ARRAY_TASK_COUNT:?run as an array job}
      index=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1))
    fi
    out=$folder/shard-$index
    "$match" --jobs "${SLURM_CPUS_PER_TASK:-1}" "$@" --quiet --shard "$index/$count" \
      --record "$out.txt" --sgf "$out.sgf" >"$out.out"
    finish $? "shard $index/$count"
    ;;
  merge)
    count=${1:?the number of shards}
    records=()
    for ((k = 1; k <= count; ++k)); do records+=("$folder/shard-$k.txt"); done
    "$match" --merge "${records[@]}" --record "$folder/match.txt" --sgf "$folder/match.sgf" --quiet \
      >"$folder/summary.txt"
    finish $? "merge of $count shards"
    ;;
  *)
    echo "match.sbatch: shard or merge expected, got '$mode'" >&2
    exit 2
    ;;
esac
