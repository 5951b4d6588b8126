#!/usr/bin/env bash
# Soak: many self-play games through kavrin-match at a short turn limit, each
# engine process kept across many games (kavrin-match sends a fresh START for
# every game, as some managers do), in parallel as the cores allow. It checks
# that no game has a fault (illegal move, crash, hang, time overrun, protocol
# or end fault) and that the resident memory of every engine process stays
# flat across its games.
#
#   scripts/soak.sh                         # 1000 games at 200 ms, 200 games per process
#   GAMES=40 PER_PROCESS=20 scripts/soak.sh # a short one
#   BUILD=build-sanitize TOLERANCE_MS=400 GAMES=4 PER_PROCESS=2 scripts/soak.sh
#
# Variables: GAMES (default 1000), TURN_MS (default 200), PER_PROCESS (games
# each worker's pair of engine processes plays, default 200; sets the number
# of parallel workers), JOBS (overrides that), TOLERANCE_MS (kavrin-match's
# overrun tolerance, 0 by default: a tournament forfeits a late move),
# RSS_LIMIT_KB (allowed growth of a process's resident memory over its games,
# for processes with at least PER_PROCESS games, default 5120; 0 reports it
# without a check, as for a sanitizer build, whose allocator holds freed
# memory back), BUILD (build folder, default build), OUT (logs, default
# BUILD/soak).
set -euo pipefail
if [[ ${1:-} = --help || ${1:-} = -h ]]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
  exit 0
fi
if (($#)); then
  echo "soak.sh: no arguments are taken, only variables (see --help)" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
[[ $build = /* ]] || build=$top/$build
out=${OUT:-$build/soak}
games=${GAMES:-1000}
turn_ms=${TURN_MS:-200}
per_process=${PER_PROCESS:-200}
tolerance_ms=${TOLERANCE_MS:-0}
rss_limit_kb=${RSS_LIMIT_KB:-5120}
cores=$(nproc)
jobs=${JOBS:-$(( games / per_process ))}
(( jobs > cores - 1 )) && jobs=$(( cores - 1 ))
(( jobs < 1 )) && jobs=1

if [[ ! -x $build/tools/kavrin-match ]]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(( cores < 8 ? cores : 8 ))" --target kavrin-match >/dev/null
fi
mkdir -p "$out"
log=$out/soak.log
echo "soak: $games games at $turn_ms ms per move, $jobs workers (about $(( games / jobs )) games per engine process), engine $build/pbrain-kavrin"

monitor=$(cat <<'PY'
# Reads kavrin-match's lines as they come and, at the end of every game,
# samples the resident memory of each engine process below the runner.
import os, sys

log_path, rss_limit_kb, per_process, workers = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
runner = os.getppid()  # the shell of the pipeline; the runner is its child


def children():
    table = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                stat = f.read()
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        except (OSError, ValueError):
            continue
        table[int(pid)] = (ppid, name)
    # Every descendant of our shell that is an engine.
    found, frontier = [], [runner]
    while frontier:
        parent = frontier.pop()
        for pid, (ppid, name) in table.items():
            if ppid == parent:
                frontier.append(pid)
                if name.startswith("pbrain-kavrin"):
                    found.append(pid)
    return found


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


samples = {}  # pid -> list of (games finished so far, rss kB)
finished = stones = 0
with open(log_path, "w") as log:
    for line in sys.stdin:
        log.write(line)
        if line.startswith("game "):
            finished += 1
            try:
                stones += int(line.split(" stones")[0].rsplit(", ", 1)[1])
            except (IndexError, ValueError):
                pass
            for pid in children():
                kb = rss_kb(pid)
                if kb is not None:
                    samples.setdefault(pid, []).append((finished, kb))
            if finished % 100 == 0:
                print("  %d games finished" % finished, flush=True)
        elif not line.startswith(("  ", "SUMMARY")):
            print(line, end="", flush=True)

print("stones placed in all games: %d (openings included)" % stones)
growth_faults = 0
for pid, series in sorted(samples.items()):
    first, last = series[0][1], series[-1][1]
    # Samples come at every game end of any worker; the workers play at about
    # the same pace, so about one in `workers` of them ends a game of this
    # process. A process started after a fault has fewer games.
    own_games = round(len(series) / workers)
    peak = max(kb for _, kb in series)
    verdict = ""
    if rss_limit_kb > 0 and own_games >= per_process and last - first > rss_limit_kb:
        verdict = "  GROWTH OVER %d kB" % rss_limit_kb
        growth_faults += 1
    print("engine pid %d: about %d games, RSS first %d kB, last %d kB, growth %+d kB, peak %d kB%s"
          % (pid, own_games, first, last, last - first, peak, verdict))
sys.exit(1 if growth_faults else 0)
PY
)

set +e
"$build/tools/kavrin-match" --games "$games" --jobs "$jobs" --turn-ms "$turn_ms" --tolerance-ms "$tolerance_ms" \
  --openings "$top/tools/openings_20.txt" --record "$out/games.txt" 2>&1 |
  python3 -u -c "$monitor" "$log" "$rss_limit_kb" "$per_process" "$jobs"
status=("${PIPESTATUS[@]}")
set -e
summary=$(grep '^SUMMARY' "$log" || true)
echo "${summary:-no SUMMARY line from kavrin-match}"
if [[ ${status[0]} -ne 0 || ${status[1]} -ne 0 || -z $summary ]]; then
  echo "soak FAILED (runner exit ${status[0]}, memory check exit ${status[1]}); log in $log"
  exit 1
fi
echo "soak passed; log in $log"
