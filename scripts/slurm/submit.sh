# The submission that run-match.sh and run-review.sh share (sourced by them,
# after they set tool, script, results and refused): the options, the
# folder, the array job and the merge job that depends on it, and the wait.
#
# Options before "--" (the tool's own options and inputs come after it):
#   --shards N          tasks in the array, one shard each (required)
#   --cpus-per-task C   CPUs of each task, and games or workers at once (1)
#   --partition P       the partition of both jobs (the cluster's default)
#   --time T            the time limit of each task and of the merge (the
#                       partition's default), in sbatch's forms (1:00:00)
#   --out DIR           the shared folder of the results, new or empty
#                       (default ./TOOL-YYYYMMDD-HHMMSS)
#   --build DIR         the build whose tools are run (the build/ beside
#                       these scripts); it must be on the shared filesystem
#   --sbatch ARG        an argument for both sbatch calls (--account=...,
#                       --qos=...); may be repeated
#   --wait              wait for the merge and print the summary; the exit
#                       code is then 0 only when the merge job completed
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

say() { echo "$(basename "$0"): $*" >&2; }
# The help: the calling script's opening comment, then the options above.
help_text() {
  awk 'NR > 1 && !/^#/ { exit } NR > 1' "$0" | sed 's/^# \{0,1\}//'
  echo
  awk '/^# Options/ { on = 1 } on && !/^#/ { exit } on' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
}

shards=0 cpus=1 partition="" time_limit="" out="" build="$top/build" wait=0
extra=()
while (($#)); do
  case $1 in
    --shards) shards=$2; shift 2 ;;
    --cpus-per-task) cpus=$2; shift 2 ;;
    --partition) partition=$2; shift 2 ;;
    --time) time_limit=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --sbatch) extra+=("$2"); shift 2 ;;
    --wait) wait=1; shift ;;
    -h | --help) help_text; exit 0 ;;
    --) shift; break ;;
    *) say "unknown option '$1' (the tool's options come after --)"; exit 2 ;;
  esac
done
[[ $shards =~ ^[1-9][0-9]*$ ]] || { say "--shards N with N >= 1 expected"; exit 2; }
[[ $cpus =~ ^[1-9][0-9]*$ ]] || { say "--cpus-per-task C with C >= 1 expected"; exit 2; }
for arg in "$@"; do
  for option in "${refused[@]}"; do
    [[ $arg = "$option" || $arg = "$option="* ]] && { say "$option is set by the jobs themselves"; exit 2; }
  done
done
# The tool in the build: tools/kavrin-match, tools/review/kavrin-review.
build=$(cd "$build" 2>/dev/null && pwd) || { say "no build folder $build"; exit 2; }
program=$build/tools/$tool
[[ -x $program ]] || program=$build/tools/${tool#kavrin-}/$tool
[[ -x $program ]] || { say "$tool not found in $build/tools: build it first, or give --build"; exit 2; }
command -v sbatch >/dev/null || { say "sbatch not found: run this where Slurm's commands are"; exit 2; }

[[ -n $out ]] || out=$tool-$(date +%Y%m%d-%H%M%S)
mkdir -p "$out"
out=$(cd "$out" && pwd)
[[ -z $(ls -A "$out") ]] || { say "$out is not empty: give a new folder with --out"; exit 2; }

common=(--chdir="$PWD" "${extra[@]}")
[[ -n $partition ]] && common+=(--partition="$partition")
[[ -n $time_limit ]] && common+=(--time="$time_limit")
array=$(sbatch --parsable --job-name="$tool" --array=1-"$shards" --cpus-per-task="$cpus" \
  --output="$out/slurm-%A_%a.out" "${common[@]}" "$top/scripts/slurm/$script" shard "$out" "$program" "$@")
array=${array%%;*}
merge=$(sbatch --parsable --job-name="$tool-merge" --dependency=afterok:"$array" --kill-on-invalid-dep=yes \
  --cpus-per-task=1 --output="$out/slurm-%j-merge.out" "${common[@]}" \
  "$top/scripts/slurm/$script" merge "$out" "$program" "$shards")
merge=${merge%%;*}
{
  printf 'array job %s: %s\nmerge job %s\ntool options:' "$array" "$shards tasks, $cpus CPU(s) each" "$merge"
  printf ' %q' "$@"
  printf '\none shard again: sbatch --array=K --export=ALL,KAVRIN_SHARD_COUNT=%s --cpus-per-task=%s' "$shards" "$cpus"
  printf ' %q' "${common[@]}" --output="$out/slurm-%A_%a.out" "$top/scripts/slurm/$script" shard "$out" "$program" "$@"
  printf '\n'
} >"$out/jobs.txt"
echo "array job $array: $shards shards, $cpus CPU(s) each, writing $out/shard-K.*"
echo "merge job $merge: starts when every shard has succeeded"
echo "the result will be in $out/summary.txt (with $results)"

((wait)) || exit 0
# The merge job's state until it ends; without accounting, scontrol keeps a
# finished job for a few minutes (MinJobAge), which is long enough here.
while :; do
  state=$(scontrol show job -o "$merge" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' || true)
  case $state in
    PENDING | RUNNING | COMPLETING | CONFIGURING | SUSPENDED | REQUEUED | RESIZING) ;;
    "")
      # Gone from slurmctld's memory: its summary tells whether it ran.
      [[ -s $out/summary.txt ]] && state=COMPLETED || state="gone without a summary"
      break
      ;;
    *) break ;;
  esac
  sleep 1
done
if [[ $state != COMPLETED ]]; then
  say "the merge job ended $state; the logs are $out/slurm-*.out"
  exit 1
fi
cat "$out/summary.txt"
