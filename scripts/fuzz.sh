#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each one for a bounded time, up to QUENSEL_JOBS of them at once:
#   profile_text_fuzzer   the zlk.ini reader and writer
#   link_receive_fuzzer   the link's receive path: transactions against a line that answers
#                         with the fuzzer's bytes, checked against a model of the transaction
#   sim_console_fuzzer    the simulated controller's console (what quensel-sim is sent)
#
# Usage:
#   scripts/fuzz.sh                 25 s per target (what scripts/test.sh runs)
#   scripts/fuzz.sh 120             120 s per target
#   scripts/fuzz.sh --hours 1       the whole run takes an hour, shared evenly by the targets
#   scripts/fuzz.sh [...] TARGET... only the named targets
#
# Each target starts from its seeds in fuzz/corpus/<name>/ and from what earlier runs found,
# kept in build/fuzz/corpus-<name>/ (the seeds in the tree are never changed). A crash, a
# sanitizer report, a failed check or an input that runs longer than 10 s stops that
# target; the input is saved in build/fuzz/findings/<target>/, the end of its log is shown,
# the remaining targets still run, and the script exits with 1. Full logs are in
# build/fuzz/logs/. Build jobs: QUENSEL_JOBS (default: scripts/jobs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs=$QUENSEL_JOBS

# target, seed folder under fuzz/corpus, longest input
all_targets=(profile_text_fuzzer link_receive_fuzzer sim_console_fuzzer)
declare -A seeds=([profile_text_fuzzer]=profile [link_receive_fuzzer]=link_receive
  [sim_console_fuzzer]=sim_console)
# Long enough for controller lines far past the link's 255-character buffer.
declare -A max_len=([profile_text_fuzzer]=4096 [link_receive_fuzzer]=16384
  [sim_console_fuzzer]=8192)

usage() { sed -n '9,14p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

per_target=25
total_hours=
targets=()
while (($#)); do
  case "$1" in
    --hours)
      [[ $# -ge 2 && $2 =~ ^[0-9]+([.][0-9]+)?$ ]] || usage
      total_hours=$2
      shift 2
      ;;
    -h | --help) usage ;;
    [0-9]*)
      [[ $1 =~ ^[0-9]+$ && $1 -gt 0 ]] || usage
      per_target=$1
      shift
      ;;
    *)
      [[ -n ${seeds[$1]+x} ]] || { echo "fuzz.sh: no target $1" >&2; usage; }
      targets+=("$1")
      shift
      ;;
  esac
done
((${#targets[@]})) || targets=("${all_targets[@]}")
if [[ -n $total_hours ]]; then
  # As many rounds as it takes to run every target with `jobs` at a time.
  per_target=$(awk -v h="$total_hours" -v n="${#targets[@]}" -v j="$jobs" \
    'BEGIN { r = int((n + j - 1) / j); printf "%d", h * 3600 / r }')
  ((per_target > 0)) || usage
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"

# Each target runs on a core of its own, as many at once as there are build jobs: the
# time per target is the same as one after the other, the whole run shorter.
run_target() {
  local t=$1 corpus=build/fuzz/corpus-${seeds[$1]} findings=build/fuzz/findings/$1
  mkdir -p "$corpus" "$findings" build/fuzz/logs
  local status=0
  "build/fuzz/fuzz/$t" -max_total_time="$per_target" -timeout=10 -max_len="${max_len[$t]}" \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/${seeds[$t]}" \
    >"build/fuzz/logs/$t.log" 2>&1 || status=$?
  echo "$status" >"build/fuzz/logs/$t.status"
}
echo "-- ${targets[*]}: ${per_target} s each, ${jobs} at a time"
for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_target "$t" &
done
wait

failed=()
for t in "${targets[@]}"; do
  corpus=build/fuzz/corpus-${seeds[$t]}
  findings=build/fuzz/findings/$t
  log=build/fuzz/logs/$t.log
  status=$(cat "build/fuzz/logs/$t.status" 2>/dev/null || echo "?")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  added=$(sed -n 's/^stat::new_units_added: *//p' "$log")
  echo "-- $t"
  if [[ $status == 0 ]]; then
    echo "   ${runs:-?} executions, ${added:-?} new inputs, corpus $(ls "$corpus" | wc -l) files;" \
      "no findings"
  else
    failed+=("$t")
    echo "   FINDING (exit $status) after ${runs:-?} executions; input saved in $findings/"
    tail -n 40 "$log"
  fi
done

if ((${#failed[@]})); then
  echo "fuzz.sh: findings in ${failed[*]}" >&2
  exit 1
fi
