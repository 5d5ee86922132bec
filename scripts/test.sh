#!/usr/bin/env bash
# Builds Quensel and runs its whole test suite, in this order:
#   1. the format check (.clang-format);
#   2. the fuzz targets for a bounded time (scripts/fuzz.sh);
#   3. the threaded tests under ThreadSanitizer;
#   4. everything under AddressSanitizer + UndefinedBehaviorSanitizer (a sample of the fault matrix);
#   5. the Debian packages from end to end (scripts/test-packages.sh; a copy of Quensel
#      installed before is put back afterwards);
#   6. the Windows build, tested under Wine (scripts/test-windows.sh);
#   7. the plain build, warnings as errors;
#   8. clang-tidy over everything but the Qt windows (scripts/tidy.sh);
#   9. everything in the plain build, with the whole fault matrix.
# Each build is a CMake preset (CMakePresets.json): `cmake --preset asan` makes the same one.
# Builds and tests run QUENSEL_JOBS jobs at once: by default one per core (scripts/jobs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs=$QUENSEL_JOBS

# Each stage says how far into the run it starts, so a slow stage shows in the log.
step() { printf '\n== %s  [%d s]\n' "$*" "$SECONDS"; }
echo "Up to $jobs jobs at once (QUENSEL_JOBS; by default one per core, as memory allows)."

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
echo "The whole test command took $SECONDS s."
