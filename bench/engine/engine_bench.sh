#!/usr/bin/env bash
# The engine benchmark: zelrun beside cp, mawk, Miller and DuckDB on the same
# generated files in one run, every output checked against reference.py.
#
#   bench/engine/engine_bench.sh [BUILD_DIR]
#
# ZEL_BENCH_ROWS   orders to generate (default 200000; ZEL_BENCH_FULL=1: 10000000)
# ZEL_BENCH_CUSTOMERS  customers (default 100000)
# ZEL_BENCH_DIR    where the data and outputs go (default BUILD_DIR/bench-engine)
#
# DuckDB runs from npm's @duckdb/node-api, installed into BUILD_DIR/bench-node
# on the first run; when npm cannot install it its columns say so. Prints one
# row per job and tool: seconds, MB/s of input, peak resident memory, and the
# ratio of zelrun's throughput to the tool's.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
zelrun="$build/bin/zelrun"
[ -x "$zelrun" ] || { echo "no zelrun in $build/bin: build first" >&2; exit 2; }
rows=${ZEL_BENCH_ROWS:-200000}
[ "${ZEL_BENCH_FULL:-0}" = 1 ] && rows=${ZEL_BENCH_ROWS:-10000000}
customers=${ZEL_BENCH_CUSTOMERS:-100000}
dir=${ZEL_BENCH_DIR:-$build/bench-engine}
cores=$(nproc)
mkdir -p "$dir"

stamp="$dir/.made-$rows-$customers"
if [ ! -f "$stamp" ]; then
    rm -f "$dir"/.made-*
    python3 "$here/gen_data.py" "$dir" "$rows" "$customers"
    touch "$stamp"
fi
size=$(stat -c %s "$dir/orders.csv")

# DuckDB from npm, once per build tree.
node_dir="$build/bench-node"
duck_why=""
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    duck_why="node or npm is not installed"
elif [ ! -d "$node_dir/node_modules/@duckdb/node-api" ]; then
    mkdir -p "$node_dir"
    (cd "$node_dir" && npm install --no-audit --no-fund @duckdb/node-api >npm.log 2>&1) ||
        duck_why="npm could not install @duckdb/node-api (see $node_dir/npm.log)"
fi
[ -z "$duck_why" ] && cp "$here/duckdb_job.mjs" "$node_dir/"

# The maps.
fields='  field id integer
  field customer integer
  field amount integer
  field status text
  field region text
  field note text'
cat >"$dir/pass.map" <<MAP
map pass
input In
  adapter FILE "path=$dir/orders.csv"
  format lines
output Out
  adapter FILE "path=$dir/out.pass.zelrun"
  format lines
  from In
MAP
cat >"$dir/filter.map" <<MAP
map filter
input Orders
  adapter FILE "path=$dir/orders.csv"
  format csv header
$fields
output Out
  adapter FILE "path=$dir/out.filter.zelrun"
  format csv header
  from Orders where amount > 50000
  field id = id
  field customer = customer
  field total = amount * 2
  field status = status
MAP
cat >"$dir/group.map" <<MAP
map group
input Orders
  adapter FILE "path=$dir/orders.csv"
  format csv header
$fields
output Out
  adapter FILE "path=$dir/out.group.zelrun"
  format csv header
  from Orders group by status, region
  field status = status
  field region = region
  field n = count()
  field total = sum(amount)
MAP
cat >"$dir/join.map" <<MAP
map join
input Orders
  adapter FILE "path=$dir/orders.csv"
  format csv header
$fields
input Customers
  adapter FILE "path=$dir/customers.csv"
  format csv header
  field customer_id integer
  field name text
  field city text
  key customer_id
output Out
  adapter FILE "path=$dir/out.join.zelrun"
  format csv header
  from Orders where (lookup(Customers, customer).name ?? "") != ""
  field id = id
  field name = lookup(Customers, customer).name
  field city = lookup(Customers, customer).city
MAP

