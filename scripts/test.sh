#!/usr/bin/env bash
# Builds Quensel and runs its whole test suite, in this order:
#   1. the format check (.clang-format);
#   2. the fuzz targets for a bounded time (scripts/fuzz.sh);
#   3. the threaded tests under ThreadSanitizer;
#   4. everything under AddressSanitizer + UndefinedBehaviorSanitizer (a sample of the fault matrix);
#   5. the Debian packages from end to end (scripts/test-packages.sh; a copy of Quensel
#      installed before is put back afterwards);
#   6. the Windows build, tested under Wine (scripts/test-windows.sh);
#   7. the Windows build signed with a throwaway certificate, its installers and the MSI
#      checked and installed under Wine (scripts/test-windows-fleet.sh);
#   8. clang-tidy over everything but the Qt windows (scripts/tidy.sh), in the configured
#      plain build;
#   9. the plain build, warnings as errors, and everything in it, with the whole fault matrix.
# Each build is a CMake preset (CMakePresets.json): `cmake --preset asan` makes the same one.
# Where a stage configures, builds and tests, it is the workflow preset of that name:
# `cmake --workflow --preset asan` runs the same stage.
# Builds and tests run QUENSEL_JOBS jobs at once: by default one per core (scripts/jobs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
source scripts/stage.sh

echo "Up to $QUENSEL_JOBS jobs at once (QUENSEL_JOBS; by default one per core, as memory allows)."

step "Format (.clang-format)"
./scripts/format.sh --check

step "Fuzz zlk.ini, the link's receive path and the simulator's console (scripts/fuzz.sh)"
scripts/fuzz.sh

step "Threaded tests under ThreadSanitizer"
# Qt is not instrumented: its own synchronisation is invisible to the sanitizer. The fault
# matrix is left to the other builds: it runs thousands of workers and finds no more here.
cmake --workflow --preset tsan

step "Build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --workflow --preset asan

step "Debian packages: build, lintian, install, run the installed program, purge"
./scripts/test-packages.sh

step "Windows build, tested under Wine" && ./scripts/test-windows.sh

step "Windows for managed fleets: signed programs and installers, the MSI under Wine"
./scripts/test-windows-fleet.sh

# The checks need only the compile commands of a configured build.
step "clang-tidy (.clang-tidy) over everything but the Qt windows"
cmake --preset ci >/dev/null
./scripts/tidy.sh build/ci

# Last, so that the closing summary is the whole suite's.
step "Build and test the whole suite (warnings are errors; the whole fault matrix)"
cmake --workflow --preset ci
echo "The whole test command took $SECONDS s."
