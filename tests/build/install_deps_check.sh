#!/usr/bin/env bash
# Runs scripts/install-deps where packages are missing but cannot be installed,
# with stand-ins for id, sudo, dpkg-query and apt-get first on PATH, and checks
# that it names those still missing and goes on (exit 0), at once or, when
# apt's lock stays held, after one wait for the whole run. Then scripts/run given an
# argument, which it refuses before installing or building anything.
# Usage: install_deps_check.sh <source dir>
set -euo pipefail
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-install-deps-XXXXXX")
trap 'rm -rf "$work"' EXIT

# stand_in <name> <body>
stand_in() { printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1"; chmod +x "$work/bin/$1"; }

# stand_ins <uid> <sudo body> <apt-get body> [<dpkg-query body>]: by default
# every package is missing.
stand_ins() {
  rm -rf "$work/bin" "$work/installed"
  mkdir -p "$work/bin"
  stand_in id "[ \"\$1\" = -u ] && echo $1 || exec /usr/bin/id \"\$@\""
  stand_in dpkg-query "${4:-exit 1}"
  stand_in sudo "$2"
  stand_in apt-get "$3"
  stand_in cmake 'echo "cmake ran"; exit 1'
}

# case_ <name> <uid> <sudo body> <apt-get body> <what it must say, an extended regex>
#   [<dpkg-query body>]
failures=0
case_() {
  local name=$1 expected=$5
  stand_ins "$2" "$3" "$4" "${6:-}"
  local status=0 output
  output=$(PATH="$work/bin:$PATH" W="$work" timeout 120 "$source/scripts/install-deps" 2>&1) || status=$?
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
# Nothing said by apt-get, so the sentence must not point at its words.
case_ "an apt-get that fails silently" 0 'exec "$@"' 'exit 100' \
  "missing build-essential .*fonts-nanum, and apt-get could not install them \(exit 100\); going on"
# Every package but one went in; only that one is still missing.
case_ "an install that failed part way" 0 'exec "$@"' \
  'for arg; do [ "$arg" = install ] && { touch "$W/installed"
echo "E: Sub-process /usr/bin/dpkg returned an error code (1) while configuring fonts-nanum" >&2; exit 100; }; done; exit 0' \
  "install-deps: missing fonts-nanum, and apt-get could not install them" \
  '[ -e "$W/installed" ] && [ "$3" != fonts-nanum ] && { printf "install ok installed"; exit 0; }; exit 1'
case_ "a package the mirror lacks" 0 'exec "$@"' \
  'for arg; do [ "$arg" = install ] && { echo "E: Unable to locate package fonts-nanum" >&2; exit 100; }; done; exit 0' \
  "missing build-essential .*fonts-nanum, and apt-get could not install them \(exit 100"
case_ "lists that cannot be refreshed, packages at hand" 0 'exec "$@"' \
  'for arg; do [ "$arg" = install ] && { echo "packages unpacked"; exit 0; }; done
echo "E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease" >&2; exit 100' \
  "packages unpacked"

# A lock held all the while: update and install share one wait, shortened here
# from ten minutes, and the sentence names the lock, not the lists.
lock_wait=8
sed "s/^lock_wait=600\$/lock_wait=$lock_wait/" "$source/scripts/install-deps" >"$work/install-deps"
chmod +x "$work/install-deps"
grep -q "^lock_wait=$lock_wait\$" "$work/install-deps"
stand_ins 0 'exec "$@"' 'echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2; exit 100'
started=$SECONDS
status=0
output=$(PATH="$work/bin:$PATH" timeout 120 "$work/install-deps" 2>&1) || status=$?
waited=$((SECONDS - started))
if [ $status -ne 0 ] || [ $waited -ge $((2 * lock_wait)) ] || grep -q "lists could not be refreshed" <<<"$output" ||
  ! grep -qE "missing build-essential .*fonts-nanum, and another package manager still held apt's lock" <<<"$output"; then
  echo "a lock held all the while: exit $status after $waited s" >&2
  echo "$output" >&2
  failures=$((failures + 1))
fi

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
