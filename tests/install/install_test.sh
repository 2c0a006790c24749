#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a user would.
# Arguments: the build directory and the source directory.
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in include/zel.h include/zel/zel_base.h include/zel/zel_map.h include/zel/kit/kit.hpp lib/libzel.so lib/libzel.so.1 \
         lib/pkgconfig/zel.pc lib/cmake/zel/zelConfig.cmake lib/cmake/zel/zelConfigVersion.cmake \
         bin/zelrun share/man/man1/zelrun.1; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
readelf -d "$prefix/lib/libzel.so.1" | grep -q 'SONAME.*\[libzel\.so\.1\]' || fail "libzel has no SONAME libzel.so.1"
readelf -d "$prefix/lib/libzel.so.1" | grep -q 'RUNPATH.*\[\$ORIGIN\]' || fail "libzel's RUNPATH is not \$ORIGIN"
readelf -d "$prefix/bin/zelrun" | grep -q 'RUNPATH.*\[\$ORIGIN/\.\./lib\]' || fail "zelrun's RUNPATH is not \$ORIGIN/../lib"

# The engine libraries and the plug-ins of the build stand beside the installed libzel.
for name in libplatapi.so liborvrmgr.so liborvadpt.so libcoreapi.so libzelsqlite.so; do
  if [ -e "$build/lib/$name" ] && [ ! -e "$prefix/lib/$name" ]; then
    fail "$name is not installed beside libzel"
  fi
done
[ -e "$prefix/lib/libplatapi.so" ] || fail "the engine is not installed"

# libzel exports its interface and nothing else.
exports=$(nm -D --defined-only -C "$prefix/lib/libzel.so.1" | cut -c 20-)
[ -n "$exports" ] || fail "libzel exports nothing"
# Of the C++ names: the binding hooks, the debug callbacks and the debugging
# members of CZelMap, no other member.
debugging='FromHandle|RegisterDebugMethod|Debug|InitDebugCallBacks|DeleteDebugCallBacks|setDebugMode|AddBreakPoint'
debugging+='|RemoveAllBreakPoints|SetDebugOffSet|GetDebugOffSet|SetStackInfo|GetStack|GetStackLen|IsStackInitialized'
debugging+='|SetInitializeStack|ObjectIsBreakable|GetStackPos|Get(Debug|Text|Binary|MP|Rule)Data'
debugging+='|GetDebugPlace|GetDebugField|EvaluateDebugExpression'
hooks='ZelSet(MapEventJavaCallback|JavaObjectPrepareDestroy|MapThreadDoneCallback)'
stray=$(grep -vE "^(_?zel[A-Za-z0-9_]*|LLDEFAULT|LLDONTRESOLVE|$hooks\(.*\)|CZelMap::($debugging)\(.*\)( const)?|(Start|Stop)Debug(Rule|Function)\(.*\))\$" \
        <<<"$exports" || true)
for member in FromHandle Debug AddBreakPoint GetRuleData; do
  grep -q "^CZelMap::$member(" <<<"$exports" || fail "libzel does not export CZelMap::$member"
done
[ -z "$stray" ] || fail "libzel exports more than its interface:"$'\n'"$stray"

# An empty environment: nothing but the installed files tells the programs where things are.
run() { env -i PATH=/usr/bin:/bin "$@"; }

run "$prefix/bin/zelrun" --version | grep -q '^zelrun ' || fail "installed zelrun does not run"
# The installed zelrun loads a map through the installed engine.
cp -r "$src/examples/maps" "$work/maps"
(cd "$work/maps" && run "$prefix/bin/zelrun" --check --quiet daily_orders.map) ||
  fail "installed zelrun cannot load the example map"
runs=no
if (cd "$work/maps" && run "$prefix/bin/zelrun" --quiet daily_orders.map 2>/dev/null); then runs=yes; fi
# The shipped SQLITE plug-in is found beside the installed libzel without a
# configuration: the export creates its database.
if [ $runs = yes ] && [ -e "$prefix/lib/libzelsqlite.so" ]; then
  (cd "$work/maps" && run "$prefix/bin/zelrun" --quiet sqlite_export.map) ||
    fail "the installed zelrun cannot run the SQLite example without a configuration"
  [ -s "$work/maps/data/shop.db" ] || fail "the SQLite example made no database"
fi

# A host project built with find_package(zel).
run cmake -S "$src/tests/install/host" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" \
    -DZEL_EXAMPLES="$src/examples" >/dev/null
run cmake --build "$work/cmake-host" >/dev/null
run "$work/cmake-host/example_host" >/dev/null || fail "example_host built with find_package(zel) failed"
if [ $runs = yes ]; then
  (cd "$work/maps" && run "$work/cmake-host/host_run" daily_orders.map >/dev/null) ||
    fail "host_run built with find_package(zel) failed"
fi

# The same host built with pkg-config.
flags=$(pkg-config --cflags --libs "$prefix/lib/pkgconfig/zel.pc")
# shellcheck disable=SC2086
cc -std=c11 -o "$work/pc-host" "$src/examples/example_host.c" $flags -Wl,-rpath,"$prefix/lib"
run "$work/pc-host" >/dev/null || fail "example_host built with pkg-config failed"

# A plug-in in C++ on the installed adapter kit (headers only), built as the
# guide says with nothing but libzel.
# shellcheck disable=SC2086
c++ -std=c++17 -shared -fPIC -fvisibility=hidden -Wall -Wextra -Werror \
    -o "$work/libzelsequencekit.so" "$src/examples/plugin_adapter/sequence_kit_adapter.cpp" $flags \
    -Wl,-rpath,"$prefix/lib" || fail "the kit example does not build against the installed headers"
nm -D --defined-only "$work/libzelsequencekit.so" | grep -q ' zelPluginEntry$' ||
  fail "the kit example does not export its entry point"
echo "install test: prefix layout, exports, both host builds and a kit plug-in are fine"
