#!/usr/bin/env bash
# The incremental build after one routine is added to one folder's list.
# Brings the build tree up to date, then adds a named routine that no folder
# list builds yet to a folder's list (MIPS size 4) with a trivial body at the
# end of one of that folder's sources, times the build (compiler cache off, so
# that repeated runs measure the compiles), counts the objects compiled and
# the programs linked, puts the two files back and brings the tree up to date
# again.
#
#   scripts/bench-rebuild.sh [folder [routine [source]]]
#
# folder: base, objects, rendering, flow (default) or audio; routine: the first
# one of translated/game/routines/addresses.inc that no list builds; source: the
# folder's first source file. The build tree is $TALVEX_BENCH_BUILD_DIR
# (default build/debug), configured as scripts/test.sh does (Debug,
# AddressSanitizer and UndefinedBehaviorSanitizer) when it is not yet;
# TALVEX_JOBS build jobs (default 2). The machine's load is printed beside the
# time: on a shared machine the time means little without it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

folder="${1:-flow}"
lists=translated/game_layout/include/translated/game/routines
list="$lists/$folder.inc"
if [ ! -f "$list" ] || [ "$folder" = all ]; then
  echo "bench-rebuild: no folder list $list" >&2
  exit 2
fi
routine="${2:-}"
if [ -z "$routine" ]; then
  built="$(sed -n 's/^TALVEX_GAME_ROUTINE(\([A-Za-z_0-9]*\),.*/\1/p' "$lists"/*.inc)"
  routine="$(sed -n 's/^TALVEX_ROUTINE_ADDRESS([^,]*, *\([A-Za-z_0-9]*\)).*/\1/p' "$lists/addresses.inc" |
    grep -vxF "$built" | head -n 1)"
fi
if grep -q "^TALVEX_GAME_ROUTINE($routine," "$lists"/*.inc; then
  echo "bench-rebuild: $routine is built already" >&2
  exit 2
fi
source_file="${3:-$(find "translated/src/$folder" -name '*.cpp' | sort | head -n 1)}"
build="${TALVEX_BENCH_BUILD_DIR:-build/debug}"
jobs="${TALVEX_JOBS:-2}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALVEX_SANITIZE=ON -DTALVEX_BUILD_TESTS=ON >/dev/null
fi
echo "bringing $build up to date first"
cmake --build "$build" -j "$jobs" >/dev/null

saved="$(mktemp -d)"
cp -p "$list" "$saved/list"
cp -p "$source_file" "$saved/source"
restore() {
  cp "$saved/list" "$list"
  cp "$saved/source" "$source_file"
}
trap restore EXIT

echo "TALVEX_GAME_ROUTINE($routine, 0x4)" >>"$list"
printf '\nTALVEX_ROUTINE(%s) {\n    (void)rdram;\n    (void)ctx;\n}\n' "$routine" >>"$source_file"

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
start="$(date +%s.%N)"
status=0
CCACHE_DISABLE=1 cmake --build "$build" -j "$jobs" >"$saved/build.log" 2>&1 || status=$?
end="$(date +%s.%N)"
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

compiled="$(grep -c 'Building CXX object' "$saved/build.log" || true)"
linked="$(grep -c 'Linking CXX' "$saved/build.log" || true)"
echo "---- objects compiled ----"
grep 'Building CXX object' "$saved/build.log" | sed 's/.*Building CXX object /  /' || true
echo "---- adding $routine to $list (body in $source_file) ----"
printf 'objects compiled  %s\n' "$compiled"
printf 'programs linked   %s\n' "$linked"
printf 'wall time         %s s (%s jobs, compiler cache off)\n' "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')" "$jobs"
printf 'load average      %s before, %s after (%s cores)\n' "$load_before" "$load_after" "$(nproc)"
if [ "$status" -ne 0 ]; then
  echo "the build failed:" >&2
  tail -n 40 "$saved/build.log" >&2
fi

restore
trap - EXIT
rm -rf "$saved"
echo "putting the files back and bringing $build up to date again"
cmake --build "$build" -j "$jobs" >/dev/null
exit "$status"
