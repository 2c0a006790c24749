#!/usr/bin/env bash
# Builds everything (warnings are errors) and runs every test: the unit and
# interface tests, the C header check, the 32-bit record layout check and the
# fuzz targets for a bounded time each. Ends with the failed and skipped
# tests (each skip with its reason) and one line of totals.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1
jobs=$(nproc)
cmake -S . -B build -DZEL_WERROR=ON -DZEL_TESTS=ON -DZEL_BENCH=ON >/dev/null || exit 1
cmake --build build -j"$jobs" || exit 1
results=$PWD/build/test-results.xml
rm -f "$results"
ctest --test-dir build -j"$jobs" --output-on-failure --output-junit "$results"
fuzz_log=build/fuzz.log
bash fuzz/run.sh 2>&1 | tee "$fuzz_log"
fuzz_line=$(grep -E '^fuzz: [0-9]+ run, [0-9]+ failed$' "$fuzz_log" | tail -n 1)
fuzz_run=$(echo "${fuzz_line:-fuzz: 0 run, 1 failed}" | awk '{print $2}')
fuzz_failed=$(echo "${fuzz_line:-fuzz: 0 run, 1 failed}" | awk '{print $4}')
echo
if [ ! -f "$results" ]; then
  echo "tests: the test run wrote no results; $fuzz_run fuzz targets run, $fuzz_failed failed"
  exit 1
fi
python3 scripts/test-summary.py "$results" --fuzz-run "$fuzz_run" --fuzz-failed "$fuzz_failed"
