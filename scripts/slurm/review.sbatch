#!/usr/bin/env bash
# kavrin-review as a Slurm job: run-review.sh submits this script twice, as
# an array job whose tasks review one shard of the list of games each and as
# the job that merges their results once every task has succeeded.
#
#   sbatch --array=1-N review.sbatch shard FOLDER KAVRIN-REVIEW OPTIONS-AND-INPUTS...
#   sbatch --dependency=afterok:ARRAY review.sbatch merge FOLDER KAVRIN-REVIEW N
#
# A task is shard K of N as in match.sbatch (SLURM_ARRAY_TASK_ID,
# SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_COUNT, or the task's id and
# KAVRIN_SHARD_COUNT). It reviews with as many workers as it has CPUs
# (SLURM_CPUS_PER_TASK, 1 when not set; a --jobs among the options wins) and
# writes FOLDER/shard-K.json (the result), shard-K.sgf and shard-K.txt (its
# table). The merge writes FOLDER/summary.txt (what one unsharded run
# prints), review.json and review.sgf.
#SBATCH --job-name=kavrin-review
set -uo pipefail

mode=${1:?shard or merge}
folder=${2:?the folder of the results}
review=${3:?the kavrin-review program}
shift 3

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
    "$review" --jobs "${SLURM_CPUS_PER_TASK:-1}" --progress "$@" --shard "$index/$count" \
      --out "$out.json" --sgf "$out.sgf" >"$out.txt"
    status=$?
    echo "kavrin-review (shard $index/$count) ended with exit code $status"
    exit "$status"
    ;;
  merge)
    count=${1:?the number of shards}
    results=()
    for ((k = 1; k <= count; ++k)); do results+=("$folder/shard-$k.json"); done
    "$review" --merge --out "$folder/review.json" --sgf "$folder/review.sgf" "${results[@]}" \
      >"$folder/summary.txt"
    status=$?
    echo "kavrin-review (merge of $count shards) ended with exit code $status"
    exit "$status"
    ;;
  *)
    echo "review.sbatch: shard or merge expected, got '$mode'" >&2
    exit 2
    ;;
esac
