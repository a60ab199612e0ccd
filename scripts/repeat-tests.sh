#!/usr/bin/env bash
# Runs test programs of the sanitizer tree N times in a row while a CPU load
# of twice the core count runs beside them, and prints for every run each
# program's verdict and the hash of every picture its tests captured: a test
# whose verdict or pictures change from run to run depends on the machine's
# speed or load; its status is 1 then. For developers; CI does not run it.
#
#   scripts/repeat-tests.sh N [pattern]
#   scripts/repeat-tests.sh --windows N [pattern]
#
# pattern: an extended regular expression over the test programs' names
# (default: talvex_shell_tests|translated_tests). GTEST_FILTER in the
# environment narrows the tests each program runs, as it does for any
# gtest program; without it the soak (SoakTest, label soak: an hour or more
# under the sanitizers, which scripts/test.sh runs only with TALVEX_SOAK=1)
# is left out. REPEAT_LOAD sets the number of busy loops (default: twice
# `nproc`; 0 runs without load). REPEAT_JOBS runs that many of the N runs at
# once (default 1), each on a virtual display of its own, beside the same
# busy loops: the runs then load the machine further, and N long runs take
# less wall time. Each program run writes its test outputs to a folder of
# its own (TALVEX_TEST_OUTPUT_DIR). The tree is the one scripts/test.sh builds
# (TALVEX_TEST_BUILD_DIR, default build/debug); build it first.
#
# --windows: the window entries of the Windows tree under Wine instead
# (TALVEX_WINDOWS_BUILD_DIR, default build/windows, built by
# scripts/test-windows.sh build): each run is one run of
# `scripts/test-windows.sh tests` over the ctest entries labelled xvfb,
# whole or launcher (pattern, when given, a ctest regular expression over
# their names), with its display and Wine prefixes; the verdicts are
# ctest's per entry. One run at a time uses the tree's Wine prefix; with
# REPEAT_JOBS above 1 each run at once gets a Wine prefix of its own, made
# by test-windows.sh's set-up in the run's folder and removed when the run
# ends, and a 1920 x 1080 display of its own, and its ctest runs
# TALVEX_JOBS entries at once (default: the cores over REPEAT_JOBS, at least
# one).
#
# The pictures: every test that compares a picture with its golden through
# the game picture helper (src/main/tests/xvfb/game_picture.h) or the test
# support's matchesGolden (vantil/tests/support/image_support.h) writes it, as
# it was drawn and before any comparison, to $TALVEX_CAPTURE_DIR/<name>.png
# when that variable is set. This script sets it to a folder per run and
# program and prints the SHA-256 of each file there; the last table shows
# each picture's hash per run and whether the runs agree. When a run failed
# or a picture differs, the folder with every run's log and pictures is kept
# (its path is printed last).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

windows=0
if [ "${1:-}" = "--windows" ]; then
  windows=1
  shift
