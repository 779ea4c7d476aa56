#!/usr/bin/env bash
# Installs the build twice as a packager would: into a temporary prefix, and
# with DESTDIR into a staging directory for a prefix whose path has a space in
# it. Each time it checks the layout in the configured GNUInstallDirs
# directories, validates what a desktop reads (the desktop entry and the
# AppStream metainfo), then runs the installed program's window test there.
# Usage: install_check.sh <cmake> <build dir> <installed program test binary> <bindir> <datadir> <resource dir>
#        <version>
set -euo pipefail
cmake=$1
build=$2
test_binary=$3
bindir=$4
datadir=$5
resourcedir=$6
version=$7
work=$(mktemp -d /tmp/quorvel-install-XXXXXX)
trap 'rm -rf "$work"' EXIT

# check <destdir> <prefix>
check() {
  local destdir=$1 prefix=$2
  under() { case $1 in /*) echo "$destdir$1" ;; *) echo "$destdir$prefix/$1" ;; esac; }
  local program entry metainfo resources
  program=$(under "$bindir")/vessora-desktop
  entry=$(under "$datadir")/applications/kr.quorvel.desktop.desktop
  metainfo=$(under "$datadir")/metainfo/kr.quorvel.desktop.metainfo.xml
  resources=$(under "$resourcedir")
  for path in "$program" "$entry" "$metainfo" "$resources"; do
    [ -e "$path" ] || { echo "not installed: $path" >&2; exit 1; }
  done
  # The resource directory ships empty: the runner files come from elsewhere.
  [ -z "$(ls -A "$resources")" ] || { echo "$resources is not empty" >&2; exit 1; }
  # A build stamps no time into the icons, or two builds would differ.
  local icon
  for icon in "$(under "$datadir")"/icons/hicolor/*/apps/kr.quorvel.desktop.png; do
    if LC_ALL=C grep -qaE 'tIME|date:(create|modify)' "$icon"; then echo "$icon holds a time stamp" >&2; exit 1; fi
  done
  desktop-file-validate "$entry"
  # Even the pedantic remarks count: appstreamcli passes a file that has only those.
  local remarks
  remarks=$(appstreamcli validate --no-net --pedantic --explain "$metainfo") || { echo "$remarks" >&2; exit 1; }
  if grep -qE '^[EWIP]: ' <<<"$remarks"; then echo "$remarks" >&2; exit 1; fi
  grep -q "<release version=\"$version\"" "$metainfo" || { echo "the metainfo has no release $version" >&2; exit 1; }
  QUORVEL_INSTALL_DESTDIR=$destdir QUORVEL_INSTALL_ENTRY=$entry QUORVEL_INSTALL_RESOURCES=$resources \
    QUORVEL_INSTALL_ICONS=$(under "$datadir")/icons/hicolor "$test_binary"
}

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
check "" "$work/prefix"
rm -rf "$work/prefix"

DESTDIR="$work/stage" "$cmake" --install "$build" --prefix "/opt/quorvel check" >/dev/null
check "$work/stage" "/opt/quorvel check"
