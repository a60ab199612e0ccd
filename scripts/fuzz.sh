#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, build/fuzz) and runs them.
#
#   scripts/fuzz.sh [seconds] [target ...]
#       Runs each target (all by default) for `seconds` (default 300) over a
#       working copy of its committed corpus (fuzz/corpus/<target>) with its
#       dictionary. New crash, hang and leak inputs are kept in
#       fuzz/findings/<target>/; new corpus inputs stay in build/fuzz/work
#       (add the interesting ones to the committed corpus by hand). Prints
#       the executions per second of each target.
#   scripts/fuzz.sh --ci [target ...]
#       What CI runs: every committed corpus input once (regression mode, no
#       new inputs), then a bounded run of a fixed number of inputs per
#       target (the table ci_runs below) with a fixed seed (TALVEX_FUZZ_SEED,
#       default 1). The work does not depend on the machine or its load, and
#       a target whose code runs the same way each time explores the same
#       inputs in the same order everywhere, so a local `--ci` run finds what
#       CI would. A target missing from the table fails with exit status 2.
#   scripts/fuzz.sh --build-only [target ...]
#       Only builds the targets.
#
# TALVEX_FUZZ_BUILD_DIR names another build tree configured with
# -DTALVEX_BUILD_FUZZ=ON to use instead of build/fuzz (a sanitizer test tree
# can be one; its -O0 targets run fewer inputs a second).
#
# TALVEX_FUZZ_JOBS targets run at a time (default: half the cores, at least
# 1); TALVEX_JOBS limits the build's jobs. Exits with 1 when any target
# reports a crash, a hang, a leak or a broken invariant.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

ci=0
build_only=0
if [ "${1:-}" = "--ci" ]; then
  ci=1
  shift
elif [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
fi
seconds=300
if [ "$ci" -eq 0 ] && [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi

# Inputs of each target's bounded CI run (initial corpus included), so that
# the stage does the same work on any machine at any load. Each count is
# what the target ran per second with the fixed seed in the -O1 fuzz build,
# three targets at a time on an otherwise quiet machine, times 20: about the
# 20 s of a core each target had when CI ran them for a time; a new target
# gets its count measured the same way (`scripts/fuzz.sh 20 <target>` prints
# its runs).
declare -A ci_runs=(
  [bps_patch]=360000
  [controller_pak]=50000
  [controls_json]=5700
  [dds]=2600000
  [inflate]=4100
  [mod_config]=17000
  [mod_symbols]=1200000
  [mods_json]=80000
  [ostrel_config]=180000
  [ostrel_display_list]=180
  [ostrel_low_mip_cache]=1300000
  [ostrel_pack_database]=230000
  [ostrel_pack_paths]=210000
  [ostrel_pack_zip]=16000
  [rom_files]=2400
  [rom_select]=29000
  [save_file]=4400
  [settings]=6300
  [settings_structured]=3200
  [ui_document]=3500
  [ui_style_sheet]=3200
)

build="${TALVEX_FUZZ_BUILD_DIR:-build/fuzz}"
cores="$(nproc)"
jobs="${TALVEX_FUZZ_JOBS:-$(( cores / 2 > 0 ? cores / 2 : 1 ))}"
build_jobs="${TALVEX_JOBS:-$cores}"

# Unity batches of 16 sources: the size measured for this optimised build
# (the Debug builds' 32 was measured at -O0 only). -O1 with line tables:
# enough optimisation for the fuzzer's speed and file and line in every
# report, at less build time than -O2 with full debug information.
if [ ! -f "$build/build.ninja" ]; then
  flags="-O1 -gline-tables-only -DNDEBUG"
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    -DTALVEX_BUILD_FUZZ=ON -DTALVEX_BUILD_TESTS=OFF -DTALVEX_UNITY_BATCH_SIZE=16 >/dev/null
fi

# Every target of the fuzz build: fuzz_<name> with a corpus folder <name>.
if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(ls fuzz/corpus)
fi
if [ "$ci" -eq 1 ]; then
  for name in "${targets[@]}"; do
    if [ -z "${ci_runs[$name]:-}" ]; then
      echo "fuzz.sh: target \"$name\" has no input count for CI (add it to ci_runs in scripts/fuzz.sh)" >&2
      exit 2
    fi
  done
fi
cmake --build "$build" -j "$build_jobs" --target "${targets[@]/#/fuzz_}"
[ "$build_only" -eq 1 ] && exit 0

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

logs="$build/logs"
work="$build/work"
mkdir -p "$logs"

# The dictionary of a target: dict/<name>.dict, else that of the target it
# varies (settings_structured uses settings.dict).
dictionary_of() {
  local name="$1"
  while [ -n "$name" ]; do
    if [ -f "fuzz/dict/$name.dict" ]; then
      echo "-dict=fuzz/dict/$name.dict"
      return
    fi
    [[ "$name" == *_* ]] || return 0
    name="${name%_*}"
  done
}

# One target; its log is $logs/<name>.log, its status the run's.
run_target() {
  local name="$1"
  local binary="$build/fuzz/fuzz_$name"
  local log="$logs/$name.log"
  local findings="fuzz/findings/$name"
  local dict
  dict="$(dictionary_of "$name")"
  mkdir -p "$findings"
  : >"$log"
  # A unit slower than this is a hang. The save target starts and ends the
  # save writer thread each time, whose passes spin on a semaphore: on a
  # loaded machine one input takes seconds.
  local timeout=10
  [ "$name" = save_file ] && timeout=120
  local common=(-timeout="$timeout" -rss_limit_mb=4096 -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/")
  if [ "$ci" -eq 1 ]; then
    # Regression: each committed input once.
    "$binary" "${common[@]}" -runs=0 "fuzz/corpus/$name" >>"$log" 2>&1 || return 1
  fi
  rm -rf "${work:?}/$name"
  mkdir -p "$work/$name"
  local bound=(-max_total_time="$seconds")
  [ "$ci" -eq 1 ] && bound=(-seed="${TALVEX_FUZZ_SEED:-1}" -runs="${ci_runs[$name]}")
  "$binary" "${common[@]}" "${bound[@]}" $dict "$work/$name" "fuzz/corpus/$name" >>"$log" 2>&1
}

status=0
declare -A pids=()
declare -A failed=()
start=$(date +%s)
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_target "$name" &
  pids[$name]=$!
done
for name in "${targets[@]}"; do
  if ! wait "${pids[$name]}"; then
    failed[$name]=1
    status=1
  fi
done

bounds="${seconds} s each"
[ "$ci" -eq 1 ] && bounds="fixed inputs each"
echo "---- fuzz targets (${bounds}, ${jobs} at a time, $(( $(date +%s) - start )) s) ----"
for name in "${targets[@]}"; do
  log="$logs/$name.log"
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)"
  rate="$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)"
  if [ -n "${failed[$name]:-}" ]; then
    printf '%-22s FAILED (see %s; inputs in fuzz/findings/%s)\n' "$name" "$log" "$name"
    grep -m 3 -E 'ERROR|SUMMARY|fuzz_[a-z_]+: ' "$log" | sed 's/^/    /' || true
  else
    printf '%-22s %8s runs %7s exec/s\n' "$name" "${runs:-?}" "${rate:-?}"
  fi
done
exit $status
