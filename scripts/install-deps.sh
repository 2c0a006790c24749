#!/usr/bin/env bash
# Installs the Debian packages the build needs, when run as root and any is
# missing. As another user it only says what is missing.
#
#   install-deps.sh          everything: the library, its tests, benchmarks,
#                            fuzz targets, coverage and the servers the tests
#                            start
#   install-deps.sh --run    only what building the library, its engine, the
#                            shipped adapters and zelrun needs (the main job;
#                            the AMQP adapter, built only when librabbitmq-dev
#                            is there, comes with the test packages)
#
# apt's own output goes to a log that is shown only when it fails.
set -euo pipefail
run_packages=(g++ cmake make pkg-config libxerces-c-dev libsqlite3-dev libcli11-dev nlohmann-json3-dev
              libpq-dev zlib1g-dev libzstd-dev libicu-dev libsimdjson-dev)
test_packages=(clang clang-tidy libgtest-dev libgmock-dev libbenchmark-dev g++-multilib libclang-rt-14-dev
               libexpat1-dev libpugixml-dev sqlite3 mawk gawk miller gcovr llvm python3 bc time jq
               postgresql librabbitmq-dev rabbitmq-server gzip zstd slurm-wlm munge)
# The grammar tests run a test runner from npm; a Node.js that came with the
# machine will do.
command -v npm >/dev/null 2>&1 || test_packages+=(nodejs npm)
packages=("${run_packages[@]}")
[ "${1:-}" = "--run" ] || packages+=("${test_packages[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages (install them as root): ${missing[*]}" >&2
  exit 1
fi
echo "installing ${#missing[@]} Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
if ! { apt-get update -qq && apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "installing the packages failed" >&2
  exit 1
fi
rm -f "$log"
