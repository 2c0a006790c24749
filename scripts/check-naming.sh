#!/usr/bin/env bash
# Reports the names in our own code (engine/, adapters/, tools/) that do not
# follow the naming scheme of .clang-tidy: types and functions PascalCase,
# variables lowerCamel, private members with a trailing underscore, constants
# kName, no identifier reserved to the implementation. It runs clang-tidy's
# readability-identifier-naming and bugprone-reserved-identifier checks over
# every source file of those folders (headers through the files that include
# them), counts each name once (by file, line and column), and prints the
# names and then the count by folder.
#
# Report-only: it exits 0 whatever it finds, so that the renames can come in
# a change of their own; --strict makes it exit 1 when a name does not follow
# the scheme. It exits 77 (a skip for CTest) when clang-tidy or the build's
# compile_commands.json is missing. --root checks another tree's engine/,
# adapters/ and tools/ (the check's own test); with BUILD_DIR "-" its files
# are compiled as plain C++17, without a build.
#   check-naming.sh BUILD_DIR [--root DIR] [--strict] [--quiet]
set -uo pipefail
build=${1:?usage: check-naming.sh BUILD_DIR [--root DIR] [--strict] [--quiet]}
shift
strict=0 quiet=0
config="$(cd "$(dirname "$0")/.." && pwd)/.clang-tidy"
root=$(dirname "$config")
while [ $# -gt 0 ]; do
  case $1 in
    --strict) strict=1 ;;
    --quiet) quiet=1 ;;
    --root) root=$(cd "${2:?--root takes a folder}" && pwd); shift ;;
    *) echo "check-naming.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
tidy=${CLANG_TIDY:-$(command -v clang-tidy-14 || command -v clang-tidy || true)}
if [ -z "$tidy" ]; then
  echo "skipped: clang-tidy is not installed (Debian package clang-tidy)"
  exit 77
fi
if [ "$build" != - ] && [ ! -f "$build/compile_commands.json" ]; then
  echo "skipped: no $build/compile_commands.json (configure with CMake first)"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The translation units of the three folders that the build compiles (all
# their .cpp files without a build).
if [ "$build" = - ]; then
  find "$root/engine" "$root/adapters" "$root/tools" -name '*.cpp' 2>/dev/null | sort > "$scratch/files"
  compile=(-- -std=c++17)
else
  python3 - "$build/compile_commands.json" "$root" > "$scratch/files" <<'PY'
import json, sys
root = sys.argv[2].rstrip('/') + '/'
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = entry['file']
    rel = path[len(root):] if path.startswith(root) else None
    if rel and rel.split('/')[0] in ('engine', 'adapters', 'tools') and path.endswith('.cpp') and path not in seen:
        seen.add(path)
        print(path)
PY
  compile=(-p "$build")
fi

# One clang-tidy a file, eight at a time; GCC's own options are unknown to
# clang and ignored.
tr '\n' '\0' < "$scratch/files" | xargs -0 -P 8 -I{} sh -c \
  'out="$1/$(basename "$2").$$.out"; shift 2; "$@" > "$out" 2>&1' \
  sh "$scratch" {} "$tidy" --quiet --config-file="$config" --extra-arg=-Wno-unknown-warning-option \
  --extra-arg=-Wno-unused-command-line-argument {} "${compile[@]}"

# Each finding once: "path:line:col: warning: ... [check]", inside the folders.
cat "$scratch"/*.out 2>/dev/null |
  grep -E '^/.*:[0-9]+:[0-9]+: warning: .*\[(readability-identifier-naming|bugprone-reserved-identifier)\]$' |
  sed "s|^$root/||" | grep -E '^(engine|adapters|tools)/' | sort -u > "$scratch/found"

# A name that breaks both checks is one name.
awk -F: '!seen[$1 ":" $2 ":" $3]++' "$scratch/found" > "$scratch/names"
count=$(wc -l < "$scratch/names")
# A file clang-tidy could not compile is named: names there went unchecked.
cat "$scratch"/*.out 2>/dev/null | grep -E '^/.*:[0-9]+:[0-9]+: error: ' | cut -d: -f1 | sed "s|^$root/||" |
  sort -u | sed 's/^/not checked (clang-tidy could not compile it): /'
if [ "$quiet" -eq 0 ] && [ "$count" -gt 0 ]; then
  cat "$scratch/found"
  echo
fi
echo "names that do not follow the naming scheme, by folder:"
awk -F/ '{ split($0, a, ":"); n = split(a[1], p, "/"); key = (n > 2 ? p[1] "/" p[2] : p[1]); c[key]++ }
         END { for (k in c) printf "  %-24s %d\n", k, c[k] }' "$scratch/names" | sort
echo "  total                    $count"
echo "findings by check:"
for kind in identifier-naming reserved-identifier; do
  printf '  %-24s %d\n' "$kind" "$(grep -c "$kind\]\$" "$scratch/found")"
done
if [ "$strict" -eq 1 ] && [ "$count" -gt 0 ]; then
  exit 1
fi
exit 0
