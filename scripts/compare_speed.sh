#!/usr/bin/env bash
# Compares the working tree against an earlier commit, built side by side:
#   1. the board, threat-search and fixed-depth search benchmarks, each run
#      for base and new one right after the other (which goes first
#      alternates), several rounds, best of the rounds, with the ratios:
#      time base/new (above 1 the new tree is faster), and for the counters
#      of the time-bound searches new/base (above 1 it gets further); the
#      base is built with this tree's bench/board_bench.cpp and
#      bench/vct_bench.cpp, so that both time the same positions;
#   2. with --instructions, instruction counts under callgrind of the same
#      benchmarks, which neither the machine's load nor the placement of the
#      code moves: per make/unmake pair, and the whole threat search without
#      a deadline;
#   3. a self-play match of the new engine (A) against the base engine (B)
#      through kavrin-match, with the score, Elo, interval and LOS.
#
#   scripts/compare_speed.sh 00d60a8
#   scripts/compare_speed.sh --rounds 3 --games 40 --turn-ms 5000 --match-ms 120000 HEAD~1
#   scripts/compare_speed.sh --no-bench --games 2000 --jobs 6 HEAD~1 -- --sprt 0,10
#   scripts/compare_speed.sh --no-bench --no-match --instructions 00d60a8
#   scripts/compare_speed.sh --no-match --cmake -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON HEAD
#
# Options (arguments after "--" go to kavrin-match as they are):
#   --rounds N        benchmark rounds per build (default 5); the 400-position
#                     count BM_ThreatWinsWithin100ms, where present, runs once per build
#   --games N         games of the match (default 200)
#   --turn-ms MS      time per move (default 400)
#   --match-ms MS     time per game (default none)
#   --tolerance-ms MS answers later than the turn limit plus this are faults (default 0)
#   --jobs N          games at once (default half the cores)
#   --openings FILE   default ../shared/openings_20.txt beside the tree, else tools/openings_20.txt
#   --no-bench        skip the benchmarks
#   --no-win-count    skip BM_ThreatWinsWithin100ms (400 searches at 100 ms and at
#                     1 s for each build: up to 7 minutes)
#   --instructions    count instructions with valgrind (a minute or two, both
#                     builds at once)
#   --no-match        skip the match
#   --cmake ARG       a CMake argument for the working tree's build only (as many
#                     as wanted), such as -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG":
#                     with HEAD as the base, the same code built two ways
#   --base-cmake ARG  the same for the base's build
#   --new-build DIR   compare a build made already (a Release build folder with
#                     the benchmarks, such as one trained for profile-guided
#                     optimisation) instead of building the working tree
# Variables: OUT (default build/compare: the base's worktree and both builds),
# BUILD_JOBS (compile jobs, default 6).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2; }

rounds=5 games=200 turn_ms=400 match_ms=0 tolerance_ms=0 jobs=$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))
bench=1 match=1 instructions=0 openings= base_rev= win_count=1
new_cmake=() base_cmake=() new_build=
while (( $# )); do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --games) games=$2; shift 2 ;;
    --turn-ms) turn_ms=$2; shift 2 ;;
    --match-ms) match_ms=$2; shift 2 ;;
    --tolerance-ms) tolerance_ms=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --openings) openings=$2; shift 2 ;;
    --no-bench) bench=0; shift ;;
    --no-win-count) win_count=0; shift ;;
    --no-match) match=0; shift ;;
    --instructions) instructions=1; shift ;;
    --cmake) new_cmake+=("$2"); shift 2 ;;
    --base-cmake) base_cmake+=("$2"); shift 2 ;;
    --new-build) new_build=$(cd "$2" && pwd); shift 2 ;;
    -h|--help) usage ;;
    --) shift; break ;;
    -*) echo "compare_speed: unknown option $1" >&2; usage ;;
    *) [[ -z $base_rev ]] || usage; base_rev=$1; shift ;;
  esac
done
[[ -n $base_rev ]] || usage
extra=("$@")

