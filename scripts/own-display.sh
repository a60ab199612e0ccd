#!/usr/bin/env bash
# Runs a window test program on a virtual display (Xvfb) of its own:
#   scripts/own-display.sh <program> [arguments...]
# ctest runs window programs side by side; on one shared display their
# windows open over each other at the same place, and the pointer crossings
# and focus changes that causes reach whichever program is in the middle of
# a drag or a capture at that moment. Each program gets its own server,
# numbered by Xvfb itself (-displayfd), so parallel starts cannot collide;
# the server ends with the program, whose status is passed on. -noreset:
# the server stays as it is when its last client leaves; a test that closes
# its window and opens the next one at once would otherwise find the server
# in the middle of its reset and fail to connect ("x11 not available").
# TALVEX_DISPLAY_SIZE (default 1280x720) sets the screen's size.
set -u
dir="$(mktemp -d "${TMPDIR:-/tmp}/talvex-display.XXXXXX")" || exit 1
mkfifo "$dir/ready"
Xvfb -displayfd 3 -screen 0 "${TALVEX_DISPLAY_SIZE:-1280x720}x24" -nolisten tcp -noreset 3>"$dir/ready" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
trap 'exit 143' TERM INT
# Xvfb writes its display number once it accepts connections.
number=""
read -r number <"$dir/ready" || true
if [ -z "$number" ]; then
  echo "own-display: Xvfb did not start" >&2
  exit 1
fi
# No session bus runs beside the server: without NO_AT_BRIDGE the toolkit's
# accessibility bridge (started by the file dialog thread) forks a bus
# launcher from the threaded test program, and under the address sanitizer
# that child can block for ever on an allocator lock held at the fork.
DISPLAY=":$number" NO_AT_BRIDGE=1 "$@"
exit $?
