#!/usr/bin/env bash
# Builds the release archives into build-dist/:
#   linux    kavrin-<version>-Linux-<cpu>.tar.gz: bin/pbrain-kavrin, the tools
#            (kavrin-match, kavrin-solve, kavrin-review, kavrin-web,
#            kavrin-vcf-positions), the two openings files and the short user
#            README, under one top directory;
#   windows  kavrin-<version>-win64.zip: pbrain-kavrin.exe (cross-compiled
#            with mingw-w64, statically linked) and the user README at the
#            zip's top level, as tournament managers want it.
# The programs are stripped. Each archive gets a .sha256 file beside it.
# Before it is copied to build-dist/, each archive is unpacked and checked:
# its engine plays a short session (START 20, BEGIN, END) and must answer OK
# and a move, the Windows one under wine (skipped with a note when wine is not
# installed); the programs must carry no debug sections; the Windows engine
# must import no DLL beyond the system's, and the Linux programs must need no
# glibc after 2.34 and no libstdc++ after GCC 12's (GLIBCXX_3.4.30), as the
# user README says.
#
#   scripts/release.sh              # both
#   scripts/release.sh linux        # the Linux archive only
#   scripts/release.sh windows      # the Windows zip only
#
# Variables: JOBS (parallel compile jobs, default 4), DIST (default build-dist),
# WINEPREFIX (default the build folder's wineprefix, set up on first use).
# Build folders: build-release and build-release-win (RELEASE_LINUX_DIR and
# RELEASE_WIN_DIR name others, such as folders built already: one configured
# before keeps its settings, its tests included, and must be a Release build).
# Missing Debian packages are installed first (scripts/install_packages.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

targets=()
for arg in "$@"; do
  case $arg in
    linux | windows) targets+=("$arg") ;;
    -h | --help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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

# A program that still has its symbol table or debug sections was not
# stripped: readelf lists an ELF file's sections, objdump -h a PE file's, and
# objdump -t prints the symbols that remain.
no_debug_sections() {  # objdump program, file
  local sections
  if [[ $1 = objdump ]]; then sections=$(readelf -SW "$2"); else sections=$("$1" -h "$2"); fi
  if grep -qE '[[:space:]]\.(debug_[a-z_]+|symtab)[[:space:]]' <<<"$sections" ||
     "$1" -t "$2" | grep -qE '^\[ *[0-9]+\]|^[0-9a-f]{16} '; then
    echo "release.sh: $2 carries debug sections or symbols" >&2
    exit 1
  fi
}

build_linux() {
  scripts/install_packages.sh cmake g++ libcli11-dev nlohmann-json3-dev libcpp-httplib-dev
  # A folder configured before (CI's build/) keeps its settings and its tests.
  if [[ -f $linux_dir/CMakeCache.txt ]]; then
    grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$linux_dir/CMakeCache.txt" ||
      { echo "release.sh: $linux_dir is not a Release build" >&2; exit 1; }
  else
    cmake -S . -B "$linux_dir" -DCMAKE_BUILD_TYPE=Release -DKAVRIN_TESTS=OFF -DKAVRIN_BENCH=OFF
  fi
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
  local top_dir
  top_dir=$(echo "$unpacked"/kavrin-*)
  for file in bin/pbrain-kavrin bin/kavrin-match bin/kavrin-solve bin/kavrin-review bin/kavrin-web \
              bin/kavrin-vcf-positions \
              share/kavrin/openings_20.txt share/kavrin/openings_20_plain.txt share/doc/kavrin/README.md; do
    [[ -f $top_dir/$file ]] || { echo "release.sh: the archive has no $file" >&2; exit 1; }
  done
  # The newest glibc and libstdc++ symbol versions each program asks for.
  local program glibc glibcxx
  newest() { printf '%s\n' "$@" | sort -V | tail -n 1; }
  for program in "$top_dir"/bin/*; do
    no_debug_sections objdump "$program"
    glibc=$(newest $(objdump -T "$program" | grep -oE 'GLIBC_[0-9.]+'))
    glibcxx=$(newest $(objdump -T "$program" | grep -oE 'GLIBCXX_[0-9.]+'))
    echo "  $(basename "$program"): $(du -k "$program" | cut -f1) KB, needs $glibc and $glibcxx"
    if [[ $(newest "$glibc" GLIBC_2.34) != GLIBC_2.34 || $(newest "$glibcxx" GLIBCXX_3.4.30) != GLIBCXX_3.4.30 ]]; then
      echo "release.sh: $(basename "$program") needs a newer runtime than the user README says" >&2
      exit 1
    fi
  done
  echo "  the archive's engine, START 20 / BEGIN / END:"
  smoke_test "$top_dir"/bin/pbrain-kavrin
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
  for file in pbrain-kavrin.exe README.md; do
    [[ -f $unpacked/$file ]] || { echo "release.sh: $file is not at the zip's top" >&2; exit 1; }
  done
  no_debug_sections x86_64-w64-mingw32-objdump "$unpacked/pbrain-kavrin.exe"
  echo "  pbrain-kavrin.exe: $(du -k "$unpacked/pbrain-kavrin.exe" | cut -f1) KB"
  if command -v wine >/dev/null 2>&1; then
    # A wine prefix of its own, set up on first use, without the .NET and
    # HTML installers that a fresh prefix would otherwise ask for.
    export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$top/$win_dir/wineprefix} WINEDLLOVERRIDES="mscoree,mshtml="
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
      timeout 300 wine wineboot -i >/dev/null 2>&1 || true
      wineserver -w
    fi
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
