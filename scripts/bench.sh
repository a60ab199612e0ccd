#!/usr/bin/env bash
# Installs what is missing, builds every benchmark (Release, build/bench) and
# runs each one, or those named, on a virtual display (unless DISPLAY is set)
# with Mesa's software Vulkan device and the dummy audio driver.
#
#   scripts/bench.sh [--pin CPU] [--repetitions N] [--instructions] [names...] [-- benchmark arguments...]
#
# The tree is built with the tests' support (TALVEX_BUILD_TESTS=ON), which
# the program benchmarks (bench_program_frame, bench_program_start) and
# bench_ostrel_render_to_ram need; only the benchmarks and what they link are
# built (the target "benchmarks"), no test program. TALVEX_JOBS build jobs
# (default: the number of cores).
#
# How figures are taken, printed at the start:
# - Each benchmark runs N times (default 3) in one process, the repetitions
#   of a program's benchmarks interleaved in random order, so that a variant
#   and its peer run side by side under the same load; the console shows the
#   aggregates (the median is the figure) and the shared main prints each
#   ratio to the peer from the medians.
# - --pin CPU runs each program on that one core (taskset), its threads
#   included: for absolute figures, on a core nothing else uses. Unpinned,
#   absolute figures mean little on a shared machine; ratios still hold.
# - The load average is printed before and after each program.
# A program that fails (a benchmark reported an error: its work did not
# happen) or a name this tree does not build makes the status 1.
#
# --instructions runs, instead, each program that counts instructions
# (bench/instruction_count.h; those named, or every one whose source uses
# it) once under callgrind, its set-up uninstrumented: each count covers its
# benchmark's timed loop on every thread and ends in a line "instructions
# <figure>: <count> ... (goal at most <goal>): met" (or "not met"), printed
# at the program's end and again, all of them, at the script's. Times under
# callgrind are no figures; the counts do not depend on the machine's load.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

pin=""
repetitions=3
instructions=0
names=()
passed=()
while [ $# -gt 0 ]; do
  case "$1" in
    --pin)
      pin="${2:?--pin needs a CPU number}"
      shift 2
      ;;
    --repetitions)
      repetitions="${2:?--repetitions needs a count}"
      shift 2
      ;;
    --instructions)
      instructions=1
      shift
      ;;
    --)
      shift
      passed=("$@")
      break
      ;;
    -*)
      echo "bench: unknown option $1" >&2
      exit 2
      ;;
    *)
      names+=("$1")
      shift
      ;;
  esac
done
if ! [[ "$repetitions" =~ ^[1-9][0-9]*$ ]]; then
  echo "bench: --repetitions needs a positive count, not '$repetitions'" >&2
  exit 2
fi
if [ -n "$pin" ] && ! taskset -c "$pin" true 2>/dev/null; then
  echo "bench: cannot pin to CPU '$pin' (taskset -c $pin)" >&2
  exit 2
fi

# The benchmarks need only what the build needs. When packages cannot be
# installed now (the package manager busy, no network), say so and go on with
# what is installed; the build then tells what is missing.
if ! ./scripts/setup-deps.sh; then
  echo "bench: could not install the missing packages now; building with what is installed" >&2
fi
build=build/bench
jobs="${TALVEX_JOBS:-$(nproc)}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVEX_BUILD_TESTS=ON -DTALVEX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target benchmarks

# Every benchmark of the source tree, or those named.
all=()
for source in bench/bench_*.cpp; do
  name="$(basename "$source" .cpp)"
  [ "$name" = bench_main ] || all+=("$name")
done
status=0
if [ ${#names[@]} -eq 0 ] && [ "$instructions" -eq 1 ]; then
  for name in "${all[@]}"; do
    if grep -q '"instruction_count.h"' "bench/$name.cpp"; then
      names+=("$name")
    fi
  done
elif [ ${#names[@]} -eq 0 ]; then
  names=("${all[@]}")
else
  for want in "${names[@]}"; do
    if ! printf '%s\n' "${all[@]}" | grep -qxF "$want"; then
      echo "bench: no benchmark '$want' (bench/$want.cpp)" >&2
      status=1
    fi
  done
fi

# A virtual display unless one is set, and Vulkan on lavapipe only. The
# driver's shader optimisations stay as they are by default (the test
# environment turns them off to save compile time in tests).
gallivm_perf="${GALLIVM_PERF-unset}"
. ./scripts/virtual-display.sh
trap test_environment_cleanup EXIT
test_environment_setup
if [ "$gallivm_perf" = unset ]; then
  unset GALLIVM_PERF
fi
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

runner=()
how="median of $repetitions repetitions, interleaved in random order"
[ "$repetitions" -gt 1 ] || how="one run each"
if [ -n "$pin" ]; then
  runner=(taskset -c "$pin")
  how="$how; pinned to CPU $pin with its threads (taskset)"
else
  how="$how; not pinned (--pin CPU for absolute figures)"
fi
repeat=()
if [ "$instructions" -eq 1 ]; then
  # One run: a count is the same in every repetition. Instrumentation off
  # until a count starts it; one dump for all threads.
  if ! command -v valgrind >/dev/null; then
    echo "bench: --instructions needs valgrind (callgrind)" >&2
    exit 2
  fi
  dumps="$build/instructions"
  rm -rf "$dumps"
  mkdir -p "$dumps"
  how="instructions counted by callgrind over each benchmark's timed loop, every thread, the Vulkan driver's and X's calls left out; times under callgrind are no figures"
  [ -z "$pin" ] || how="$how; pinned to CPU $pin"
elif [ "$repetitions" -gt 1 ]; then
  repeat=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true)
fi
echo "bench: figures: $how; $(nproc) cores; DISPLAY=$DISPLAY"
budget_lines=()

failed=()
for name in "${names[@]}"; do
  printf '%s\n' "${all[@]}" | grep -qxF "$name" || continue
  program="$build/bench/$name"
  echo "== $name"
  if [ ! -x "$program" ]; then
    echo "bench: $program was not built" >&2
    failed+=("$name")
    continue
  fi
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "$instructions" -eq 1 ]; then
    log="$dumps/$name.log"
    if ! TALVEX_INSTRUCTIONS_DUMP="$dumps/$name" "${runner[@]}" valgrind --tool=callgrind --instr-atstart=no --separate-threads=no \
      --callgrind-out-file="$dumps/$name.%p" --log-file="$dumps/$name.valgrind.log" "$program" "${passed[@]}" 2>&1 | tee "$log"; then
      failed+=("$name") # (pipefail: the program's status)
    fi
    while IFS= read -r line; do
      budget_lines+=("$line")
    done < <(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep '^instructions ' || true)
  elif ! "${runner[@]}" "$program" "${repeat[@]}" "${passed[@]}"; then
    failed+=("$name")
  fi
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
if [ "$instructions" -eq 1 ]; then
  echo "== instruction budgets"
  if [ ${#budget_lines[@]} -eq 0 ]; then
    echo "bench: no program printed an instruction count" >&2
    status=1
  else
    printf '%s\n' "${budget_lines[@]}"
  fi
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench: failed: ${failed[*]}" >&2
  status=1
fi
exit $status
