#!/usr/bin/env bash
# Cross-builds Quensel for Windows (mingw-w64) and tests it under Wine: the portable test
# programs and the Windows layers (ctest), the installer, Quensel.exe itself, clicked
# through on a virtual screen against the simulated controller, and quensel-cli.exe through
# a Post-replacement whose controller leaves and comes back at each restart.
#   scripts/test-windows.sh                 build and test
#   scripts/test-windows.sh --screenshots   also renew docs/screenshots/windows/ (ImageMagick)
# One Wine prefix is made per run, in build/wine. Wine's output always goes to files: a
# wineserver that inherits a pipe keeps it open, and whatever reads the pipe never sees its end.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
source scripts/jobs.sh
source scripts/stage.sh
renew_screenshots=no
[ "${1:-}" = --screenshots ] && renew_screenshots=yes

seconds_since() { echo $(($(date +%s) - $1)); }
fail() { echo "$*" >&2; exit 1; }
started=$(date +%s)

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump x86_64-w64-mingw32-windres makensis \
            wine wineboot wineserver Xvfb; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh"
done

step "Cross build for Windows (mingw-w64), and the simulator for this machine"
t=$(date +%s)
mkdir -p build/wine
log=build/wine/build.log
# The simulator comes from the plain build (preset ci), which scripts/test.sh builds anyway.
if ! { cmake --preset windows && cmake --build --preset windows &&
       cmake --preset ci && cmake --build --preset ci --target quensel-sim exchange_journal; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  fail "The build failed; the whole output is in $log"
fi
exe=build/windows/ui/win32/Quensel.exe
installer=build/windows/Quensel-1.0.0-setup.exe
sim=build/ci/tools/quensel-sim/quensel-sim
echo "built in $(seconds_since "$t") s"

step "Quensel.exe needs no DLL that Windows does not ship, and holds its resources"
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
echo "imports: $dlls"
for dll in $dlls; do
  case "$dll" in
    kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | comdlg32.dll | setupapi.dll | advapi32.dll | msvcrt.dll | shell32.dll | ws2_32.dll) ;;
    *) fail "Quensel.exe needs $dll, which Windows does not ship" ;;
  esac
done
resources=build/wine/resources.rc
x86_64-w64-mingw32-windres -i "$exe" -O rc -o "$resources"
for wanted in '^100 DIALOGEX' '^102 DIALOGEX' '^130 DIALOGEX' '^132 DIALOGEX' '^133 DIALOGEX' '^137 DIALOGEX' \
              '101, "About Velmora(&A)..."' 'Type: group icon' 'Name: 128\.' '^1 VERSIONINFO' 'RT_MANIFEST' \
              'VALUE "ProductName", "Quensel"' 'FILEVERSION 1, 0, 0, 0'; do
  grep -q -- "$wanted" "$resources" || fail "Quensel.exe lacks the resource: $wanted (see $resources)"
done
echo "dialogs 100, 102, 130, 132, 133, 137; string 101; icon 128; manifest; version 1.0.0.0"

