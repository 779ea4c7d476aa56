#!/usr/bin/env bash
# Installs the build into a temporary prefix, validates what a desktop reads
# (the desktop entry and the AppStream metainfo), then runs the installed
# program's window test against that prefix.
# Usage: install_check.sh <cmake> <build dir> <installed program test binary>
set -euo pipefail
cmake=$1
build=$2
test_binary=$3
prefix=$(mktemp -d /tmp/quorvel-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for path in bin/vessora-desktop lib/vessora-desktop share/applications/kr.quorvel.desktop.desktop \
  share/metainfo/kr.quorvel.desktop.metainfo.xml; do
  [ -e "$prefix/$path" ] || { echo "not installed: $path" >&2; exit 1; }
done
# The resource directory ships empty: the runner files come from elsewhere.
[ -z "$(ls -A "$prefix/lib/vessora-desktop")" ] || { echo "lib/vessora-desktop is not empty" >&2; exit 1; }
desktop-file-validate "$prefix/share/applications/kr.quorvel.desktop.desktop"
appstreamcli validate --no-net --explain "$prefix/share/metainfo/kr.quorvel.desktop.metainfo.xml"
QUORVEL_INSTALL_PREFIX=$prefix "$test_binary"