fi
if [ $# -lt 1 ] || ! [[ "$1" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/repeat-tests.sh [--windows] N [pattern]" >&2
  exit 2
fi
runs="$1"
load="${REPEAT_LOAD:-$(( 2 * $(nproc) ))}"
jobs="${REPEAT_JOBS:-1}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "repeat-tests: REPEAT_JOBS must be a positive number, not '$jobs'" >&2
  exit 2
fi
export GTEST_FILTER="${GTEST_FILTER:--SoakTest.*}"

if [ "$windows" -eq 1 ]; then
  build="${TALVEX_WINDOWS_BUILD_DIR:-build/windows}"
  if [ "$jobs" -gt 1 ]; then
    per_run=$(( $(nproc) / jobs ))
    export TALVEX_JOBS="${TALVEX_JOBS:-$(( per_run > 0 ? per_run : 1 ))}"
  fi
  windows_entries=(-L '^(xvfb|whole|launcher)$')
  [ -n "${2:-}" ] && windows_entries+=(-R "$2")
  mapfile -t programs < <(ctest --test-dir "$build" -N "${windows_entries[@]}" 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p' | sort)
else
  pattern="${2:-talvex_shell_tests|translated_tests}"
  build="${TALVEX_TEST_BUILD_DIR:-build/debug}"
  mapfile -t programs < <(find "$build" -type f -perm -u+x -name '*_tests' | grep -E "/($pattern)\$" | sort)
fi
if [ "${#programs[@]}" -eq 0 ]; then
  echo "repeat-tests: no test program in $build matches (build the tree first)" >&2
  exit 2
fi

work="$(mktemp -d)"
displays=()
# Set when a run failed or a picture differs: the folder is kept then.
keep=0
busy=()
cleanup() {
  local pid
  for pid in "${busy[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${busy[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  for pid in "${displays[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  if declare -F test_environment_cleanup >/dev/null; then
    test_environment_cleanup
  fi
  if [ "$keep" -eq 1 ]; then
    # (Not the Wine prefixes of interrupted runs.)
    rm -rf "$work"/*/wine-prefix
    echo "repeat-tests: the runs' logs and pictures are kept in $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
# An interrupted check keeps what its runs wrote so far, and stops the runs
# under way.
trap 'keep=1; kill "${waves[@]}" 2>/dev/null || true; exit 130' INT TERM
waves=()

# The test environment of scripts/test.sh (under Wine, test-windows.sh's).
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}:allocator_release_to_os_interval_ms=-1"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
. ./scripts/virtual-display.sh
test_environment_setup
displays+=("$xvfb_pid")

for (( k = 0; k < load; k++ )); do
  sh -c 'while :; do :; done' &
  busy+=("$!")
done
echo "repeat-tests: $runs runs of ${programs[*]##*/} beside $load busy loops on $(nproc) cores"

# One run of the Windows window entries: test-windows.sh's tests stage over
# them, its log in $work/<run>/windows.log, ctest's verdict of each entry
# in the summary. The programs under Wine write their pictures to the run's
# capture folder (Wine's drive Z: is the Unix root).
# Runs at once have a Wine prefix of their own in the run's folder (made by
# test-windows.sh, removed here: a prefix holds some 700 MB) and the display
# the caller started for the run.
one_windows_run() {
  local run="$1" captures="$work/$run/captures" log="$work/$run/windows.log" start status=0 entry verdict picture
  local own=()
  mkdir -p "$captures" "$work/$run/out"
  if [ "$jobs" -gt 1 ]; then
    own=(TALVEX_WINE_PREFIX="$work/$run/wine-prefix" TALVEX_WINDOWS_DISPLAY="$DISPLAY")
  fi
  start=$(date +%s)
  env "${own[@]}" TALVEX_CAPTURE_DIR="Z:$captures" TALVEX_TEST_OUTPUT_DIR="Z:$work/$run/out" TALVEX_WINDOWS_BUILD_DIR="$build" \
    ./scripts/test-windows.sh --no-setup tests "${windows_entries[@]}" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || touch "$work/failed"
  rm -rf "$work/$run/wine-prefix"
  {
    for entry in "${programs[@]}"; do
      verdict="$(sed -n "s/^ *[0-9]*\/[0-9]* *Test *#[0-9]*: $entry \.* *\([^ ].*\)$/\1/p" "$log" | tail -1)"
      case "$verdict" in
        Passed*) ;;
        *) touch "$work/failed" ;;
      esac
      echo "run $run  $entry  ${verdict:-not run}"
    done
    echo "run $run  scripts/test-windows.sh status $status, $(( $(date +%s) - start ))s"
    for picture in "$captures"/*.png; do
      [ -e "$picture" ] || continue
      echo "    $(sha256sum "$picture" | cut -c1-16)  ${picture##*/}"
    done
  } >"$work/$run/summary"
}

# One run of every program, in turn; its lines go to $work/<run>/summary.
one_run() {
  if [ "$windows" -eq 1 ]; then
    one_windows_run "$@"
    return
  fi
  local run="$1" program name captures log start status seconds passed failed verdict picture
  for program in "${programs[@]}"; do
    name="${program##*/}"
    captures="$work/$run/$name"
    mkdir -p "$captures"
    log="$work/$run/$name.log"
    start=$(date +%s)
    status=0
    mkdir -p "$work/$run/$name.out"
    (cd "$(dirname "$program")" && TALVEX_CAPTURE_DIR="$captures" TALVEX_TEST_OUTPUT_DIR="$work/$run/$name.out" "./$name") \
      >"$log" 2>&1 || status=$?
    seconds=$(( $(date +%s) - start ))
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -1)
    # (grep finds nothing when no test failed: that is no error here.)
    failed=$(sed -n 's/^\[  FAILED  \] \([^ ]*\).*/\1/p' "$log" | { grep -v '^[0-9]' || true; } | sort -u | tr '\n' ' ')
    verdict="pass"
    if [ "$status" -ne 0 ]; then
      verdict="FAIL (status $status)"
      touch "$work/failed"
    fi
    echo "run $run  $name  $verdict  passed ${passed:-0}  ${seconds}s${failed:+  failed: $failed}"
    for picture in "$captures"/*.png; do
      [ -e "$picture" ] || continue
      echo "    $(sha256sum "$picture" | cut -c1-16)  ${picture##*/}"
    done
  done >"$work/$run/summary"
}

