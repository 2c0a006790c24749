#!/usr/bin/env bash
# The main job: builds the library, its engine and zelrun, and runs the
# bundled example map examples/maps/daily_orders.map on its sample data in a
# fresh folder, showing the files it wrote and the run's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run
echo "building libzel, its engine and zelrun in build/"
# The tests and benchmarks are configured only where their packages are
# installed (scripts/test.sh installs them); the main job needs neither.
extra=()
dpkg -s libgtest-dev libgmock-dev >/dev/null 2>&1 || extra+=(-DZEL_TESTS=OFF)
dpkg -s libbenchmark-dev libexpat1-dev libpugixml-dev >/dev/null 2>&1 || extra+=(-DZEL_BENCH=OFF)
cmake -S . -B build -DZEL_WERROR=ON "${extra[@]}" >/dev/null
cmake --build build -j"$(nproc)" --target zelrun >/dev/null

run=build/example-run
rm -rf "$run"
mkdir -p "$run"
cp -r examples/maps/. "$run"
zelrun=$PWD/build/bin/zelrun
echo
echo "\$ zelrun --summary daily_orders.map"
(cd "$run" && "$zelrun" --summary daily_orders.map)
for f in "$run"/out/*; do
  echo
  echo "== ${f#"$run"/}"
  cat "$f"
done
