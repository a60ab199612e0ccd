#!/usr/bin/env bash
# Installs what is missing, builds Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test under a virtual display with
# Mesa's software Vulkan device (lavapipe) selected; then builds the Windows
# side with mingw-w64 and runs its tests under Wine (scripts/test-windows.sh).
# Prints the time of each stage at the end; docs/ARCHITECTURE.md holds each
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

non_unity=0
if [ "${1:-}" = "--non-unity" ]; then
  non_unity=1
  shift
fi

# ---- Stage timing ------------------------------------------------------------
stage_names=()
stage_seconds=()
stage_name=""
stage_start=0
begin_stage() { stage_name="$1"; stage_start=$(date +%s); }
end_stage() {
  stage_names+=("$stage_name")
  stage_seconds+=($(( $(date +%s) - stage_start )))
}
print_stage_times() {
  echo "---- stage times ----"
  local total=0
  for i in "${!stage_names[@]}"; do
    printf '%-28s %5d s\n' "${stage_names[$i]}" "${stage_seconds[$i]}"
    total=$(( total + stage_seconds[i] ))
  done
  printf '%-28s %5d s\n' "total" "$total"
}

begin_stage "set-up"
./scripts/setup-deps.sh
end_stage

# The C++ lines added since scripts/format-base follow .clang-format.
status=0
begin_stage "format"
./scripts/format-check.sh || status=1
end_stage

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
begin_stage "configure"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DTALVEX_SANITIZE=ON -DTALVEX_BUILD_TESTS=ON -DTALVEX_UNITY_BUILD="$unity" >/dev/null
end_stage
begin_stage "build"
cmake --build "$build" -j "$jobs"
end_stage
if [ "$non_unity" -eq 1 ]; then
  print_stage_times
  exit "$status"
fi

export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# A virtual display unless one is set, and Vulkan on lavapipe only.
. ./scripts/virtual-display.sh
trap test_environment_cleanup EXIT
test_environment_setup

# ctest ends with a time summary per label (cpu, gpu, xvfb …) of the tests
# that carry labels.
begin_stage "tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" || status=$?
end_stage

# The fuzz targets (a clang build of their own, build/fuzz): every committed
# corpus input once, then a short bounded run of each target, targets in
# parallel (scripts/fuzz.sh --ci). A crash, hang, leak or broken invariant
# fails the suite; the inputs are kept in fuzz/findings/.
begin_stage "fuzz build"
fuzz_built=1
./scripts/fuzz.sh --build-only || { status=1; fuzz_built=0; }
end_stage
if [ "$fuzz_built" -eq 1 ]; then
  begin_stage "fuzz corpora and runs"
  TALVEX_FUZZ_JOBS="${TALVEX_FUZZ_JOBS:-$jobs}" ./scripts/fuzz.sh --ci || status=1
  end_stage
fi

# The Windows build of the libraries that build for Windows here, and their
# tests under Wine on the same display (scripts/test-windows.sh).
begin_stage "windows build"
windows_built=1
./scripts/test-windows.sh --no-setup build || { status=$?; windows_built=0; }
end_stage
if [ "$windows_built" -eq 1 ]; then
  begin_stage "windows tests"
  ./scripts/test-windows.sh --no-setup tests "$@" || status=$?
  end_stage
fi

print_stage_times
exit $status
