#!/bin/sh
# quensel-cli as installed programs run it: against the simulated controller as an emulated
# USB device (libudev discovery, termios port), each case its exit status.
# Usage: usb_run.sh <quensel-sim> <quensel-cli>
sim=$1
cli=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0

# expect <status> <what> <sim options...> -- <cli arguments...>
expect() {
  want=$1
  what=$2
  shift 2
  "$sim" -q "$@" >"$work/out" 2>&1 </dev/null
  got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: exit status $got, not $want"
    cat "$work/out"
    failed=1
  else
    echo "ok: $what ($got)"
  fi
}

expect 0 "backup" -- "$cli" backup
[ -s zlk.ini ] || { echo "FAIL: backup wrote no zlk.ini"; failed=1; }
expect 0 "status" -- "$cli" status
expect 0 "list" -- "$cli" list
expect 0 "doctor" -- "$cli" doctor
expect 0 "verify against the backup" -- "$cli" verify
expect 4 "backup with two controllers" --second-controller -- "$cli" backup
expect 0 "backup with two controllers, one chosen" --second-controller -- "$cli" backup \
  --controller COM2
expect 2 "backup without a motor unit" --no-motor-unit -- "$cli" backup
expect 2 "diagnose with a bad checksum" --bad-checksum -- "$cli" diagnose
expect 6 "post-replace with no terminal and no --yes" --new-unit -- "$cli" post-replace
expect 3 "no controller" -- "$cli" status --controller SIM0009

# Both streams into a pipe whose reader has gone (`| tee log`, tee killed): the home
# adjustment still runs to its end and puts the parameters back.
{
  "$sim" -q --restart-delay 200 --home1-delay 100 --home2-delay 100 -- "$cli" home-adjust \
    --yes </dev/null 2>&1
  echo $? >"$work/status"
} | true
got=$(cat "$work/status")
if [ "$got" != 0 ] || ! grep -q '^PARAMETERS_OVERRIDDEN=0' zlk.ini; then
  echo "FAIL: home-adjust into a pipe nobody reads: exit status $got"
  grep -A1 '^\[HOME_ADJUSTMENT\]' zlk.ini
  failed=1
else
  echo "ok: home-adjust into a pipe nobody reads ($got), the parameters put back"
fi
exit $failed
