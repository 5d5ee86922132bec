#!/usr/bin/env bash
# Builds Quensel and runs its whole test suite: the format check, the zlk.ini fuzz target for
# a bounded time, the threaded tests under ThreadSanitizer, everything under AddressSanitizer +
# UndefinedBehaviorSanitizer, and everything once more in a plain build, warnings as errors.
# Each build is a CMake preset (CMakePresets.json): `cmake --preset asan` makes the same one.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QUENSEL_JOBS:-2}

step() { printf '\n== %s\n' "$*"; }

step "Format (.clang-format)"
./scripts/format.sh --check

step "Fuzz the zlk.ini reader and writer for 60 s (clang, libFuzzer, ASan + UBSan)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target profile_text_fuzzer
mkdir -p build/fuzz/corpus-profile
build/fuzz/fuzz/profile_text_fuzzer -max_total_time=60 -print_final_stats=1 \
  build/fuzz/corpus-profile fuzz/corpus/profile 2>&1 | tail -n 12

step "Threaded tests under ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
# Qt is not instrumented: its own synchronisation is invisible to the sanitizer.
ctest --preset tsan -j "$jobs"

step "Build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
./scripts/test-packages.sh

# Last, so that the closing summary is the whole suite's.
step "Build and test (warnings are errors)"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"
