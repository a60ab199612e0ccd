#!/usr/bin/env bash
# Installs what is missing, builds Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test under a virtual display with
# Mesa's software Vulkan device (lavapipe) selected. Prints the time of each
# stage at the end; docs/ARCHITECTURE.md holds each stage's budget.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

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

build="${TALVEX_TEST_BUILD_DIR:-build/debug}"
jobs="$(nproc)"
begin_stage "configure"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALVEX_SANITIZE=ON -DTALVEX_BUILD_TESTS=ON >/dev/null
end_stage
begin_stage "build"
cmake --build "$build" -j "$jobs"
end_stage

# Vulkan on lavapipe only, whatever else is installed.
lvp="$(ls /usr/share/vulkan/icd.d/lvp_icd.*.json 2>/dev/null | head -n 1 || true)"
if [ -n "$lvp" ]; then
  export VK_ICD_FILENAMES="$lvp"
  export VK_DRIVER_FILES="$lvp"
fi
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

xvfb_pid=""
cleanup() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.1
      done
      break
    fi
  done
fi

# ctest ends with a time summary per label (cpu, gpu, xvfb …) of the tests
# that carry labels.
status=0
begin_stage "tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" || status=$?
end_stage

print_stage_times
exit $status
