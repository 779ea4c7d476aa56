#!/usr/bin/env bash
# Installs as a packager would, and checks the layout in the configured
# GNUInstallDirs directories, what a desktop reads (the desktop entry and the
# AppStream metainfo), and the installed program's window test there.
#
#   install_check.sh build <cmake> <source dir> <tree> <resource dir> <c compiler> <c++ compiler>
# configures <tree> as `scripts/run` does (the program alone, tests off), with
# the absolute resource directory <resource dir>, and builds only the program.
#
#   install_check.sh check <cmake> <source dir> <build dir> <installed program test binary> <bindir> <datadir>
#                          <resource dir> <version> <tree> <tree's resource dir>
# installs the build dir into a temporary prefix, and with DESTDIR into a
# staging directory for a prefix whose path has a space in it; then the tree
# built by `build`: into a prefix (its resource directory absolute), and
# reconfigured with an absolute program directory and a resource directory
# under the prefix, with DESTDIR. Installing that tree writes nothing into it.
set -euo pipefail
mode=$1
shift

if [ "$mode" = build ]; then
  cmake=$1 source=$2 tree=$3 resources=$4 cc=$5 cxx=$6
  "$cmake" -S "$source" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DQUORVEL_BENCH=OFF \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_INSTALL_PREFIX=/usr/local \
    -DCMAKE_INSTALL_BINDIR=bin -DQUORVEL_INSTALL_RESOURCEDIR="$resources"
  exec "$cmake" --build "$tree" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target vessora-desktop
fi
[ "$mode" = check ] || { echo "usage: $0 build|check ..." >&2; exit 2; }

cmake=$1 source=$2 build=$3 test_binary=$4 bindir=$5 datadir=$6 resourcedir=$7 version=$8 tree=$9
tree_resources=${10}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-install-XXXXXX")
trap 'rm -rf "$work"' EXIT

# check <destdir> <prefix> <bindir> <datadir> <resource dir>
check() {
  local destdir=$1 prefix=$2 bindir=$3 datadir=$4 resourcedir=$5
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

# install_untouched <tree> <cmake --install arguments>...: installs, and
# fails if that wrote into the tree (CMake's own list of installed files aside).
install_untouched() {
  local tree=$1
  shift
  touch "$work/before-install"
  "$cmake" --install "$tree" "$@" >/dev/null
  local written
  written=$(find "$tree" -mindepth 1 -newer "$work/before-install" ! -name install_manifest.txt)
  [ -z "$written" ] || { echo "installing wrote into the build tree:" >&2; echo "$written" >&2; exit 1; }
}

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
check "" "$work/prefix" "$bindir" "$datadir" "$resourcedir"
rm -rf "$work/prefix"

DESTDIR="$work/stage" "$cmake" --install "$build" --prefix "/opt/quorvel check" >/dev/null
check "$work/stage" "/opt/quorvel check" "$bindir" "$datadir" "$resourcedir"
rm -rf "$work/stage"

# The program alone, as `scripts/run` builds it, with an absolute resource
# directory: the program finds it where it is.
rm -rf "$tree_resources"
install_untouched "$tree" --prefix "$work/prefix"
check "" "$work/prefix" bin share "$tree_resources"
rm -rf "$work/prefix" "$tree_resources"

# An absolute program directory and a resource directory under the prefix:
# staged with DESTDIR, the program finds the one beside it.
prefix=$(dirname "$tree")/prefix
programs=$(dirname "$tree")/programs
"$cmake" -S "$source" -B "$tree" \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_BINDIR="$programs" \
  -DQUORVEL_INSTALL_RESOURCEDIR=lib/vessora-desktop >/dev/null
"$cmake" --build "$tree" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target vessora-desktop >/dev/null
DESTDIR="$work/stage" install_untouched "$tree"
[ ! -e "$prefix" ] && [ ! -e "$programs" ] || { echo "installing with DESTDIR wrote outside it" >&2; exit 1; }
check "$work/stage" "$prefix" "$programs" share lib/vessora-desktop
