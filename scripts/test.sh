#!/usr/bin/env bash
# Builds everything (warnings are errors) and runs every test: the unit and
# interface tests, the C header check, the 32-bit record layout check and the
# fuzz targets for a bounded time each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -DZEL_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure
bash fuzz/run.sh