start_all=$(date +%s)
for (( first = 1; first <= runs; first += jobs )); do
  waves=()
  for (( run = first; run < first + jobs && run <= runs; run++ )); do
    mkdir -p "$work/$run"
    if [ "$jobs" -eq 1 ]; then
      one_run "$run"
    else
      # A display of its own for each run at once, started here one after
      # the other (two set-ups at once could pick the same number).
      # (Under Wine 1920 x 1080, as test-windows.sh's own: the UI tests'
      # windows are 1600 x 900.)
      unset DISPLAY
      xvfb_pid=""
      if [ "$windows" -eq 1 ]; then
        TALVEX_DISPLAY_SIZE=1920x1080 test_environment_setup
      else
        test_environment_setup
      fi
      displays+=("$xvfb_pid")
      one_run "$run" &
      waves+=("$!")
    fi
  done
  for pid in "${waves[@]}"; do
    wait "$pid" || touch "$work/failed"
  done
  for pid in "${displays[@]:1}"; do
    kill "$pid" 2>/dev/null || true
  done
  displays=("${displays[0]}")
  for (( run = first; run < first + jobs && run <= runs; run++ )); do
    cat "$work/$run/summary"
  done
done
[ -e "$work/failed" ] && keep=1

echo "---- pictures: SHA-256 (first 16 digits) per run ----"
all_same=1
# (Under Wine only the captures: the test outputs hold pictures of the real
# program's launcher, which moves with the wall clock.)
captured=(-name '*.png')
[ "$windows" -eq 0 ] || captured=(-path '*/captures/*.png')
mapfile -t names < <(cd "$work" && find . "${captured[@]}" | sed 's|^\./[0-9]*/||' | sort -u)
for picture in "${names[@]}"; do
  line="$picture"
  first=""
  for (( run = 1; run <= runs; run++ )); do
    file="$work/$run/$picture"
    hash="missing"
    [ -e "$file" ] && hash="$(sha256sum "$file" | cut -c1-16)"
    line+="  $hash"
    if [ -z "$first" ]; then
      first="$hash"
    elif [ "$hash" != "$first" ]; then
      all_same=0
    fi
  done
  echo "$line"
done
if [ "$all_same" -eq 1 ]; then
  echo "every picture is the same in every run"
else
  echo "SOME PICTURES DIFFER between runs"
  keep=1
fi
echo "total $(( $(date +%s) - start_all ))s"
# A failed run or a picture that differs makes the status 1.
[ "$keep" -eq 0 ]
