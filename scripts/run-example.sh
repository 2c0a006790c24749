#!/usr/bin/env bash
# The main job: builds the library, its engine and zelrun, and runs the
# bundled example map examples/maps/daily_orders.map on its sample data in a
# fresh folder, showing the files it wrote and the run's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DZEL_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" --target zelrun >/dev/null

run=build/example-run
rm -rf "$run"
mkdir -p "$run"
cp -r examples/maps/. "$run"
zelrun=$PWD/build/bin/zelrun
echo "\$ zelrun --summary daily_orders.map"
(cd "$run" && "$zelrun" --summary daily_orders.map)
for f in "$run"/out/*; do
  echo
  echo "== ${f#"$run"/}"
  cat "$f"
done
