#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the program with the
# arguments given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

./scripts/setup-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVEX_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"

exe="build/release/src/main/korvalis64"
if [ ! -x "$exe" ]; then
  echo "There is no program to start yet: the program entry has not been built. The libraries built; run ./scripts/test.sh for the tests."
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display is set. To run without one, start it under a virtual display:"
  echo "  xvfb-run -a -s '-screen 0 1280x720x24' ./scripts/run.sh $*"
  exit 1
fi
exec "$exe" "$@"
