#!/usr/bin/env bash
# The clang build, warnings as errors, instrumented for source-based
# coverage: builds everything, runs the whole suite (each test process adds
# its counts) and prints the line and branch coverage of every subsystem
# folder (src/<folder>, engine/<lib>, adapters/<name>, tools/zelrun) and in
# total, against the targets of src/ and engine/ (95% of lines, 85% of
# branches), with the files that leave the most lines uncovered.
#
#   COVERAGE_BUILD_DIR  the build folder (build-clang)
#   COVERAGE_DETAIL=1   also the functions that never ran and the uncovered
#                       line ranges, per folder
#   COVERAGE_HTML=1     also a browsable report in <build>/coverage/html
#   JOBS                parallel jobs (all cores)
#
# Fails when the build or a test fails (after printing the figures); the
# figures themselves fail nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dir=${COVERAGE_BUILD_DIR:-build-clang}
jobs=${JOBS:-$(nproc)}
flags="-fprofile-instr-generate -fcoverage-mapping"
link=-fprofile-instr-generate
# Instrumented programs that run while building (the test listings) count
# into a corner of the build folder, never into the working folder.
export LLVM_PROFILE_FILE="$PWD/$dir/build-profiles/%4m.profraw"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DZEL_WERROR=ON -DZEL_BENCH=OFF -DZEL_SANITIZE= \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$link" \
  -DCMAKE_SHARED_LINKER_FLAGS="$link" -DCMAKE_MODULE_LINKER_FLAGS="$link" >/dev/null
cmake --build "$dir" -j"$jobs"

out="$dir/coverage"
rm -rf "$out"
mkdir -p "$out/profiles"
# Each instrumented program and library merges its counts into one of four
# files of its own (%4m), whatever the number of test processes.
# A test that starts a program with an empty environment leaves that
# program's counts in default.profraw in its working folder: taken too (the
# last such program's of each folder).
find "$dir" -name default.profraw -delete
status=0
LLVM_PROFILE_FILE="$PWD/$out/profiles/%4m.profraw" \
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure || status=$?

mapfile -t strays < <(find "$dir" -name default.profraw)
llvm-profdata merge -sparse -o "$out/all.profdata" "$out"/profiles/*.profraw "${strays[@]}"
# Every program and library of the build that carries counters.
objects=()
while IFS= read -r f; do
  if llvm-objdump -h "$f" 2>/dev/null | grep -q __llvm_covmap; then objects+=("$f"); fi
done < <(find "$dir" -type f \( -perm -u+x -o -name '*.so*' \) ! -name '*.a' ! -path '*/CMakeFiles/*' | sort)
args=(-instr-profile="$out/all.profdata" "${objects[0]}")
for o in "${objects[@]:1}"; do args+=(-object "$o"); done
# (Inline functions that some program never uses are reported as
# "mismatched data"; their counts come from the programs that do.)
quiet() { grep -v 'functions have mismatched data' >&2 || true; }
detail=()
if [ "${COVERAGE_DETAIL:-0}" = 1 ]; then
  detail=(--detail)
  llvm-cov export "${args[@]}" > "$out/coverage.json" 2> >(quiet)
else
  llvm-cov export -summary-only "${args[@]}" > "$out/coverage.json" 2> >(quiet)
fi
if [ "${COVERAGE_HTML:-0}" = 1 ]; then
  llvm-cov show -format=html -output-dir="$out/html" -show-branches=count \
    -ignore-filename-regex='/(tests|fuzz|bench|examples)/' "${args[@]}" 2> >(quiet)
  echo "html report: $out/html/index.html"
fi
python3 scripts/coverage-report.py --root "$PWD" "${detail[@]}" "$out/coverage.json"
exit "$status"
