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
# The simulated controller runs on this machine, behind a pseudo-terminal.
if ! { cmake -S . -B build/host -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENSEL_BUILD_UI=OFF \
         -DQUENSEL_BUILD_BENCH=OFF && cmake --build build/host -j "$jobs" --target quensel-sim; } >>"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "The simulator's build failed; the whole output is in $log" >&2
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
sim_pid=
stop_all() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
}
trap stop_all EXIT
wineserver -p >"$wine_log" 2>&1 </dev/null
wineboot -i >>"$wine_log" 2>&1 </dev/null
echo "made in $(seconds_since "$t") s"

step "Portable tests and Windows layers under Wine"
t=$(date +%s)
# The simulated controller as COM5: Wine opens "\\.\COM5" through this link.
sim_log="$here/build/wine/quensel-sim.log"
build/host/tools/quensel-sim/quensel-sim >"$sim_log" 2>&1 </dev/null &
sim_pid=$!
pty=
for _ in $(seq 100); do
  pty=$(sed -n 's/^Controller on //p' "$sim_log" | head -n 1)
  [ -n "$pty" ] && break
  sleep 0.05
done
[ -n "$pty" ] || { cat "$sim_log" >&2; echo "quensel-sim did not come up" >&2; exit 1; }
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"
export QUENSEL_TEST_COM_PORT=5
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
