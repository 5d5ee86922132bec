#!/usr/bin/env bash
# Runs the whole fault matrix (every procedure, every kind of fault at every request) in the
# AddressSanitizer + UndefinedBehaviorSanitizer build, with the test preset "fault-matrix"
# (the asan preset's environment, and every kind at every request); the plain build of
# scripts/test.sh runs it too, the sanitizer builds there run a fixed sample. Takes a few
# minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
cmake --preset asan >/dev/null
cmake --build --preset asan --target procedures_tests
ctest --preset fault-matrix
