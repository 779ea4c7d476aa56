#!/usr/bin/env bash
# Runs scripts/install-deps where packages are missing but may not be
# installed, with stand-ins for id, sudo, dpkg-query and apt-get first on PATH,
# and checks that it says so and goes on (exit 0) at once.
# Usage: install_deps_check.sh <source dir>
set -euo pipefail
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-install-deps-XXXXXX")
trap 'rm -rf "$work"' EXIT

# stand_in <name> <body>
stand_in() { printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1"; chmod +x "$work/bin/$1"; }

# case_ <name> <uid> <sudo body> <apt-get body>
failures=0
case_() {
  local name=$1
  rm -rf "$work/bin"
  mkdir -p "$work/bin"
  stand_in id "[ \"\$1\" = -u ] && echo $2 || exec /usr/bin/id \"\$@\""
  stand_in dpkg-query 'exit 1'
  stand_in sudo "$3"
  stand_in apt-get "$4"
  local status=0 output
  output=$(PATH="$work/bin:$PATH" timeout 120 "$source/scripts/install-deps" 2>&1) || status=$?
  if [ $status -ne 0 ] || ! grep -q "going on with what the machine has" <<<"$output" ||
    grep -q "apt-get ran" <<<"$output"; then
    echo "$name: exit $status" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
}

case_ "a sudo that refuses" 1000 \
  'echo "someone is not in the sudoers file.  This incident will be reported." >&2; exit 1' \
  'echo "apt-get ran"; exit 0'
case_ "root inside a user namespace" 0 \
  'exec "$@"' \
  'echo "E: Could not open lock file /var/lib/apt/lists/lock - open (13: Permission denied)" >&2
echo "E: Unable to lock directory /var/lib/apt/lists/" >&2; exit 100'
[ $failures -eq 0 ]
