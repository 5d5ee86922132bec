#!/usr/bin/env bash
# Runs the whole fault matrix (every procedure, every kind of fault at every request) in the
# AddressSanitizer + UndefinedBehaviorSanitizer build; the plain build of scripts/test.sh runs
# it too, the sanitizer builds there run a fixed sample. Takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset asan >/dev/null
cmake --build --preset asan -j "${QUENSEL_JOBS:-2}" --target procedures_tests
QUENSEL_FULL_FAULT_MATRIX=1 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  build/asan/tests/procedures/procedures_tests --gtest_filter='FaultMatrix.*'
