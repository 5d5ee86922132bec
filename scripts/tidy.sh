#!/usr/bin/env bash
# clang-tidy with the project's focused set (.clang-tidy; tests/.clang-tidy for the tests) over
# everything that is not a window: the link, the data file, the procedures, the platform
# layers, the simulator, the tools and their tests.
# The Qt windows and their tests are left out: most of what the checks say there is about Qt's
# own headers. The template tables' test needs no window and is in.
# Needs a configured build for its compile commands (default build/ci).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
build=${1:-build/ci}
# The Windows layers and their tests are not in a Linux build's compile commands.
{
  git ls-files 'link/*.cpp' 'data/*.cpp' 'procedures/*.cpp' 'platform/*.cpp' 'sim/*.cpp' \
      'tools/*.cpp' 'tests/*.cpp' ':(exclude)platform/windows/*' ':(exclude)tests/platform/windows/*' \
      ':(exclude)tests/ui_win32/*' ':(exclude)tests/ui/*'
  echo tests/ui/templates_test.cpp
} |
  xargs -P "$QUENSEL_JOBS" -n 4 clang-tidy -p "$build" --quiet 2>&1 |
  { grep -v ' warnings generated\.$\|^Suppressed \|^Use -header-filter' || true; }
# xargs exits non-zero when any clang-tidy run found something (warnings are errors).
