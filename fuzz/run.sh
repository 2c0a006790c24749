#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and runs them all
# at once, each on its corpus for FUZZ_SECONDS (30 by default). Any crash,
# hang or leak fails. The last line says how many targets ran and failed
# ("fuzz: N run, M failed"), for scripts/test.sh's totals.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
jobs=$(nproc)
if ! ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  echo "fuzz: 0 run, 0 failed"
  exit 0
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZEL_FUZZ=ON -DZEL_SANITIZE=address,undefined \
  -DZEL_TESTS=OFF -DZEL_BENCH=OFF -DZEL_WERROR=ON >/dev/null || exit 1
targets=()
for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build build-fuzz -j"$jobs" --target "${targets[@]}" >/dev/null || exit 1
logs=build-fuzz/logs
rm -rf "$logs"
mkdir -p "$logs"
pids=()
for name in "${targets[@]}"; do
  corpus=fuzz/corpus/$name
  work=build-fuzz/corpus/$name
  mkdir -p "$work"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  ./build-fuzz/bin/"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" >"$logs/$name.log" 2>&1 &
  pids+=($!)
done
echo "fuzzing ${#targets[@]} targets at once for ${seconds}s"
failed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$name: no crash, hang or leak ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$logs/$name.log" | grep -o '[0-9]*$') runs)"
  else
    failed=$((failed + 1))
    echo "$name: FAILED"
    tail -n 40 "$logs/$name.log"
  fi
done
echo "fuzz: ${#targets[@]} run, $failed failed"
[ "$failed" -eq 0 ]
