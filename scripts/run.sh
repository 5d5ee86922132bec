#!/usr/bin/env bash
# Builds Quensel (with quensel-cli, build/release/ui/terminal/quensel-cli, and quensel-sim)
# and starts Quensel. With a real controller attached (USB 1d7a:3100) it talks to
# that one; otherwise it starts against the simulated controller on an emulated USB device.
# Options are handed to the simulator (see: build/release/tools/quensel-sim/quensel-sim --help):
#   ./scripts/run.sh --new-unit     a maintenance-part motor unit, for Post-replacement
#   ./scripts/run.sh --unit FILE    the simulated unit kept in FILE from one run to the next
# zlk.ini is written in the directory this is started from.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

echo "Building Quensel (the first time takes a few minutes)..."
log="$here/build/release-build.log"
mkdir -p "$here/build"
# In a subshell: Quensel must start in the directory this was started from (zlk.ini goes there).
if ! (cd "$here" && cmake --preset release && cmake --build --preset release) >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "The build failed; the whole output is in $log" >&2
  exit 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Quensel is a desktop program and needs a graphical display, but none was found" >&2
  echo "(DISPLAY and WAYLAND_DISPLAY are not set). Start it from a desktop session," >&2
  echo "or over 'ssh -X'. Everything is built; the program is $here/build/release/ui/qt/Quensel," >&2
  echo "and the same procedures for a terminal are $here/build/release/ui/terminal/quensel-cli." >&2
  exit 2
fi

real_controller=no
for d in /sys/bus/usb/devices/*; do
  if [ "$(cat "$d/idVendor" 2>/dev/null)" = 1d7a ] && [ "$(cat "$d/idProduct" 2>/dev/null)" = 3100 ]; then
    real_controller=yes
  fi
done

if [ "$real_controller" = yes ]; then
  echo "A controller is attached: starting Quensel on it."
  exec "$here/build/release/ui/qt/Quensel"
fi
echo "No controller attached: starting Quensel against the simulated controller."
exec "$here/build/release/tools/quensel-sim/quensel-sim" "$@" -- "$here/build/release/ui/qt/Quensel"
