#!/bin/sh
# Runs one Windows program under Wine for ctest. Wine's output goes to a file first and is
# shown from there: a wineserver started by this run would keep a pipe open and hang ctest.
# The prefix comes from WINEPREFIX (scripts/test-windows.sh makes one per run).
out=$(mktemp "${TMPDIR:-/tmp}/quensel-wine.XXXXXX") || exit 1
WINEDEBUG=${WINEDEBUG:--all} wine "$@" >"$out" 2>&1 </dev/null
rc=$?
cat "$out"
rm -f "$out"
exit $rc
