#!/usr/bin/env bash
# Checks that the C++ lines a change adds follow .clang-format, without
# reformatting the lines around them: clang-format runs on the diff only.
#
#   scripts/format-check.sh [--fix] [BASE]
#
# BASE is the commit to compare the working tree with. By default it is the
# commit named in scripts/format-base, the point from which every added line
# is held to the format (the tree before it was never reformatted as a
# whole). --fix rewrites the added lines in place instead of failing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

fix=0
base=""
for arg in "$@"; do
  case "$arg" in
    --fix) fix=1 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) base="$arg" ;;
  esac
done
[ -n "$base" ] || base="$(tr -d '[:space:]' < scripts/format-base)"

if ! command -v git-clang-format >/dev/null || ! command -v clang-format >/dev/null; then
  echo "format-check: clang-format and git-clang-format are needed (scripts/setup-deps.sh installs them)" >&2
  exit 2
fi
if ! git cat-file -e "$base^{commit}" 2>/dev/null; then
  echo "format-check: the base commit '$base' is not in this clone's history (a shallow clone?)" >&2
  exit 2
fi

extensions=cpp,h,hpp,inc
if [ "$fix" -eq 1 ]; then
  git clang-format -f --extensions "$extensions" "$base" -- . || true
  exit 0
fi

out="$(git clang-format --diff --extensions "$extensions" "$base" -- . 2>&1 || true)"
case "$out" in
  ""|"no modified files to format"*|"clang-format did not modify any files"*)
    echo "format-check: the lines added since $(git rev-parse --short "$base") follow .clang-format"
    exit 0 ;;
esac
printf '%s\n' "$out"
echo "format-check: the lines above, added since $(git rev-parse --short "$base"), do not follow .clang-format;" >&2
echo "format-check: scripts/format-check.sh --fix rewrites them" >&2
exit 1
