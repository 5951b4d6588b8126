#!/usr/bin/env bash
# Reviews a list of games with kavrin-review on a Slurm cluster: an array job
# of --shards tasks, each reviewing one shard of the list, and a merge job.
#
#   scripts/slurm/run-review.sh --shards 100 --cpus-per-task 4 --time 4:00:00 --out ~/review-1 -- \
#     --solve-ms 2000 --engine-ms 2000 ~/tournament/games/
#
# The result: FOLDER/summary.txt (what one unsharded run prints), review.json
# and review.sgf; each shard's own files beside them.
tool=kavrin-review
script=review.sbatch
results="the result in review.json and the SGF in review.sgf"
refused=(--shard --merge --out --sgf --json)
source "$(dirname "$0")/submit.sh"
