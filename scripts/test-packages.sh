#!/usr/bin/env bash
# The Debian packages from end to end: builds them, checks them with lintian, installs
# both on this machine, runs the installed Quensel against the installed simulator under
# Xvfb and the installed quensel-cli through a scripted backup, checks the installed files,
# then purges both and shows that nothing is left.
# A copy of quensel or quensel-sim installed before the test is fetched again first (apt-get
# download, or dpkg-repack) and reinstalled at the end, also when the test fails; when it
# cannot be fetched the test stops before changing anything.
# Installing needs root (or sudo). The test suite itself runs elsewhere (scripts/test.sh),
# so the package build skips it.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
source scripts/jobs.sh
source scripts/stage.sh

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

rule=/usr/lib/udev/rules.d/70-quensel.rules
desktop=/usr/share/applications/com.zlk.quensel.desktop
metainfo=/usr/share/metainfo/com.zlk.quensel.metainfo.xml
menu_start=/usr/libexec/quensel/quensel-menu-start
scratch=$(mktemp -d)

# The copies installed before the test, as package files to put back afterwards.
kept=()
keep_installed() {
  local p version
  mkdir -p "$scratch/kept"
  for p in quensel quensel-sim; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q " installed$" || continue
    version=$(dpkg-query -W -f='${Version}' "$p")
    if (cd "$scratch/kept" && apt-get download -qq "$p=$version") >/dev/null 2>&1 ||
      { command -v dpkg-repack >/dev/null &&
        (cd "$scratch/kept" && "${as_root[@]}" dpkg-repack "$p") >/dev/null 2>&1; }; then
      echo "installed before the test, put back afterwards: $p $version"
    else
      fail "$p $version is installed and can be fetched neither with apt-get download nor with dpkg-repack; left as it is"
    fi
  done
  shopt -s nullglob
  kept=("$scratch"/kept/*.deb)
  shopt -u nullglob
}
restore_installed() {
  ((${#kept[@]})) || return 0
  echo "putting back what was installed before: $(basename -a "${kept[@]}" | tr '\n' ' ')"
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
    --allow-downgrades "${kept[@]}" >/dev/null
  kept=()
}
trap 'restore_installed; rm -rf "$scratch"' EXIT

purge() {
  local installed=()
  for p in quensel quensel-sim; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "installed" && installed+=("$p")
  done
  if ((${#installed[@]})); then
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y -qq "${installed[@]}" >/dev/null
  fi
}

step "What is installed already"
keep_installed
((${#kept[@]})) || echo "neither quensel nor quensel-sim is installed"

step "Build the packages"
DEB_BUILD_OPTIONS=nocheck ./scripts/package.sh
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
deb_quensel=build/packages/quensel_${version}_${arch}.deb
deb_sim=build/packages/quensel-sim_${version}_${arch}.deb
changes=build/packages/quensel_${version}_${arch}.changes

step "lintian (no error, no warning)"
status=0
report=$(lintian --info --fail-on error,warning "$changes" 2>&1) || status=$?
grep -v '^running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || fail "lintian found errors or warnings"
echo "lintian: no error, no warning on $(basename "$changes"):"
sed -n '/^Files:/,/^[^ ]/{/^ /s/.* / /p}' "$changes"

step "Install both packages"
purge
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
  "$here/$deb_quensel" "$here/$deb_sim" >/dev/null
dpkg-query -W -f='${Package} ${Version} ${Status}\n' quensel quensel-sim
dpkg -L quensel quensel-sim | sort -u >"$scratch/files"

step "The installed files"
for f in /usr/bin/Quensel /usr/bin/quensel /usr/bin/quensel-sim "$menu_start" "$rule" "$desktop" \
  "$metainfo" /usr/share/icons/hicolor/scalable/apps/quensel.svg \
  /usr/share/man/man1/Quensel.1.gz /usr/share/man/man1/quensel.1.gz /usr/share/man/man1/quensel-sim.1.gz; do
  [ -e "$f" ] || fail "$f is missing"
  echo "present: $f"
done
[ "$(readlink -f /usr/bin/quensel)" = /usr/bin/Quensel ] || fail "quensel is not a link to Quensel"
for size in 16 24 32 48 128; do
  icon=/usr/share/icons/hicolor/${size}x${size}/apps/quensel.png
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$icon")
  [ $(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4)) -eq "$size" ] &&
    [ $(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4)) -eq "$size" ] || fail "$icon is not ${size}x${size}"
  echo "present: $icon (${size}x${size})"
done
desktop-file-validate "$desktop" && echo "desktop-file-validate: $desktop is valid"
appstreamcli validate --no-net "$metainfo"
for page in Quensel quensel quensel-sim; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings "$page" 2>&1 >/dev/null) || fail "man $page"
  [ -z "$warnings" ] || fail "man $page: $warnings"
  echo "man $page: $(LC_ALL=C.UTF-8 MANWIDTH=200 man "$page" 2>/dev/null | sed -n '/^NAME/{n;p;q}' | sed 's/^ *//')"
done
echo "the udev rule:"
grep -v '^#' "$rule" | sed '/^$/d; s/^/    /'

step "The installed rule against the emulated controller and foreign devices"
objdir=$(ls -d build/packages/quensel-*/obj-*)
cmake --build "$objdir" --target udev_rule_tests >"$scratch/rule-test-build.log" 2>&1 ||
  { tail -n 20 "$scratch/rule-test-build.log"; fail "building udev_rule_tests"; }
"$objdir/tests/packaging/udev_rule_tests" --gtest_brief=1 "$rule"

step "The installed quensel-cli"
cli=/usr/bin/quensel-cli
"$cli" --version >"$scratch/cli-version" || fail "quensel-cli --version"
echo "quensel-cli --version: $(head -n 1 "$scratch/cli-version")"
"$cli" --help >"$scratch/cli-help" || fail "quensel-cli --help"
grep -q '^Usage: quensel-cli' "$scratch/cli-help" || fail "quensel-cli --help shows no usage line"
echo "quensel-cli --help: $(head -n 1 "$scratch/cli-help")"
page=$(man -w quensel-cli) || fail "man -w quensel-cli finds no page"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings quensel-cli 2>&1 >/dev/null) || fail "man quensel-cli"
[ -z "$warnings" ] || fail "man quensel-cli: $warnings"
echo "man -w quensel-cli: $page"
completion=/usr/share/bash-completion/completions/quensel-cli
[ -f "$completion" ] || fail "$completion is missing"
complete_line=$(bash -c "source '$completion' && complete -p quensel-cli") ||
  fail "$completion does not set up completion for quensel-cli"
echo "bash completion: $complete_line"
schema=/usr/share/quensel/quensel-cli.schema.json
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$schema" || fail "$schema is not JSON"
echo "present: $schema"
# A scripted backup, as a repair bench runs it: the installed simulator, no terminal.
mkdir -p "$scratch/cli"
(cd "$scratch/cli" && /usr/bin/quensel-sim -q -- "$cli" backup --yes </dev/null >"$scratch/cli-backup" 2>&1) ||
  { cat "$scratch/cli-backup"; fail "quensel-sim -q -- quensel-cli backup --yes"; }
cmp -s "$scratch/cli/zlk.ini" tests/procedures/transcripts/backup.ini ||
  fail "the scripted backup's zlk.ini differs from tests/procedures/transcripts/backup.ini"
echo "quensel-sim -q -- quensel-cli backup --yes: exit status 0, zlk.ini as tests/procedures/transcripts/backup.ini"

step "The installed Quensel, started as the menu starts it, against the installed simulator"
home="$scratch/home"
mkdir -p "$home"
HOME="$home" SCRATCH="$scratch" MENU_START="$menu_start" xvfb-run -a bash -c '
  set -u
  /usr/bin/quensel-sim --status-bit13 -- "$MENU_START" >"$SCRATCH/traffic" 2>&1 &
  sim=$!
  for _ in $(seq 100); do
    grep -q "control word = 0x0000" "$SCRATCH/traffic" && break
    sleep 0.2
  done
  sleep 0.5
  program=$(pgrep -P "$sim" | head -n 1)
  if [ -n "$program" ]; then
    echo "running: $(readlink "/proc/$program/exe") in $(readlink "/proc/$program/cwd")" >"$SCRATCH/process"
  fi
  kill -INT "$sim"
  wait "$sim" || true
'
echo "start-up traffic of the installed Quensel:"
grep -E '^ +[0-9]+\.[0-9]{3} ' "$scratch/traffic" | sed 's/^/    /' || true
grep -q "write 0x0500 control word = 0x2000  -> ok" "$scratch/traffic" &&
  grep -q "write 0x0500 control word = 0x0000  -> ok" "$scratch/traffic" ||
  { cat "$scratch/traffic"; fail "no bit-13 pulse at start-up"; }
cat "$scratch/process" 2>/dev/null || fail "Quensel was not running under the simulator"
grep -qx "running: /usr/bin/Quensel in $home/Quensel" "$scratch/process" ||
  fail "the menu launch did not run /usr/bin/Quensel in $home/Quensel"

step "The lower-case command keeps the title Quensel"
# No controller here: Quensel shows its start-up message, captioned with the title.
SCRATCH="$scratch" xvfb-run -a bash -c '
  set -u
  cd "$SCRATCH"
  /usr/bin/quensel >/dev/null 2>&1 &
  program=$!
  for _ in $(seq 50); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"Quensel\"" && break
    sleep 0.2
  done
  xwininfo -root -tree | grep -o "\"Quensel\": (\"quensel\" \"quensel\")" | head -n 1 >"$SCRATCH/title"
  kill "$program"
  wait "$program" || true
'
[ -s "$scratch/title" ] || fail "no window titled Quensel when started as quensel"
echo "started as quensel, the message box is titled: $(cat "$scratch/title")"

step "Purge both packages; nothing of them is left"
purge
for p in quensel quensel-sim; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q installed; then
    fail "$p is still installed"
  fi
done
left=0
while read -r path; do
  [ "$path" != /. ] || continue
  [ -e "$path" ] || [ -L "$path" ] || continue
  dpkg -S "$path" >/dev/null 2>&1 && continue # a folder other packages share
  echo "left behind: $path" >&2
  left=1
done <"$scratch/files"
[ "$left" -eq 0 ] || fail "files of the packages are left behind"
echo "neither package is installed; none of their $(wc -l <"$scratch/files") paths is left but folders other packages own"

restore_installed

echo
echo "Packages tested in $SECONDS s."
