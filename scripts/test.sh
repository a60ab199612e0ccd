#!/usr/bin/env bash
# Installs what is missing, builds Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test under a virtual display with
# Mesa 25's software Vulkan device (lavapipe, scripts/test-vulkan-driver.sh)
# selected; then builds the whole Windows program with mingw-w64 and runs its
# tests under Wine (scripts/test-windows.sh).
# Stops at the first stage that fails; prints each stage's wall and CPU time at
# the end either way. docs/measurements.md holds each
# stage's budget.
#
#   scripts/test.sh [ctest arguments...]
#   scripts/test.sh --non-unity
#       Only builds the same Debug tree with the unity build off (every
#       source its own translation unit, build/non-unity), which shows a file
#       that compiles only beside the others of its batch. CI does not run it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
export TALVEX_WARNINGS_AS_ERRORS=1 # every tree built below fails on a warning of our own code (CMakeLists.txt)

non_unity=0
if [ "${1:-}" = "--non-unity" ]; then
  non_unity=1
  shift
fi

# ---- Stages ------------------------------------------------------------------
# Each stage runs in turn; the first one that fails ends the run with its
# status. The stage times (wall seconds, and CPU seconds: user + system of
# every process the stage ran) are printed at the end, on success and on
# failure.
stage_names=()
stage_wall=()
stage_cpu=()
# cpu_now: CPU seconds of all waited-for children so far, from the shell's
# own `times` (its second line: the children's user and system time, as
# 1m2.345s). It must run in this shell, not in a subshell (as $(...) would
# make), which starts from zero.
times_file="$(mktemp)"
trap 'rm -f "$times_file"' EXIT
children_cpu() {
  times >"$times_file"
  cpu_now=$(awk 'function sec(t,  m) { m = t; sub(/m.*/, "", m); sub(/^[0-9]+m/, "", t); sub(/s$/, "", t); return m * 60 + t }
    NR == 2 { printf "%.0f\n", sec($1) + sec($2) }' "$times_file")
}
print_stage_times() {
  echo "---- stage times (wall s, CPU s) ----"
  local wall=0 cpu=0
  for i in "${!stage_names[@]}"; do
    printf '%-24s %6d %7d\n' "${stage_names[$i]}" "${stage_wall[$i]}" "${stage_cpu[$i]}"
    wall=$(( wall + stage_wall[i] ))
    cpu=$(( cpu + stage_cpu[i] ))
  done
  printf '%-24s %6d %7d\n' "total" "$wall" "$cpu"
}
# ccache_counts: the compiler cache's hits and misses so far ("<hits>
# <misses>"; nothing without ccache).
ccache_counts() {
  command -v ccache >/dev/null || return 0
  ccache --print-stats 2>/dev/null | awk '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
    $1 == "cache_miss" { misses += $2 }
    END { print hits + 0, misses + 0 }'
}
# run_stage <name> <command...>
# A stage whose name ends in "build" also prints the compiler cache's hits
# and misses in it.
run_stage() {
  local name="$1"
  shift
  local start cpu_start status=0 cache_before="" cache_after hits misses
  [[ "$name" == *build ]] && cache_before="$(ccache_counts)"
  start=$(date +%s)
  children_cpu
  cpu_start=$cpu_now
  "$@" || status=$?
  if [ -n "$cache_before" ]; then
    cache_after="$(ccache_counts)"
    read -r hits misses <<<"$cache_before"
    read -r -a cache_after <<<"$cache_after"
    echo "ccache: $name: $((cache_after[0] - hits)) hits, $((cache_after[1] - misses)) misses"
  fi
  stage_names+=("$name")
  stage_wall+=($(( $(date +%s) - start )))
  children_cpu
  stage_cpu+=($(( cpu_now - cpu_start )))
  if [ "$status" -ne 0 ]; then
    echo "test.sh: stage \"$name\" failed (status $status)" >&2
    print_stage_times
    exit "$status"
  fi
}

run_stage "set-up" ./scripts/setup-deps.sh
# The tests' Vulkan driver (Mesa 25's lavapipe, kept in the user's cache
# folder; scripts/virtual-display.sh selects it). The program keeps the
# system's.
run_stage "test Vulkan driver" ./scripts/test-vulkan-driver.sh

# The C++ lines added since scripts/format-base follow .clang-format.
run_stage "format" ./scripts/format-check.sh

build="${TALVEX_TEST_BUILD_DIR:-build/debug}"
unity=ON
if [ "$non_unity" -eq 1 ]; then
  build="${TALVEX_NON_UNITY_BUILD_DIR:-build/non-unity}"
  unity=OFF
fi
jobs="${TALVEX_JOBS:-$(nproc)}"
# Line tables only (-g1): enough for the sanitizers' stack traces with file
# and line, at a fraction of the compile time and object size of full debug
# information.
# The sanitizer build compiles with clang 16 (Debian 12's clang-16): its
# instrumented -O0 build takes about 40 % less CPU than GCC's. GCC 12's
# std::source_location needs clang 15 or later (Debian's default clang, 14,
# lacks its built-in). GCC stays the compiler of the Windows build
# (mingw-w64) and of the normal builds.
# The benchmarks are built here too (not run): they compile against the
# libraries this tree builds anyway, so a benchmark that no longer compiles
# fails the build stage (some 230 CPU s without the compiler cache, 25 with
# it).
configure() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DTALVEX_SANITIZE=ON -DTALVEX_BUILD_TESTS=ON -DTALVEX_BUILD_BENCH=ON -DTALVEX_UNITY_BUILD="$unity" >/dev/null
}
run_stage "configure" configure
run_stage "build" cmake --build "$build" -j "$jobs"
if [ "$non_unity" -eq 1 ]; then
  print_stage_times
  exit 0
