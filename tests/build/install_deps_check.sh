#!/usr/bin/env bash
# Runs scripts/install-deps where packages are missing but cannot be installed,
# with stand-ins for id, sudo, dpkg-query and apt-get first on PATH, and checks
# that it names them and goes on (exit 0) at once. Then scripts/run given an
# argument, which it refuses before installing or building anything.
# Usage: install_deps_check.sh <source dir>
set -euo pipefail
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-install-deps-XXXXXX")
trap 'rm -rf "$work"' EXIT

# stand_in <name> <body>
stand_in() { printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1"; chmod +x "$work/bin/$1"; }

# stand_ins <uid> <sudo body> <apt-get body>: every package is missing.
stand_ins() {
  rm -rf "$work/bin"
  mkdir -p "$work/bin"
  stand_in id "[ \"\$1\" = -u ] && echo $1 || exec /usr/bin/id \"\$@\""
  stand_in dpkg-query 'exit 1'
  stand_in sudo "$2"
  stand_in apt-get "$3"
  stand_in cmake 'echo "cmake ran"; exit 1'
}

# case_ <name> <uid> <sudo body> <apt-get body> <what it must say, an extended regex>
failures=0
case_() {
  local name=$1 expected=$5
  stand_ins "$2" "$3" "$4"
  local status=0 output
  output=$(PATH="$work/bin:$PATH" timeout 120 "$source/scripts/install-deps" 2>&1) || status=$?
  if [ $status -ne 0 ] || ! grep -qE "$expected" <<<"$output" || grep -q "apt-get ran" <<<"$output"; then
    echo "$name: exit $status" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
}

gone_on="missing build-essential .*fonts-nanum, and .*; going on with what the machine has"
no_network='echo "E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease  Temporary failure resolving '"'deb.debian.org'"'" >&2; exit 100'

case_ "a sudo that refuses" 1000 \
  'echo "someone is not in the sudoers file.  This incident will be reported." >&2; exit 1' \
  'echo "apt-get ran"; exit 0' \
  "$gone_on"
case_ "root inside a user namespace" 0 \
  'exec "$@"' \
  'echo "E: Could not open lock file /var/lib/apt/lists/lock - open (13: Permission denied)" >&2
echo "E: Unable to lock directory /var/lib/apt/lists/" >&2; exit 100' \
  "$gone_on"
case_ "no network" 0 'exec "$@"' "$no_network" \
  "missing build-essential .*fonts-nanum, and apt-get could not install them \(exit 100"
case_ "a package the mirror lacks" 0 'exec "$@"' \
  'for arg; do [ "$arg" = install ] && { echo "E: Unable to locate package fonts-nanum" >&2; exit 100; }; done; exit 0' \
  "missing build-essential .*fonts-nanum, and apt-get could not install them \(exit 100"
case_ "lists that cannot be refreshed, packages at hand" 0 'exec "$@"' \
  'for arg; do [ "$arg" = install ] && { echo "packages unpacked"; exit 0; }; done
echo "E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease" >&2; exit 100' \
  "packages unpacked"

# scripts/run passes nothing to the program, which reads no arguments.
stand_ins 0 'exec "$@"' 'echo "apt-get ran"; exit 0'
status=0
output=$(PATH="$work/bin:$PATH" QUORVEL_BUILD_DIR="$work/build" timeout 120 "$source/scripts/run" --help 2>&1) ||
  status=$?
if [ $status -ne 2 ] || ! grep -q "usage: .*takes no arguments" <<<"$output" || grep -qE "apt-get ran|cmake ran" <<<"$output"; then
  echo "scripts/run --help: exit $status" >&2
  echo "$output" >&2
  failures=$((failures + 1))
fi
[ $failures -eq 0 ]
