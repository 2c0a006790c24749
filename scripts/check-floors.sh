#!/usr/bin/env bash
# Builds each floor of the library with only the floors below it, from the
# bottom up: the shared library of every partial build must link with
# -Wl,--no-undefined, so a call that reaches up fails here. Before that, every
# #include "<folder>/..." of a floor's sources must name a floor at or below
# it (or the public interface, zel/). A floor without a folder is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
floors=(sys frame util xml trace stream props map adapter propdoc)
jobs=${JOBS:-$(nproc)}
dir=${FLOOR_BUILD_DIR:-build-floors}

status=0
allowed="zel"
for floor in "${floors[@]}"; do
  [ -d "src/$floor" ] || continue
  allowed="$allowed|$floor"
  while IFS= read -r hit; do
    echo "floor $floor reaches up: $hit" >&2
    status=1
  done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"/]+/' "src/$floor"/*.h "src/$floor"/*.cpp 2>/dev/null |
           grep -vE "#[[:space:]]*include[[:space:]]+\"($allowed)/" || true)
done
[ "$status" -eq 0 ] || exit "$status"

built=()
for floor in "${floors[@]}"; do
  [ -d "src/$floor" ] || continue
  built+=("$floor")
  list=$(IFS=';'; echo "${built[*]}")
  echo "floor $floor: building $list"
  cmake -S . -B "$dir" -DZEL_SUBSYSTEMS="$list" -DZEL_TESTS=OFF -DZEL_BENCH=OFF -DZEL_WERROR=ON \
        -DZEL_SANITIZE= >/dev/null
  cmake --build "$dir" -j"$jobs" --target zel
done
echo "every floor links with only the floors below it"