step "Wine prefix"
t=$(date +%s)
export WINEPREFIX="$here/build/wine/prefix"
export WINEDEBUG=-all
# No .NET or Gecko installers, and no menu entries on this machine's desktop.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
# The prefix's Documents and Desktop folders lead to $HOME: keep them inside the build.
export HOME="$here/build/wine/home"
wine_log="$here/build/wine/wine.log"
rm -rf "$WINEPREFIX" "$HOME"
mkdir -p "$WINEPREFIX" "$HOME"
sim_pid=
xvfb_pid=
stop_sim() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  [ -z "$sim_pid" ] || wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}
stop_all() {
  stop_sim
  wineserver -k >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap stop_all EXIT
# One server for the whole run, its output in a file, stopped however the run ends.
wineserver -p >"$wine_log" 2>&1 </dev/null
wineboot -i >>"$wine_log" 2>&1 </dev/null
echo "made in $(seconds_since "$t") s"

# Starts the simulated controller (options as for quensel-sim) and links it as COM5.
start_sim() {
  local sim_log=$1
  shift
  "$sim" "$@" >"$sim_log" 2>&1 </dev/null &
  sim_pid=$!
  local pty=
  for _ in $(seq 100); do
    pty=$(sed -n 's/^Controller on //p' "$sim_log" | head -n 1)
    [ -n "$pty" ] && break
    sleep 0.05
  done
  [ -n "$pty" ] || { cat "$sim_log" >&2; fail "quensel-sim did not come up"; }
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"
}

step "Portable tests and Windows layers under Wine"
t=$(date +%s)
start_sim build/wine/quensel-sim-ctest.log
export QUENSEL_TEST_COM_PORT=5
ctest_log="$here/build/wine/ctest.log"
# Each test program runs through cmake/wine-run.sh, which keeps Wine's output in a file.
if ! ctest --test-dir build/windows --output-on-failure >"$ctest_log" 2>&1; then
  tail -n 150 "$ctest_log" >&2
  fail "Tests failed under Wine; the whole output is in $ctest_log"
fi
grep -E 'tests passed' "$ctest_log"
stop_sim
echo "ran in $(seconds_since "$t") s"

step "The installer under Wine"
t=$(date +%s)
wine "$installer" /S >>"$wine_log" 2>&1 </dev/null
# The prefix's user folder is named after the user who made it.
programs=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local/Programs/Quensel 2>/dev/null | head -n 1)
[ -n "$programs" ] && [ -f "$programs/Quensel.exe" ] || fail "the installer did not install Quensel.exe"
shortcut=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Quensel.lnk)
cmp -s "$programs/Quensel.exe" "$exe" || fail "the installed Quensel.exe is not the one built"
strings -el "$shortcut" | grep -q 'Documents\\Quensel$' || fail "the shortcut does not start in Documents\\Quensel"
[ -d "$HOME/Quensel" ] || fail "the installer did not make the working folder Documents\\Quensel"
echo "[ACT1]" >"$HOME/Quensel/zlk.ini"
wine "$programs/Uninstall.exe" /S >>"$wine_log" 2>&1 </dev/null
for _ in $(seq 200); do [ -e "$programs/Quensel.exe" ] || break; sleep 0.1; done
[ ! -e "$programs/Quensel.exe" ] && [ ! -e "$shortcut" ] || fail "the uninstaller left Quensel.exe or its shortcut"
[ "$(cat "$HOME/Quensel/zlk.ini")" = "[ACT1]" ] || fail "the uninstaller touched zlk.ini"
echo "installed, shortcut working in Documents\\Quensel, uninstalled with zlk.ini kept, in $(seconds_since "$t") s"

step "Quensel.exe under Wine on a virtual screen, against the simulated controller"
t=$(date +%s)
exec 3>build/wine/xvfb-display
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >build/wine/xvfb.log 2>&1 </dev/null &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s build/wine/xvfb-display ] && break; sleep 0.05; done
export DISPLAY=":$(cat build/wine/xvfb-display)"
shots="$here/build/wine/screenshots"
# The working folder where the installer's shortcut puts a technician, Documents\Quensel, in a
# user folder of the prefix's own (never this machine's home), so that the windows and their
# pictures show the path a technician sees.
work="$WINEPREFIX/drive_c/users/technician/Documents/Quensel"
work_windows='C:\users\technician\Documents\Quensel'
rm -rf "$shots" "$work"
mkdir -p "$shots" "$work"
win_path() { echo "Z:${1//\//\\}"; }
drive() {
  local scene=$1
  # Keyboard and focus need a Wine desktop window under Xvfb.
  if ! timeout 180 wine explorer /desktop=quensel,1024x768 build/windows/tests/ui_win32/drive_quensel.exe \
         "$(win_path "$here/$exe")" "$work_windows" "$(win_path "$shots")" "$scene" \
         >"build/wine/drive-$scene.log" 2>&1 </dev/null ||
     ! grep -q '^DRIVE PASSED' "build/wine/drive-$scene.log"; then
    cat "build/wine/drive-$scene.log" >&2
    fail "Quensel.exe did not behave under Wine ($scene); see build/wine/drive-$scene.log"
  fi
}
# No controller yet: the start-up message, and its reason on standard error.
drive no-controller
echo "no controller: the message, and on standard error: $(tr -d '\r' <"$work/stderr.txt")"
# The controller as Windows lists it: a present USB device whose friendly name gives COM5.
device='HKLM\System\CurrentControlSet\Enum\USB\VID_1D7A&PID_3100\5&1'
plug_device() {
  {
    wine reg add "$device" /v HardwareID /t REG_MULTI_SZ /d 'USB\VID_1D7A&PID_3100&REV_0100\0USB\VID_1D7A&PID_3100' /f
    wine reg add "$device" /v FriendlyName /t REG_SZ /d 'USB Serial Device (COM5)' /f
    wine reg add "$device" /v ClassGUID /t REG_SZ /d '{4d36e978-e325-11ce-bfc1-08002be10318}' /f
    wine reg add "$device" /v Class /t REG_SZ /d Ports /f
    wine reg add "$device\Device Parameters" /v PortName /t REG_SZ /d COM5 /f
  } >>"$wine_log" 2>&1 </dev/null
}
# The device pulled: Windows no longer lists it, and COM5 leads nowhere.
unplug_device() {
  rm -f "$WINEPREFIX/dosdevices/com5"
  wine reg delete "$device" /f >>"$wine_log" 2>&1 </dev/null || true
}
plug_device
# No program for .html in this prefix, as on a machine without a browser: the service
# report's window then shows the report's path instead of starting a browser in the desktop.
for key in 'HKCR\.html' 'HKCR\.htm'; do
  wine reg delete "$key" /f >>"$wine_log" 2>&1 </dev/null || true
