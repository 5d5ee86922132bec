#!/usr/bin/env bash
# Builds Quensel and runs its whole test suite: the format check, the fuzz targets for a
# bounded time, the threaded tests under ThreadSanitizer, everything under AddressSanitizer +
# UndefinedBehaviorSanitizer, and everything once more in a plain build, warnings as errors.
# Each build is a CMake preset (CMakePresets.json): `cmake --preset asan` makes the same one.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QUENSEL_JOBS:-2}

step() { printf '\n== %s\n' "$*"; }

step "Format (.clang-format)"
./scripts/format.sh --check

step "Fuzz zlk.ini, the link's receive path and the simulator's console (scripts/fuzz.sh)"
scripts/fuzz.sh

step "Threaded tests under ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
# Qt is not instrumented: its own synchronisation is invisible to the sanitizer. The fault
# matrix is left to the other builds: it runs thousands of workers and finds no more here.
ctest --preset tsan -j "$jobs"

step "Build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

step "Debian packages: build, lintian, install, run the installed program, purge"
./scripts/test-packages.sh

step "Windows build, tested under Wine" && ./scripts/test-windows.sh

# Last, so that the closing summary is the whole suite's.
step "Build and test (warnings are errors)"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
step "clang-tidy (.clang-tidy) over everything but the Qt windows"
./scripts/tidy.sh build/ci
step "The whole suite (warnings are errors; the whole fault matrix)"
ctest --preset ci -j "$jobs"
