#!/usr/bin/env bash
# Installs the Debian packages the build needs, when run as root and any is
# missing. As another user it only says what is missing.
set -euo pipefail
packages=(g++ clang cmake make libxerces-c-dev libgtest-dev libgmock-dev libbenchmark-dev
          g++-multilib libclang-rt-14-dev libexpat1-dev libpugixml-dev
          libsqlite3-dev sqlite3 libcli11-dev mawk gawk miller gcovr llvm pkg-config
          libpq-dev postgresql)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages (install them as root): ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
