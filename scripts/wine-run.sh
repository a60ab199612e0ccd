#!/bin/sh
# ctest runs each Windows program through this (the cross build's emulator):
#   scripts/wine-run.sh <wine64> <program.exe> [arguments...]
# A program under Wine may start Wine's desktop or system services, which
# live on after it with its output open. Were that output ctest's pipe,
# ctest would wait for them until the run is killed. So the program writes
# to a file of its own, printed when it ends, and its status is passed on.
wine="$1"
shift
out="$(mktemp "${TMPDIR:-/tmp}/talvex-wine-run.XXXXXX")" || exit 1
"$wine" "$@" >"$out" 2>&1 </dev/null
status=$?
cat "$out"
rm -f "$out"
exit "$status"
