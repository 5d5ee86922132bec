#!/usr/bin/env bash
# Runs the README's ```console blocks against the simulator and compares what they print.
#
#   scripts/test-readme.sh [BUILD_FOLDER] [README]     (defaults: build/ci, README.md)
#
# Each block runs in a fresh temporary folder, its "$ " lines one after another in one shell
# (so "echo $?" tells the status of the line before), with quensel-cli and quensel-sim of
# BUILD_FOLDER first on the PATH. A command's standard output is compared line by line with
# the lines under it; its standard error is shown only when a block fails. Masked on both
# sides: times ("2026-12-17 13:13:38", the "20261217-131338" of a kept file's name) and the
# temporary folder, which the README calls /tmp/bench. A line of "..." (indented or not,
# words may follow) stands for any number of lines. A block right after a line
# "<!-- readme-test: skip ... -->" is not run: what it prints depends on the machine.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/ci}" && pwd) || exit 1
readme=${2:-$here/README.md}
for program in "$build/ui/terminal/quensel-cli" "$build/tools/quensel-sim/quensel-sim"; do
  if [ ! -x "$program" ]; then
    echo "test-readme: $program is not built" >&2
    exit 1
  fi
done
export PATH="$build/ui/terminal:$build/tools/quensel-sim:$PATH"
# The README shows its times in UTC.
export TZ=UTC

scratch=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT

# Splits the README into block files: block.N holds the block's lines, skip.N marks one not run.
awk -v out="$scratch" '
  /^```console[[:space:]]*$/ { inside = 1; n++; file = out "/block." n; printf "" > file;
                              if (skipNext) { print "" > (out "/skip." n) }
                              skipNext = 0; start[n] = NR; next }
  inside && /^```[[:space:]]*$/ { inside = 0; close(file); next }
  inside { print > file; next }
  /^<!-- readme-test: skip/ { skipNext = 1; next }
  /^[[:space:]]*$/ { next }
  { skipNext = 0 }
  END { for (i = 1; i <= n; i++) print i, start[i] > (out "/starts") }
' "$readme"
if [ ! -s "$scratch/starts" ]; then
  echo "test-readme: no console block in $readme" >&2
  exit 1
fi

mask() {  # the temporary folder and times, as the README writes them
  sed -E -e "s#$1#/tmp/bench#g" \
    -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}/TIME/g' \
    -e 's/[0-9]{8}-[0-9]{6}/STAMP/g'
}

is_elision() { [[ "$1" =~ ^[[:space:]]*\.\.\.([[:space:]]|$) ]]; }

# Whether the actual lines (file $1) follow the expected ones (file $2), "..." lines aside.
follows() {
  local -a want got
  mapfile -t got <"$1"
  mapfile -t want <"$2"
  local w=0 g=0 skipping=0
  while [ "$w" -lt "${#want[@]}" ]; do
    if is_elision "${want[w]}"; then
      skipping=1
      w=$((w + 1))
      continue
    fi
    if [ "$skipping" = 1 ]; then
      while [ "$g" -lt "${#got[@]}" ] && [ "${got[g]}" != "${want[w]}" ]; do g=$((g + 1)); done
      skipping=0
    fi
    if [ "$g" -ge "${#got[@]}" ] || [ "${got[g]}" != "${want[w]}" ]; then
      echo "  expected: ${want[w]}"
      echo "  printed:  ${got[g]:-(nothing more)}"
      return 1
    fi
    w=$((w + 1))
    g=$((g + 1))
  done
  if [ "$skipping" = 0 ] && [ "$g" -lt "${#got[@]}" ]; then
    echo "  printed more than the README shows: ${got[g]}"
    return 1
  fi
  return 0
}

failed=0
while read -r n line; do
  where="$readme:$line"
  if [ -e "$scratch/skip.$n" ]; then
    echo "skipped: the block at $where (depends on the machine)"
    continue
  fi
  work="$scratch/run.$n"
  mkdir -p "$work/folder"
  # One shell per block; each command's output in files of its own.
  count=0
  {
    echo 'cd "$1" || exit 99'
    while IFS= read -r text; do
      if [[ "$text" == '$ '* ]]; then
        count=$((count + 1))
        printf '{ %s\n} >"$2/out.%d" 2>"$2/err.%d"\n' "${text#\$ }" "$count" "$count"
      else
        printf '%s\n' "$text" >>"$work/want.$count"
      fi
    done <"$scratch/block.$n"
  } >"$work/script.sh"
  if [ "$count" = 0 ]; then
    echo "test-readme: the block at $where has no \"\$ \" line" >&2
    failed=1
    continue
  fi
  (bash "$work/script.sh" "$work/folder" "$work" </dev/null)
  ok=1
  for ((c = 1; c <= count; c++)); do
    touch "$work/want.$c"
    mask "$work/folder" <"$work/out.$c" >"$work/got.$c"
    mask "$work/folder" <"$work/want.$c" >"$work/wanted.$c"
    if ! report=$(follows "$work/got.$c" "$work/wanted.$c"); then
      command=$(grep '^\$ ' "$scratch/block.$n" | sed -n "${c}p")
      echo "FAILED: the block at $where, its line $command"
      echo "$report"
      echo "  its standard error:"
      sed 's/^/    /' "$work/err.$c"
      ok=0
      break
    fi
  done
  if [ "$ok" = 1 ]; then
    echo "ok: the block at $where ($count commands)"
  else
    failed=1
  fi
done <"$scratch/starts"
exit "$failed"
