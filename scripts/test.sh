#!/usr/bin/env bash
# Checks the layout of the sources, builds Orbweave in Release with warnings as errors and
# runs every test; then builds the tests and the fuzz targets with clang, the address and
# the undefined-behaviour sanitizers and runs them again, each fuzz target for
# ORBWEAVE_FUZZ_SECONDS (20) on its seed inputs. ORBWEAVE_SKIP_ASAN=1 skips that second
# pass.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '== %s (%s)\n' "$1" "$(date +%T)"; }

step "source layout (clang-format)"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

jobs=$(nproc)
step "Release build"
cmake --preset release -DORBWEAVE_WERROR=ON
cmake --build --preset release -j "$jobs"
step "Release tests"
ctest --preset release -j "$jobs"

if [ "${ORBWEAVE_SKIP_ASAN:-0}" != "1" ]; then
  step "sanitizer build"
  cmake --preset asan -DORBWEAVE_WERROR=ON
  cmake --build --preset asan -j "$jobs"
  step "sanitizer tests and fuzz runs"
  ctest --preset asan -j "$jobs"
fi
step "done"
