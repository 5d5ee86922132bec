#!/usr/bin/env bash
# Start-up of Quensel.exe under Wine beside the minimal Win32 dialog program, alternating in
# one run, each from its spawn to its first window mapped on a virtual screen (Xvfb), timed
# by the start-up benchmark of the Linux build. Without a controller: Quensel.exe ends in
# its message box. Prints the medians, the load average and the ratio.
# A second run, just as long, times the minimal program built with Quensel.exe's manifest
# (the common controls in the system's visual style) beside the one without: what that
# manifest costs any program, of the difference the first run shows.
#   bench/windows/startup_wine.sh [rounds]      (10 rounds when not given)
# Needs the windows preset built (Quensel, quensel_minimal_dialog and
# quensel_minimal_dialog_styled) and build/ci's
# bench/ui/quensel_startup_bench. Wine is set up as scripts/test-windows.sh does, in a prefix
# of its own (build/wine-bench); the wineserver and Wine's first start are paid before
# timing, so each start is Quensel.exe's own. Wine's output goes to files: a wineserver
# that inherits a pipe keeps it open.
set -euo pipefail
cd "$(dirname "$0")/../.."
here=$(pwd)
rounds=${1:-10}
fail() { echo "$*" >&2; exit 1; }

exe=build/windows/ui/win32/Quensel.exe
minimal=build/windows/bench/windows/quensel_minimal_dialog.exe
styled=build/windows/bench/windows/quensel_minimal_dialog_styled.exe
bench=build/ci/bench/ui/quensel_startup_bench
for file in "$exe" "$minimal" "$styled" "$bench"; do
  [ -f "$file" ] || fail "$file is missing: build the windows preset and build/ci first"
done
for tool in wine wineboot wineserver Xvfb; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh"
done

dir="$here/build/wine-bench"
export WINEPREFIX="$dir/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
export HOME="$dir/home"
rm -rf "$WINEPREFIX" "$HOME" "$dir/work"
mkdir -p "$WINEPREFIX" "$HOME" "$dir/work"
xvfb_pid=
stop_all() {
  wineserver -k >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap stop_all EXIT

exec 3>"$dir/xvfb-display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp >"$dir/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$dir/xvfb-display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$dir/xvfb-display")"

wineserver -p >"$dir/wine.log" 2>&1 </dev/null
wineboot -i >>"$dir/wine.log" 2>&1 </dev/null

# Quensel.exe writes zlk.ini where it starts; keep that inside the build.
cd "$dir/work"
"$here/$bench" --without-controller-only --rounds "$rounds" --timeout-ms 60000 \
  --quensel "wine $here/$exe" --minimal "wine $here/$minimal"
echo
echo "The minimal program with Quensel.exe's manifest beside itself without one;"
echo "the line named Quensel stands for the one with the manifest:"
"$here/$bench" --without-controller-only --rounds "$rounds" --timeout-ms 60000 \
  --quensel "wine $here/$styled" --minimal "wine $here/$minimal"
