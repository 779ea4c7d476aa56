#!/usr/bin/env bash
# Configures the project with service origins that are not plain https origins
# and checks that each is refused with the sentence that names it; then that
# plain ones get past that check.
# Usage: configure_service_origin.sh <cmake> <source dir>
set -euo pipefail
cmake=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# configure <origin>: sets status and out (CMake's wrapped lines joined).
configure() {
  rm -rf "$work/build"
  status=0
  out=$("$cmake" -S "$source" -B "$work/build" -DBUILD_TESTING=OFF -DQUORVEL_GTK=OFF "-DSERVICE_ORIGIN=$1" 2>&1) ||
    status=$?
  out=$(tr -s '\n ' '  ' <<<"$out")
}

failures=0
refused=(
  "https://staging.example.kr/"
  "http://staging.example.kr"
  "https://staging.example.kr/app"
  "https://Staging.Example.kr"
  "staging.example.kr"
  ""
  'https://a"b.kr'
  "https://staging.example.kr:"
  "https://staging.example.kr?x=1"
  "https://user@staging.example.kr"
)
for origin in "${refused[@]}"; do
  configure "$origin"
  if [ $status -eq 0 ] || ! grep -qF "SERVICE_ORIGIN is \"$origin\", which is not a plain https origin" <<<"$out"; then
    echo "\"$origin\" was not refused by name (exit $status): $out" >&2
    failures=$((failures + 1))
  fi
done

for origin in "https://staging.example.kr" "https://staging.example.kr:8443" "https://127.0.0.1:9443"; do
  configure "$origin"
  if grep -q "not a plain https origin" <<<"$out"; then
    echo "\"$origin\" was refused: $out" >&2
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ]
