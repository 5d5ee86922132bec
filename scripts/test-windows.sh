#!/usr/bin/env bash
# Cross-builds Quensel for Windows (mingw-w64) and runs its tests under Wine: the portable
# test programs and the Windows layers. One Wine prefix is made per run, in build/wine.
# Wine's output always goes to files: a wineserver that inherits a pipe keeps it open, and
# whatever reads the pipe never sees its end.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
jobs=${QUENSEL_JOBS:-2}

step() { printf '\n== %s\n' "$*"; }
seconds_since() { echo $(($(date +%s) - $1)); }
started=$(date +%s)

for tool in x86_64-w64-mingw32-g++-posix wine wineboot wineserver; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done

step "Cross build for Windows (mingw-w64)"
t=$(date +%s)
mkdir -p build
log=build/windows-build.log
if ! { cmake --preset windows && cmake --build --preset windows -j "$jobs"; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "The Windows build failed; the whole output is in $log" >&2
  exit 1
fi
echo "built in $(seconds_since "$t") s"

step "Wine prefix"
t=$(date +%s)
export WINEPREFIX="$here/build/wine/prefix"
export WINEDEBUG=-all
# No .NET or Gecko installers, and no menu entries on the host's desktop.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
wine_log="$here/build/wine/wine.log"
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# One server for the whole run, its output in a file, stopped however the run ends.
wineserver -p >"$wine_log" 2>&1 </dev/null
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot -i >>"$wine_log" 2>&1 </dev/null
echo "made in $(seconds_since "$t") s"

step "Portable tests and Windows layers under Wine"
t=$(date +%s)
# Each test program runs through cmake/wine-run.sh, which keeps Wine's output in a file.
ctest_log="$here/build/wine/ctest.log"
if ! ctest --test-dir build/windows --output-on-failure -j "$jobs" >"$ctest_log" 2>&1; then
  tail -n 150 "$ctest_log" >&2
  echo "Tests failed under Wine; the whole output is in $ctest_log" >&2
  exit 1
fi
grep -E 'tests passed' "$ctest_log"
echo "ran in $(seconds_since "$t") s"

echo
echo "Windows build and tests: $(seconds_since "$started") s"
