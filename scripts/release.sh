#!/usr/bin/env bash
# Builds the release archives into build-dist/:
#   linux    kavrin-<version>-Linux-<cpu>.tar.gz: bin/pbrain-kavrin, the tools
#            (kavrin-match, kavrin-web, kavrin-vcf-positions), the openings
#            file and the README, under one top directory;
#   windows  kavrin-<version>-win64.zip: pbrain-kavrin.exe (cross-compiled
#            with mingw-w64, statically linked) and the README at the zip's
#            top level, as tournament managers want it.
# Each archive gets a .sha256 file beside it. Before it is copied to build-dist/,
# each engine plays a short session (START 20, BEGIN, END) and must answer OK
# and a move; the Windows one under wine (skipped with a note when wine is
# not installed). The Windows engine must import no DLL beyond the system's.
#
#   scripts/release.sh              # both
#   scripts/release.sh linux        # the Linux archive only
#   scripts/release.sh windows      # the Windows zip only
#
# Variables: JOBS (parallel compile jobs, default 4), DIST (default build-dist).
# Build folders: build-release and build-release-win (RELEASE_LINUX_DIR and
# RELEASE_WIN_DIR name others, such as folders built already). Missing Debian
# packages are installed first (scripts/install_packages.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

targets=()
for arg in "$@"; do
  case $arg in
    linux | windows) targets+=("$arg") ;;
    -h | --help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "release.sh: unknown argument '$arg' (linux, windows or --help)" >&2; exit 2 ;;
  esac
done
((${#targets[@]})) || targets=(linux windows)
jobs=${JOBS:-4}
# The build folders; CI points them at the folders it has built already.
linux_dir=${RELEASE_LINUX_DIR:-build-release}
win_dir=${RELEASE_WIN_DIR:-build-release-win}
dist=${DIST:-build-dist}
mkdir -p "$dist"

# The session every engine must pass: an OK for START, then a move for BEGIN.
smoke_test() {  # engine command...
  local replies
  replies=$(printf 'START 20\r\nBEGIN\r\nEND\r\n' | timeout 120 "$@" | tr -d '\r')
  echo "$replies" | sed 's/^/    /'
  if ! echo "$replies" | head -n 1 | grep -qx 'OK' || ! echo "$replies" | grep -qE '^[0-9]+,[0-9]+$'; then
    echo "release.sh: the engine did not answer START 20 and BEGIN as it should" >&2
    exit 1
  fi
}

build_linux() {
  scripts/install_packages.sh cmake g++ libcli11-dev nlohmann-json3-dev libcpp-httplib-dev
  cmake -S . -B "$linux_dir" -DCMAKE_BUILD_TYPE=Release -DKAVRIN_TESTS=OFF -DKAVRIN_BENCH=OFF
  cmake --build "$linux_dir" -j "$jobs"
  rm -f "$linux_dir"/kavrin-*.tar.gz*
  (cd "$linux_dir" && cpack)
  local archive
  archive=$(ls "$linux_dir"/kavrin-*.tar.gz)
  echo "== $archive"
  tar tzvf "$archive"
  local unpacked="$linux_dir"/unpacked
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  tar xzf "$archive" -C "$unpacked"
  echo "  the archive's engine, START 20 / BEGIN / END:"
  smoke_test "$unpacked"/kavrin-*/bin/pbrain-kavrin
  cp "$archive" "$archive.sha256" "$dist"/
}

build_windows() {
  scripts/install_packages.sh cmake g++-mingw-w64-x86-64
  cmake -S . -B "$win_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
  cmake --build "$win_dir" -j "$jobs" --target pbrain-kavrin
  local imports
  imports=$(x86_64-w64-mingw32-objdump -p "$win_dir"/pbrain-kavrin.exe | sed -n 's/^[[:space:]]*DLL Name: //p')
  echo "pbrain-kavrin.exe imports: $(echo $imports)"
  if echo "$imports" | grep -viqE '^(kernel32|msvcrt|ntdll|advapi32|user32|bcrypt|ws2_32|shell32|ucrtbase|api-ms-win-.*)\.dll$'; then
    echo "release.sh: pbrain-kavrin.exe needs a DLL beyond the system's" >&2
    exit 1
  fi
  rm -f "$win_dir"/kavrin-*.zip*
  (cd "$win_dir" && cpack)
  local archive
  archive=$(ls "$win_dir"/kavrin-*.zip)
  echo "== $archive"
  cmake -E tar tvf "$archive"
  local unpacked="$win_dir"/unpacked
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  (cd "$unpacked" && cmake -E tar xf "$top/$archive")
  [[ -f $unpacked/pbrain-kavrin.exe ]] || { echo "release.sh: pbrain-kavrin.exe is not at the zip's top" >&2; exit 1; }
  if command -v wine >/dev/null 2>&1; then
    # A wine prefix of its own, set up once, without the .NET and HTML
    # installers that a fresh prefix would otherwise ask for.
    export WINEDEBUG=-all WINEPREFIX="$top/$win_dir/wineprefix" WINEDLLOVERRIDES="mscoree,mshtml="
    timeout 300 wine wineboot -i >/dev/null 2>&1 || true
    echo "  the zip's engine under wine, START 20 / BEGIN / END:"
    smoke_test wine "$unpacked/pbrain-kavrin.exe"
    wineserver -k 2>/dev/null || true
  else
    echo "  wine is not installed: the zip's engine was not run (Debian packages wine wine64)"
  fi
  cp "$archive" "$archive.sha256" "$dist"/
}

for target in "${targets[@]}"; do "build_$target"; done
echo "release archives in $dist/:"
ls -l "$dist"
