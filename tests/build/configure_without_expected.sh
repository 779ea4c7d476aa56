#!/usr/bin/env bash
# Configures the project with a C++ compiler whose library lacks <expected>
# and checks that configuring stops with the one sentence that says so.
# Skipped (77) when the given compiler has <expected> after all.
# Usage: configure_without_expected.sh <cmake> <source dir> <c++ compiler>
set -euo pipefail
cmake=$1
source=$2
compiler=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '#include <expected>\nint main() { return std::expected<int, int>(0).value(); }\n' >"$work/probe.cpp"
if "$compiler" -std=c++2b -c "$work/probe.cpp" -o "$work/probe.o" 2>/dev/null; then
  echo "$compiler has <expected>: nothing to check" >&2
  exit 77
fi

status=0
CXX=$compiler "$cmake" -S "$source" -B "$work/build" -DBUILD_TESTING=OFF >"$work/out" 2>&1 || status=$?
cat "$work/out"
[ $status -ne 0 ] || { echo "configuring went on without <expected>" >&2; exit 1; }
# CMake wraps the message's lines.
tr -s '\n ' '  ' <"$work/out" | grep -q "does not provide C++23's std::expected from <expected>, which this program needs" ||
  { echo "configuring failed without saying why" >&2; exit 1; }