done
# A controller with status bit 13 set: the start-up pulses control bit 13.
start_sim build/wine/quensel-sim-tour.log --status-bit13
drive tour
stop_sim
echo "start-up traffic:"
sed -n '2,6p' build/wine/quensel-sim-tour.log
grep -q 'write 0x0500 control word = 0x2000  -> ok' build/wine/quensel-sim-tour.log &&
  grep -q 'write 0x0500 control word = 0x0000  -> ok' build/wine/quensel-sim-tour.log ||
  fail "no bit-13 pulse at start-up; see build/wine/quensel-sim-tour.log"
cmp -s "$work/zlk.ini" tests/procedures/transcripts/backup.ini ||
  fail "the backup's zlk.ini differs from tests/procedures/transcripts/backup.ini"
echo "the backup wrote zlk.ini in the working folder, byte for byte as on Linux"
# The new motor unit, for the Post-replacement dialog (its pre-check reads that zlk.ini).
start_sim build/wine/quensel-sim-replaced.log --new-unit
drive replaced
stop_sim
echo "clicked through every window in $(seconds_since "$t") s; pictures in $shots"

step "quensel-cli.exe under Wine: list, status, and a Post-replacement with both restarts"
t=$(date +%s)
cli="$here/build/windows/ui/terminal/quensel-cli.exe"
cli_work="$here/build/wine/cli"
rm -rf "$cli_work"
mkdir -p "$cli_work"
cp tests/procedures/transcripts/backup.ini "$cli_work/zlk.ini"
# Runs quensel-cli.exe in its working folder; its output in cli-NAME.out and cli-NAME.err.
run_cli() {
  local name=$1
  shift
  local status=0
  (cd "$cli_work" && exec timeout 180 wine "$cli" "$@" >"cli-$name.out" 2>"cli-$name.err" </dev/null) ||
    status=$?
  tr -d '\r' <"$cli_work/cli-$name.err" >"$cli_work/cli-$name.txt"
  return "$status"
}
# No controller at all: neither listed nor linked.
unplug_device
status=0
run_cli none post-replace --yes || status=$?
[ "$status" = 3 ] || { cat "$cli_work/cli-none.txt" >&2; fail "post-replace without a controller: exit status $status, not 3"; }
grep -qx 'Warning: Controller is not connected, or several controllers are connected.' "$cli_work/cli-none.txt" ||
  { cat "$cli_work/cli-none.txt" >&2; fail "post-replace without a controller did not say so on standard error"; }
echo "no controller: exit status 3, and on standard error: $(cat "$cli_work/cli-none.txt")"

start_sim build/wine/quensel-sim-cli-status.log --new-unit
plug_device
run_cli list list || fail "quensel-cli.exe list failed; see $cli_work/cli-list.*"
grep -q '^COM5 .*can be opened' "$cli_work/cli-list.out" ||
  { cat "$cli_work/cli-list.out" >&2; fail "quensel-cli.exe list does not show COM5 as one that opens"; }
run_cli status status || fail "quensel-cli.exe status failed; see $cli_work/cli-status.*"
stop_sim
echo "list: $(tr -d '\r' <"$cli_work/cli-list.out")"
echo "status: $(tr -d '\r' <"$cli_work/cli-status.out" | tr '\n' ';')"