# The peers' commands for a job, one a line as "name<TAB>command"; each
# writes OUT (replaced below by its own output file).
peers() {
    local o="$dir/orders.csv" c="$dir/customers.csv"
    case $1 in
        pass)
            printf 'cp\tcp %q OUT\n' "$o"
            printf 'mawk\tmawk %q %q > OUT\n' '{ print }' "$o" ;;
        filter)
            # The quoted note is the last column: the first four split at commas.
            printf 'mawk\tmawk -F, %q %q > OUT\n' 'NR == 1 { print "id,customer,total,status"; next } $3 > 50000 { print $1 "," $2 "," $3 * 2 "," $4 }' "$o"
            printf 'mlr\tmlr --icsv --ocsv filter %q then put %q then cut -o -f id,customer,total,status %q > OUT\n' '$amount > 50000' '$total = $amount * 2' "$o" ;;
        group)
            printf 'mawk\tmawk -F, %q %q > OUT\n' 'NR > 1 { k = $4 "," $5; n[k]++; s[k] += $3 } END { print "status,region,n,total"; for (k in n) printf "%s,%d,%.0f\n", k, n[k], s[k] }' "$o"
            printf 'mlr\tmlr --icsv --ocsv stats1 -a count,sum -f amount -g status,region %q > OUT\n' "$o" ;;
        join)
            printf 'mawk\tmawk -F, %q %q %q > OUT\n' 'NR == FNR { if (FNR > 1) { nm[$1] = $2; ct[$1] = $3 }; next } FNR == 1 { print "id,name,city"; next } ($2 in nm) { print $1 "," nm[$2] "," ct[$2] }' "$c" "$o"
            printf 'mlr\tmlr --icsv --ocsv join -f %q -l customer_id -r customer -j customer then cut -o -f id,name,city %q > OUT\n' "$c" "$o" ;;
    esac
    if [ -z "$duck_why" ] && [ "$1" != pass ]; then
        printf 'duckdb-1\tnode %q %s %q OUT 1\n' "$node_dir/duckdb_job.mjs" "$1" "$dir"
        printf 'duckdb-all\tnode %q %s %q OUT %s\n' "$node_dir/duckdb_job.mjs" "$1" "$dir" "$cores"
    fi
}

# Runs a command under /usr/bin/time: "seconds peak_KiB".
measure() {
    /usr/bin/time -o "$dir/time.txt" -f '%e %M' bash -c "$1" >/dev/null 2>"$dir/cmd.err" ||
        echo "failed: $1: $(head -3 "$dir/cmd.err")" >&2
    tail -1 "$dir/time.txt"
}

check() {  # job output -> ok / FAILED
    if [ "$1" = pass ]; then
        cmp -s "$dir/orders.csv" "$2" && echo ok || echo FAILED
    else
        python3 "$here/reference.py" "$1" "$dir" "$2" >"$dir/check.log" 2>&1 && echo ok || echo "FAILED ($(head -1 "$dir/check.log"))"
    fi
}

echo "engine benchmark: $rows orders ($((size / 1000000)) MB), $customers customers, $cores cores"
[ -n "$duck_why" ] && echo "duckdb: skipped, $duck_why"
printf '%-8s %-11s %8s %9s %9s %10s  %s\n' job tool seconds MB/s peak_MiB zelrun/x check
status=0
for job in pass filter group join; do
    read -r zs zk < <(measure "$zelrun -q $dir/$job.map")
    zc=$(check $job "$dir/out.$job.zelrun")
    [ "$zc" = ok ] || status=1
    printf '%-8s %-11s %8.2f %9.0f %9.1f %10s  %s\n' $job zelrun-1 "$zs" \
        "$(echo "$size / 1000000 / ($zs + 0.001)" | bc -l)" "$(echo "$zk / 1024" | bc -l)" "1.00" "$zc"
    while IFS=$'\t' read -r name cmd; do
        out="$dir/out.$job.$name"
        read -r s k < <(measure "${cmd//OUT/$out}")
        c=$(check $job "$out")
        printf '%-8s %-11s %8.2f %9.0f %9.1f %10.2f  %s\n' $job "$name" "$s" \
            "$(echo "$size / 1000000 / ($s + 0.001)" | bc -l)" "$(echo "$k / 1024" | bc -l)" \
            "$(echo "($s + 0.001) / ($zs + 0.001)" | bc -l)" "$c"
    done < <(peers $job)
done
echo "zelrun/x: zelrun's throughput over the tool's (above 1: zelrun is faster)."
echo "zelrun runs each map on one thread: there is no all-threads column for it yet."
exit $status
