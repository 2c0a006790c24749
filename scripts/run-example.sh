#!/usr/bin/env bash
# The main job: builds the library and runs the bundled example host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DZEL_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" --target zel_example_host
./build/bin/zel_example_host