# Each restart as a real unit makes it: once the controller has gone, Windows no longer
# lists it and COM5 leads nowhere; once it is back, both return. The watcher follows the
# simulator's log: "restart: gone" and then the new line's "Controller on".
sim_log=build/wine/quensel-sim-cli.log
watch_restarts() {
  local done_lines=1 away=no line
  while sleep 0.02; do
    while IFS= read -r line; do
      done_lines=$((done_lines + 1))
      case $line in
        *'restart: gone'*)
          unplug_device
          away=yes
          echo "away $(date +%s.%N)" ;;
        'Controller on '*)
          [ "$away" = yes ] || continue
          ln -sfn "${line#Controller on }" "$WINEPREFIX/dosdevices/com5"
          plug_device
          away=no
          echo "back $(date +%s.%N)" ;;
      esac
    done < <(tail -n "+$((done_lines + 1))" "$sim_log")
  done
}
start_sim "$sim_log" --new-unit --raw
watch_restarts >build/wine/restarts.log 2>&1 &
watcher_pid=$!
status=0
run_cli post-replace post-replace --yes --log cli.log || status=$?
kill "$watcher_pid" 2>/dev/null || true
wait "$watcher_pid" 2>/dev/null || true
stop_sim
[ "$status" = 0 ] || { cat "$cli_work/cli-post-replace.txt" >&2; fail "quensel-cli.exe post-replace: exit status $status, not 0"; }
# The main window's start-up read of the status word, then the Post-replacement's requests.
{ echo ':010307020001F2'; grep -v '^#' tests/procedures/transcripts/post_replacement.txt; } >build/wine/cli-expected.txt
sed -n 's/^ *[0-9]*\.[0-9]*  -> //p' "$sim_log" >build/wine/cli-sent.txt
cmp -s build/wine/cli-sent.txt build/wine/cli-expected.txt || {
  diff build/wine/cli-expected.txt build/wine/cli-sent.txt | head -n 20 >&2
  fail "quensel-cli.exe's traffic differs from tests/procedures/transcripts/post_replacement.txt; see $sim_log"
}
cmp -s "$cli_work/zlk.ini" tests/procedures/transcripts/post_replacement.ini ||
  fail "quensel-cli.exe's zlk.ini differs from tests/procedures/transcripts/post_replacement.ini"
[ "$(grep -c '^away' build/wine/restarts.log)" = 2 ] && [ "$(grep -c '^back' build/wine/restarts.log)" = 2 ] ||
  { cat build/wine/restarts.log >&2; fail "the controller did not leave and come back twice"; }
# The unit was found again only once it was listed again: from the close after the restart
# command to the reopening, the controller's 3 s away, then the 10 s wait before reopening.
# The last two closings followed by an opening are the two restarts.
reopened=$(awk '/ close COM5$/ { closed = $1 }
                / open COM5$/ && closed != "" { printf "%.0f\n", ($1 - closed) * 1000; closed = "" }' \
             "$cli_work/cli.log" | tail -n 2)
for gap in $reopened; do
  [ "$gap" -ge 13000 ] || fail "COM5 was reopened $gap ms after a restart: the unit was found while it was away; see $cli_work/cli.log"
done
echo "post-replace --yes: exit status 0, traffic byte for byte as tests/procedures/transcripts/post_replacement.txt," \
  "zlk.ini as post_replacement.ini; away and back twice, reopened after ${reopened//$'\n'/ and } ms"
# A log that names the data file, here in another case as Windows lets it, is refused before
# anything is opened, and zlk.ini keeps its bytes.
status=0
run_cli log-data verify --log ZLK.INI || status=$?
[ "$status" = 1 ] && cmp -s "$cli_work/zlk.ini" tests/procedures/transcripts/post_replacement.ini ||
  { cat "$cli_work/cli-log-data.txt" >&2; fail "quensel-cli.exe verify --log ZLK.INI: exit status $status (not 1), or zlk.ini changed"; }
echo "verify --log ZLK.INI: refused with exit status 1, zlk.ini unchanged"
# The service journal, kept by quensel-cli.exe too: the Post-replacement's record, whole.
journal="$cli_work/zlk-history/journal.jsonl"
tail -n 1 "$journal" 2>/dev/null | grep -q '"face":"terminal".*"procedure":"Post-replacement".*"outcome":"Complete!"' ||
  fail "quensel-cli.exe kept no journal record of its Post-replacement in $journal"
# The service report of a whole exchange's journal, written into the history folder.
report_work="$here/build/wine/report"
rm -rf "$report_work" && mkdir -p "$report_work/zlk-history"
build/ci/tests/ui_terminal/exchange_journal "$report_work/zlk-history/journal.jsonl"
(cd "$report_work" && exec timeout 60 wine "$cli" report >report.out 2>report.err </dev/null) ||
  { cat "$report_work/report.err" >&2; fail "quensel-cli.exe report failed"; }
report_file=$(ls "$report_work"/zlk-history/zlk-*-report.html 2>/dev/null | head -n 1)
[ -n "$report_file" ] && grep -q 'Model data restored and verified' "$report_file" ||
  fail "quensel-cli.exe report wrote no report of the exchange in $report_work/zlk-history"
echo "journal: the Post-replacement's record; report: $(basename "$report_file"), $(wc -c <"$report_file") bytes"
echo "quensel-cli.exe in $(seconds_since "$t") s"

if [ "$renew_screenshots" = yes ]; then
  mkdir -p docs/screenshots/windows
  for bmp in "$shots"/*.bmp; do
    convert "$bmp" "docs/screenshots/windows/$(basename "${bmp%.bmp}").png"
  done
  echo "docs/screenshots/windows/ renewed"
fi

echo
echo "Windows build and tests: $(seconds_since "$started") s"
