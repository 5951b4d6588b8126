#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are not yet
# installed, with apt-get (through sudo when not run as root). Packages that
# are already there are left alone, and when all are there nothing runs at
# all, so the README's commands can call it every time. A package also counts
# as there when a command of its name is on PATH: npm, for one, comes with
# the NodeSource builds of nodejs, whose package conflicts with Debian's npm.
#
#   scripts/install_packages.sh libcli11-dev nlohmann-json3-dev
set -euo pipefail

if [[ ${1:-} = --help || ${1:-} = -h ]]; then
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi

missing=()
for package in "$@"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status = "install ok installed" ]] || command -v "$package" >/dev/null 2>&1 || missing+=("$package")
done
((${#missing[@]})) || exit 0

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null 2>&1 || {
    echo "install_packages.sh: not root and no sudo; install these first: ${missing[*]}" >&2
    exit 1
  }
  sudo_cmd=(sudo)
fi
echo "installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
