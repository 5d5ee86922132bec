#!/usr/bin/env bash
# Builds the Debian packages quensel and quensel-sim (with dpkg-buildpackage) into
# build/packages/. The build runs in a copy of the source tree, so that the tree stays
# clean and nothing is written beside it. DEB_BUILD_OPTIONS is honoured:
#   DEB_BUILD_OPTIONS=nocheck ./scripts/package.sh    skips the test suite in the build
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)
out="$here/build/packages"
copy="$out/quensel-$version"

rm -rf "$out"
mkdir -p "$copy"
# The source tree as a source package holds it: no build output, no version control, no
# data file of a local run.
tar -C "$here" --exclude=./build --exclude=./.git --exclude=./.cache --exclude=./zlk.ini \
  --exclude=./compile_commands.json -cf - . | tar -C "$copy" -xf -

options=${DEB_BUILD_OPTIONS:-}
[[ " $options " == *" parallel="* ]] || options="$options parallel=${QUENSEL_JOBS:-$(nproc)}"
export DEB_BUILD_OPTIONS="${options# }"
echo "Building the packages (DEB_BUILD_OPTIONS=\"$DEB_BUILD_OPTIONS\"); the log is $out/build.log"
if ! (cd "$copy" && dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "The package build failed; the whole output is in $out/build.log" >&2
  exit 1
fi
ls -1 "$out"/*.deb
