#!/usr/bin/env bash
# Builds Orbweave in Release and runs every test; then builds the tests with the address
# and undefined-behaviour sanitizers and runs them again (skip that second pass with
# ORBWEAVE_SKIP_ASAN=1).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

if [ "${ORBWEAVE_SKIP_ASAN:-0}" != "1" ]; then
  cmake --preset asan
  cmake --build --preset asan -j "$jobs"
  ctest --preset asan -j "$jobs"
fi
