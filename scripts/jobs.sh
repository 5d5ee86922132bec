# Sourced by the build and test scripts: how many compilers, test programs or clang-tidy runs
# go at once. QUENSEL_JOBS when it is set; otherwise one per core, as far as the free memory
# allows a GiB each (a sanitizer build's largest test files take about 0.6 GiB to compile, the
# linker and the test programs need the rest). Exported, so that the scripts one script calls
# agree with it, and handed to CMake and CTest as their own defaults: every `cmake --build`,
# `ctest` and `cmake --workflow` run by a script goes that wide without a -j of its own.
if [[ -z ${QUENSEL_JOBS:-} ]]; then
  quensel_cores=$(nproc)
  quensel_free_gib=$(awk '/^MemAvailable:/ { printf "%d", $2 / 1048576 }' /proc/meminfo 2>/dev/null)
  QUENSEL_JOBS=$quensel_cores
  if [[ -n $quensel_free_gib ]] && ((quensel_free_gib < QUENSEL_JOBS)); then
    QUENSEL_JOBS=$quensel_free_gib
  fi
  ((QUENSEL_JOBS >= 1)) || QUENSEL_JOBS=1
  unset quensel_cores quensel_free_gib
fi
if ! [[ $QUENSEL_JOBS =~ ^[1-9][0-9]*$ ]]; then
  echo "QUENSEL_JOBS must be a whole number of jobs, 1 or more; it is \"$QUENSEL_JOBS\"" >&2
  exit 2
fi
export QUENSEL_JOBS
export CMAKE_BUILD_PARALLEL_LEVEL=$QUENSEL_JOBS CTEST_PARALLEL_LEVEL=$QUENSEL_JOBS