fi

export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# A virtual display unless one is set, and Vulkan on the tests' lavapipe only.
. ./scripts/virtual-display.sh
trap 'test_environment_cleanup; rm -f "$times_file"' EXIT
test_environment_setup

# ctest ends with a time summary per label (cpu, gpu, xvfb …) of the tests
# that carry labels.
#
# Every test runs once: a test that fails fails the stage. There is no second
# run; a test whose verdict depends on the machine's load is a fault to find
# (scripts/repeat-tests.sh runs programs again and again beside a load).
#
# The test programs' allocator keeps the memory they free instead of handing
# it back to the system every few seconds: each hand-back is a scan and a
# madvise per free range, and every madvise stops all of the program's
# threads (lavapipe's among them) to flush their TLBs. The renderer's
# picture programs, which free much of what LLVM allocated for each pipeline,
# spent about half their CPU there. What the sanitizers check is unchanged.
test_asan_options="$ASAN_OPTIONS:allocator_release_to_os_interval_ms=-1"
# A program that hangs is stopped after half an hour and counts as failed
# (the largest takes a few minutes on two cores), so the stage ends.
test_timeout=1800
# The soak (label soak: the attract mode for ten minutes of game time, an
# hour or more under the sanitizers) runs only with TALVEX_SOAK=1.
left_out=()
[ "${TALVEX_SOAK:-0}" = 1 ] || left_out+=(soak)
gated=()
[ "${#left_out[@]}" -gt 0 ] && gated=(-LE "^($(IFS='|'; echo "${left_out[*]}"))\$")
run_tests() {
  ASAN_OPTIONS="$test_asan_options" ctest --test-dir "$build" --output-on-failure --timeout "$test_timeout" -j "$jobs" "${gated[@]}" "$@"
}
run_stage "tests" run_tests "$@"

# The fuzz targets (a clang build of their own, build/fuzz): every committed
# corpus input once, then a short bounded run of each target, targets in
# parallel (scripts/fuzz.sh --ci). A crash, hang, leak or broken invariant
# fails the suite; the inputs are kept in fuzz/findings/.
run_stage "fuzz build" ./scripts/fuzz.sh --build-only
run_stage "fuzz corpora and runs" env TALVEX_FUZZ_JOBS="${TALVEX_FUZZ_JOBS:-$jobs}" ./scripts/fuzz.sh --ci

# The whole Windows tree (korvalis64.exe, the stage program, every test
# program) over the prefix of cross-built libraries in the user's cache
# folder, built there first when missing, and the whole suite under Wine on a
# display of its own (scripts/test-windows.sh).
run_stage "windows build" ./scripts/test-windows.sh --no-setup build
run_stage "windows tests" ./scripts/test-windows.sh --no-setup tests "$@"

print_stage_times
