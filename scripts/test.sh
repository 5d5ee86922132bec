#!/usr/bin/env bash
# Builds Quensel and runs its whole test suite: the fuzz targets for a bounded time,
# the threaded tests under ThreadSanitizer, everything under AddressSanitizer +
# UndefinedBehaviorSanitizer, and everything once more in a plain build, warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QUENSEL_JOBS:-2}

step() { printf '\n== %s\n' "$*"; }

step "Fuzz zlk.ini, the link's receive path and the simulator's console (scripts/fuzz.sh)"
scripts/fuzz.sh

step "Threaded tests under ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENSEL_WERROR=ON \
  -DQUENSEL_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build/tsan -j "$jobs" --target threaded_tests
# Qt is not instrumented: its own synchronisation is invisible to the sanitizer.
TSAN_OPTIONS="halt_on_error=1:ignore_noninstrumented_modules=1" \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threads

step "Build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENSEL_WERROR=ON \
  -DQUENSEL_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE no-sanitizer

# Last, so that the closing summary is the whole suite's.
step "Build and test (warnings are errors)"
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENSEL_WERROR=ON >/dev/null
cmake --build build/ci -j "$jobs"
ctest --test-dir build/ci --output-on-failure -j "$jobs"
