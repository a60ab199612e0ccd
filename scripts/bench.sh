#!/usr/bin/env bash
# Installs what is missing, builds Release with the benchmarks and runs each
# one (or those named on the command line).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# The benchmarks need only what the build needs. When packages cannot be
# installed now (the package manager busy, no network), say so and go on with
# what is installed; the build then tells what is missing.
if ! ./scripts/setup-deps.sh; then
  echo "bench: could not install the missing packages now; building with what is installed" >&2
fi
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVEX_BUILD_TESTS=OFF -DTALVEX_BUILD_BENCH=ON >/dev/null
cmake --build build/bench -j "$(nproc)"

lvp="$(ls /usr/share/vulkan/icd.d/lvp_icd.*.json 2>/dev/null | head -n 1 || true)"
[ -n "$lvp" ] && export VK_ICD_FILENAMES="$lvp"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

status=0
for b in build/bench/bench/bench_*; do
  [ -x "$b" ] || continue
  name="$(basename "$b")"
  if [ $# -gt 0 ]; then
    match=0
    for want in "$@"; do [ "$name" = "$want" ] && match=1; done
    [ $match -eq 1 ] || continue
  fi
  echo "== $name"
  "$b" || status=1
done
# A name asked for that this build does not have is an error, not a silent
# skip: the program benchmarks (bench_program_frame, bench_program_start)
# need the tests' window support, which this Release tree leaves out.
for want in "$@"; do
  if [ ! -x "build/bench/bench/$want" ]; then
    echo "bench: no benchmark '$want' in build/bench/bench (the program benchmarks are built only with the tests: cmake -S . -B build/bench-tests -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVEX_BUILD_TESTS=ON -DTALVEX_BUILD_BENCH=ON, then build and run it there on a display)" >&2
    status=1
  fi
done
exit $status
