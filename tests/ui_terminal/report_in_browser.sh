#!/bin/sh
# The service report as a person sees it: quensel-cli report on the journal of a full
# exchange, printed to PDF by headless Chromium and shot as an image; the PDF's text must show
# the unit's identity before and after, each run's outcome and the verdict.
# Usage: report_in_browser.sh EXCHANGE_JOURNAL_WRITER QUENSEL_CLI [SCREENSHOT]
# Exit status 77 (skipped) when Chromium or pdftotext is not installed.
set -eu
writer=$1
cli=$2
screenshot=${3:-}

browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ] || ! command -v pdftotext >/dev/null; then
  echo "skipped: the report's browser check needs chromium and pdftotext (poppler-utils);" \
    "scripts/setup.sh installs both" >&2
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/site" "$work/site/zlk-history" "$work/profile"
"$writer" "$work/site/zlk-history/journal.jsonl"
"$cli" report --data-file "$work/site/zlk.ini" --out "$work/report.html" >"$work/path.txt"
test "$(cat "$work/path.txt")" = "$work/report.html"

# A profile of its own, nothing fetched or synchronised; the sandbox needs a user namespace
# that root (a container's CI) does not get.
set -- --headless --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile"
if [ "$(id -u)" = 0 ]; then set -- "$@" --no-sandbox; fi
"$browser" "$@" --no-pdf-header-footer --print-to-pdf="$work/report.pdf" \
  "file://$work/report.html" >"$work/chromium.log" 2>&1 || { cat "$work/chromium.log" >&2; exit 1; }
"$browser" "$@" --hide-scrollbars --window-size=900,1300 --screenshot="$work/report.png" \
  "file://$work/report.html" >>"$work/chromium.log" 2>&1 || { cat "$work/chromium.log" >&2; exit 1; }
test -s "$work/report.pdf"
test -s "$work/report.png"
if [ -n "$screenshot" ]; then cp "$work/report.png" "$screenshot"; fi

pdftotext -layout "$work/report.pdf" "$work/report.txt"
status=0
for shown in "ZLK-C100 SN 0047-11 old" "ZLK-C100 SN 0047-11 new" "Diagnosis" "replaceable" \
  "Pre-replacement" "Post-replacement" "Home position adjustment" "Verify" "Complete!" \
  "Model data restored and verified"; do
  if ! grep -qF -- "$shown" "$work/report.txt"; then
    echo "the printed report does not show \"$shown\"" >&2
    status=1
  fi
done
# No row cut by a page break: the table runs onto a second page, and each of its 80 rows
# stands whole on one line of one page, its verdict at the end (a cut row would be missing,
# shown twice, or lose its verdict).
pages=$(pdfinfo "$work/report.pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }')
if [ "${pages:-1}" -lt 2 ]; then
  echo "the printed report has ${pages:-no} page(s): the table does not reach a page break" >&2
  status=1
fi
for a in $(seq 10240 10319); do
  key=$(printf 'ADR_%04x' "$a")
  rows=$(grep -c -- "$key .*matches *\$" "$work/report.txt" || true)
  if [ "$rows" != 1 ]; then
    echo "the printed report shows the row of $key whole $rows times, not once" >&2
    status=1
  fi
done
if [ "$status" != 0 ]; then cat "$work/report.txt" >&2; fi
exit "$status"
