#!/usr/bin/env bash
# Plays a kavrin-match match on a Slurm cluster: an array job of --shards
# tasks, each playing one shard, and a merge job after them.
#
#   scripts/slurm/run-match.sh --shards 200 --time 8:00:00 --out ~/sprt-1 -- \
#     --brain1 ./build/pbrain-kavrin --brain2 ~/old/pbrain-kavrin --games 10000 --sprt 0,5 \
#     --turn-ms 5000 --match-ms 120000 --openings tools/openings_20.txt
#
# The result: FOLDER/summary.txt (what one unsharded run prints), match.sgf,
# and match.txt (the record); each shard's own files beside them.
tool=kavrin-match
script=match.sbatch
results="the SGF in match.sgf and the record in match.txt"
refused=(--shard --merge --record --sgf --board)
source "$(dirname "$0")/submit.sh"
