#!/usr/bin/env bash
# Builds Quensel and runs its whole test suite: the zlk.ini fuzz target for a bounded time,
# the threaded tests under ThreadSanitizer, everything under AddressSanitizer +
# UndefinedBehaviorSanitizer, and everything once more in a plain build, warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QUENSEL_JOBS:-2}

step() { printf '\n== %s\n' "$*"; }

step "Fuzz the zlk.ini reader and writer for 60 s (clang, libFuzzer, ASan + UBSan)"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUENSEL_WERROR=ON -DQUENSEL_BUILD_FUZZ=ON -DQUENSEL_BUILD_UI=OFF -DQUENSEL_BUILD_BENCH=OFF \
  -DQUENSEL_BUILD_USB_EMULATION=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target profile_text_fuzzer
mkdir -p build/fuzz/corpus-profile
build/fuzz/fuzz/profile_text_fuzzer -max_total_time=60 -print_final_stats=1 \
  build/fuzz/corpus-profile fuzz/corpus/profile 2>&1 | tail -n 12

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
./scripts/test-packages.sh

# Last, so that the closing summary is the whole suite's.
step "Build and test (warnings are errors)"
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENSEL_WERROR=ON >/dev/null
cmake --build build/ci -j "$jobs"
ctest --test-dir build/ci --output-on-failure -j "$jobs"
