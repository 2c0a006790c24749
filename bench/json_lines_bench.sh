#!/usr/bin/env bash
# JSON Lines into CSV: zelrun running a map (format jsonl in, csv out: four
# fields, one of them nested, one an exact decimal) beside `jq -rc` making the
# same CSV and DuckDB's read_json on one thread (from npm's @duckdb/node-api,
# run with node) in the same run, on the same records. Prints each one's best
# time of ZEL_JSON_BENCH_REPEAT runs (3, or 1 at full size) and the ratios
# (how many times zelrun's speed).
#
#   bench/json_lines_bench.sh            200 000 records (about 30 MB)
#   ZEL_JSON_BENCH_FULL=1 bench/...      5 000 000 records (about 750 MB)
#
# ZEL_BUILD names the build folder (build). The data go to $TMPDIR (or /tmp).
# The DuckDB column is left out, with the reason, when npm cannot install it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZEL_BUILD:-build}
zelrun=$build/bin/zelrun
[ -x "$zelrun" ] || { echo "json_lines_bench: build zelrun first ($zelrun is missing)" >&2; exit 1; }
records=200000
[ "${ZEL_JSON_BENCH_FULL:-0}" != 0 ] && records=5000000
repeat=${ZEL_JSON_BENCH_REPEAT:-$([ "$records" -gt 200000 ] && echo 1 || echo 3)}
work=$(mktemp -d "${TMPDIR:-/tmp}/zel-json-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

awk -v n="$records" 'BEGIN {
  split("shipped open cancelled", st, " ")
  for (i = 1; i <= n; i++)
    printf "{\"id\":%d,\"customer\":{\"name\":\"customer %d\",\"city\":\"City %d\"},\"total\":%d.%02d,\"status\":\"%s\",\"items\":[{\"sku\":\"s%d\",\"qty\":%d}]}\n",
      i, i % 100000, i % 977, i % 5000, i % 100, st[i % 3 + 1], i % 1000, i % 7 + 1
}' >"$work/orders.jsonl"
bytes=$(stat -c %s "$work/orders.jsonl")

cat >"$work/bench.map" <<EOF
map json_lines_bench
input Orders
  adapter FILE "path=$work/orders.jsonl"
  format jsonl
  field id     integer
  field name   column "customer.name"
  field total  decimal(12,2)
  field status
output Out
  adapter FILE "path=$work/zel.csv"
  format csv header
  from Orders
EOF

# best SECONDS of `repeat` runs of a command
best() {
  local best="" t0 t1 t
  for _ in $(seq "$repeat"); do
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

run_jq() { jq -rc '[.id, .customer.name, .total, .status] | @csv' "$work/orders.jsonl" >"$work/jq.csv"; }

duck_reason=""
duck_dir=${TMPDIR:-/tmp}/zel-bench-duckdb
if ! command -v node >/dev/null 2>&1; then
  duck_reason="node is not installed"
elif [ ! -d "$duck_dir/node_modules/@duckdb/node-api" ]; then
  mkdir -p "$duck_dir"
  if ! (cd "$duck_dir" && npm install --no-audit --no-fund --silent @duckdb/node-api >"$duck_dir/npm.log" 2>&1); then
    duck_reason="npm could not install @duckdb/node-api ($(tail -n 1 "$duck_dir/npm.log"))"
  fi
fi
cat >"$duck_dir/run.mjs" 2>/dev/null <<'EOF' || true
import { DuckDBInstance } from '@duckdb/node-api';
const [input, output] = process.argv.slice(2);
const db = await DuckDBInstance.create(':memory:', { threads: '1' });
const c = await db.connect();
await c.run(`COPY (SELECT id, customer.name AS name, total, status FROM read_json('${input}',
  format = 'newline_delimited', columns = {id: 'BIGINT', customer: 'STRUCT(name VARCHAR, city VARCHAR)',
  total: 'DECIMAL(12,2)', status: 'VARCHAR', items: 'JSON'})) TO '${output}' (HEADER, DELIMITER ',')`);
EOF
run_duck() { node "$duck_dir/run.mjs" "$work/orders.jsonl" "$work/duck.csv"; }

zel=$(best "$zelrun" "$work/bench.map")
lines=$(wc -l <"$work/zel.csv")
[ "$lines" -eq $((records + 1)) ] || { echo "json_lines_bench: zelrun wrote $lines lines, not $((records + 1))" >&2; exit 1; }
mbs() { echo "scale=1; $bytes / 1048576 / $1" | bc -l; }
echo "JSON Lines into CSV: $records records, $((bytes / 1048576)) MiB, best of $repeat"
printf '  %-28s %8.3fs %8s MiB/s\n' "zelrun" "$zel" "$(mbs "$zel")"
if command -v jq >/dev/null 2>&1; then
  jqt=$(best run_jq)
  printf '  %-28s %8.3fs %8s MiB/s   zelrun is %sx jq\n' "jq -rc" "$jqt" "$(mbs "$jqt")" \
    "$(echo "scale=2; $jqt / $zel" | bc -l)"
else
  echo "  jq -rc: left out: jq is not installed"
fi
if [ -z "$duck_reason" ]; then
  dt=$(best run_duck)
  printf '  %-28s %8.3fs %8s MiB/s   zelrun is %sx DuckDB\n' "DuckDB read_json, 1 thread" "$dt" "$(mbs "$dt")" \
    "$(echo "scale=2; $dt / $zel" | bc -l)"
else
  echo "  DuckDB read_json: left out: $duck_reason"
fi
