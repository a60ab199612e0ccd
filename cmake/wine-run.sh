#!/usr/bin/env bash
# Runs a Windows test program under Wine: wine-run.sh <wine64> <program> [args].
# Now and then a Wine process start fails at once with no output. ctest runs a
# failed test once more, but a failed test listing (test discovery, when ctest
# starts) would stop the whole run, so a listing that fails is tried again, up
# to three times; anything else runs once with its own result.
set -u
wine="$1"
shift
listing=0
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && listing=1
done
if [ "$listing" -eq 0 ]; then
  exec "$wine" "$@"
fi
for attempt in 1 2 3; do
  output="$("$wine" "$@")" && { printf '%s\n' "$output"; exit 0; }
  status=$?
  echo "wine-run: listing the tests of $1 failed with status $status (attempt $attempt)" >&2
done
printf '%s\n' "$output"
exit "$status"