base_commit=$(git -C "$top" rev-parse --verify "$base_rev^{commit}")
out=${OUT:-$top/build/compare}
[[ $out = /* ]] || out=$PWD/$out
build_jobs=${BUILD_JOBS:-6}
mkdir -p "$out"
if [[ -z $openings ]]; then
  openings=$top/../shared/openings_20.txt
  [[ -f $openings ]] || openings=$top/tools/openings_20.txt
fi

# The base's sources in a temporary worktree, removed again at the end (its
# path stays the same from run to run, as its build directory's cache wants).
base_src=$out/base-src
cleanup() { git -C "$top" worktree remove --force "$base_src" 2>/dev/null || true; git -C "$top" worktree prune; }
cleanup
rm -rf "$base_src"
trap cleanup EXIT
git -C "$top" worktree add --quiet --detach "$base_src" "$base_commit"
# The board and threat-search benchmarks of the working tree replace the
# base's, so that both builds run the same benchmark code on the same
# positions (and the base has the benchmarks added since); a base they do not
# build with keeps its own.
overlay=(bench/board_bench.cpp bench/vct_bench.cpp)
for file in "${overlay[@]}"; do cp "$top/$file" "$base_src/$file"; done

build() {  # source dir, build dir, CMake arguments...
  local src=$1 dir=$2
  shift 2
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKAVRIN_SANITIZE=OFF -DKAVRIN_TESTS=OFF "$@" >"$dir.log" 2>&1 &&
    cmake --build "$dir" -j "$build_jobs" --target pbrain-kavrin kavrin-match $( ((bench || instructions)) && echo kavrin_bench) \
      >>"$dir.log" 2>&1 || { echo "compare_speed: build of $src failed, see $dir.log" >&2; exit 1; }
}
rm -rf "$out/new"
mkdir -p "$out/base"
echo "building base $(git -C "$top" log -1 --format='%h %s' "$base_commit") in $out/base"
if ! (build "$base_src" "$out/base" ${base_cmake[@]+"${base_cmake[@]}"}) 2>/dev/null; then
  echo "compare_speed: the base does not build with this tree's ${overlay[*]}; it keeps its own" >&2
  git -C "$base_src" checkout --quiet -- "${overlay[@]}"
  build "$base_src" "$out/base" ${base_cmake[@]+"${base_cmake[@]}"}
fi
if [[ -n $new_build ]]; then
  echo "new: the build in $new_build"
  ln -s "$new_build" "$out/new"
else
  echo "building the working tree ($(git -C "$top" log -1 --format=%h HEAD)$(git -C "$top" diff --quiet HEAD || echo ', with changes')) in $out/new"
  ((${#new_cmake[@]})) && echo "  with ${new_cmake[*]}"
  mkdir -p "$out/new"
  build "$top" "$out/new" ${new_cmake[@]+"${new_cmake[@]}"}
fi

if ((bench)); then
  # Each benchmark runs for both builds one right after the other, so that
  # the two see the same load of the machine; which goes first swaps.
  filters=('^BM_MakeUnmake/60$' '^BM_LightMakeUnmake/60$' '^BM_FindFourWin_Win$' '^BM_FindThreatWin_WithWin$'
           '^BM_FindThreatWin_WithoutWin$' '^BM_FindThreatWin_WithWin_NoDeadline(/.*)?$' '^BM_SearchFixedDepth/3$')
  once='^BM_ThreatWinsWithin100ms(/.*)?$'
  rm -f "$out"/bench-*.json
  run_bench() {  # side, file tag, filter
    local binary=$out/$1/bench/kavrin_bench
    [[ -x $binary ]] || { echo "compare_speed: $binary is missing (Google Benchmark not found?)" >&2; exit 1; }
    # Only benchmarks this build has: a filter that matches none is not an error.
    "$binary" --benchmark_list_tests --benchmark_filter="$3" 2>/dev/null | grep -q . || return 0
    "$binary" --benchmark_filter="$3" --benchmark_format=json --benchmark_out_format=json \
      --benchmark_out="$out/bench-$1-$2.json" >/dev/null 2>"$out/bench-$1-$2.err" ||
      { echo "compare_speed: $1 benchmarks failed, see $out/bench-$1-$2.err" >&2; exit 1; }
  }
  for (( r = 1; r <= rounds; ++r )); do
    echo "benchmark round $r of $rounds"
    for i in "${!filters[@]}"; do
      if (( (r + i) % 2 )); then order="base new"; else order="new base"; fi
      for side in $order; do run_bench "$side" "$r-$i" "${filters[i]}"; done
    done
    if (( r == 1 && win_count )); then for side in base new; do run_bench "$side" once "$once"; done; fi
  done
  python3 - "$out" <<'PY'
# Best of the rounds per benchmark and build: the least real time, the most
# of a counter that grows with speed; then the ratios.
import glob, json, os, re, sys

out = sys.argv[1]
best = {"base": {}, "new": {}}  # side -> name -> {"time": ns, counters...}
units = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
for path in sorted(glob.glob(os.path.join(out, "bench-*.json"))):
    side = os.path.basename(path).split("-")[1]
    with open(path) as f:
        report = json.load(f)
    for b in report.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        name = re.sub(r"/iterations:\d+$", "", b["name"])
        entry = best[side].setdefault(name, {})
        t = float(b["real_time"]) * units[b.get("time_unit", "ns")]
        entry["time"] = min(entry.get("time", t), t)
        for key in ("pool_nodes", "wins_100ms", "wins_1s"):
            if key in b:
                entry[key] = max(entry.get(key, b[key]), b[key])

def show_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns

print("%-40s %14s %14s %9s" % ("benchmark (best of the rounds)", "base", "new", "ratio"))
order = ["BM_MakeUnmake/60", "BM_LightMakeUnmake/60", "BM_FindFourWin_Win", "BM_FindThreatWin_WithWin",
         "BM_FindThreatWin_WithoutWin", "BM_FindThreatWin_WithWin_NoDeadline", "BM_SearchFixedDepth/3",
         "BM_ThreatWinsWithin100ms"]
names = sorted(set(best["base"]) | set(best["new"]), key=lambda n: order.index(n) if n in order else len(order))
for name in names:
    b, n = best["base"].get(name), best["new"].get(name)
    def row(label, bv, nv, fmt, ratio):
        r = "%.2f" % ratio(bv, nv) if bv is not None and nv is not None and ratio(bv, nv) is not None else "-"
        print("%-40s %14s %14s %9s" % (label, fmt(bv) if bv is not None else "absent",
                                       fmt(nv) if nv is not None else "absent", r))
    get = lambda e, k: e.get(k) if e else None
    if name.startswith("BM_ThreatWins"):
        for key in ("wins_100ms", "wins_1s"):
            row(name + " " + key, get(b, key), get(n, key), lambda v: "%.0f" % v,
                lambda x, y: y / x if x else None)
        for side, e in (("base", b), ("new", n)):
            if e and e.get("wins_1s"):
                print("  %s: wins_100ms / wins_1s = %.3f" % (side, e["wins_100ms"] / e["wins_1s"]))
        continue
    row(name + " time", get(b, "time"), get(n, "time"), show_time, lambda x, y: x / y if y else None)
    if (b and "pool_nodes" in b) or (n and "pool_nodes" in n):
        row(name + " pool_nodes", get(b, "pool_nodes"), get(n, "pool_nodes"), lambda v: "%.0f" % v,
            lambda x, y: y / x if x else None)
print("time ratios are base/new, counter ratios new/base: above 1 the new tree is better")
PY
fi

if ((instructions)); then
  command -v valgrind >/dev/null 2>&1 || { echo "compare_speed: --instructions needs valgrind" >&2; exit 1; }
  echo "counting instructions under callgrind"
  counted=('^BM_StartupResident' '^BM_MakeUnmake_Counted/' '^BM_LightMakeUnmake_Counted/'
           '^BM_FindThreatWin_WithWin_NoDeadline')
  # Per build and benchmark a line: the filter, the benchmark's name (with its
  # iteration count) or "absent", and the instructions of the run.
  count_side() {  # side
    local binary=$out/$1/bench/kavrin_bench filter name
    for filter in "${counted[@]}"; do
      name=$("$binary" --benchmark_list_tests --benchmark_filter="$filter" 2>/dev/null | head -1)
      if [[ -z $name ]]; then echo "$filter absent 0"; continue; fi
      echo "$filter $name $(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$binary" \
        --benchmark_filter="$filter" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')"
    done >"$out/instructions-$1.txt"
  }
  count_side base & count_side new & wait
  python3 - "$out" <<'PY'
# The start-up's count comes off every other: per pair for the make/unmake
# runs (their iteration count is in the name), the whole run for the threat
# search.
import os, re, sys

out = sys.argv[1]
runs = {}
for side in ("base", "new"):
    with open(os.path.join(out, "instructions-%s.txt" % side)) as f:
        runs[side] = [line.split() for line in f if line.strip()]

def figure(side, i):
    start, (_, name, count) = runs[side][0], runs[side][i]
    if name == "absent" or start[1] == "absent" or not count:
        return None, name
    n = int(count) - int(start[2])
    m = re.search(r"/iterations:(\d+)$", name)
    return (n / int(m.group(1)) if "MakeUnmake" in name and m else n), name

def fmt(v):
    return "absent" if v is None else ("%.0f" % v if v < 1e6 else "%.0f M" % (v / 1e6))

print("%-48s %12s %12s %7s" % ("instructions (callgrind)", "base", "new", "ratio"))
for i in range(1, len(runs["base"])):
    (b, bname), (n, nname) = figure("base", i), figure("new", i)
    name = re.sub(r"/iterations:\d+$", "", nname if nname != "absent" else bname)
    label = name + (" per pair" if "MakeUnmake" in name else " whole run")
    print("%-48s %12s %12s %7s" % (label, fmt(b), fmt(n), "%.2f" % (b / n) if b and n else "-"))
print("ratios are base/new: above 1 the new tree runs fewer instructions")
PY
fi

status=0
if ((match)); then
  args=(--brain1 "$out/new/pbrain-kavrin" --brain2 "$out/base/pbrain-kavrin" --name1 new --name2 base
        --games "$games" --turn-ms "$turn_ms" --tolerance-ms "$tolerance_ms" --jobs "$jobs" --openings "$openings"
        --quiet)
  (( match_ms > 0 )) && args+=(--match-ms "$match_ms")
  echo "match: new against base, $games games at $turn_ms ms per move$( ((match_ms > 0)) && echo ", $match_ms ms per game"), $jobs at once, openings $openings"
  # The new tree's runner, so that the summary has its statistics whatever the base.
  "$out/new/tools/kavrin-match" "${args[@]}" ${extra[@]+"${extra[@]}"} | tee "$out/match.log" || status=$?
fi
exit "$status"
