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

if ! command -v clang-format >/dev/null; then
  echo "format-check: clang-format is needed (scripts/setup-deps.sh installs it)" >&2
  exit 2
fi
if ! git cat-file -e "$base^{commit}" 2>/dev/null; then
  echo "format-check: the base commit '$base' is not in this clone's history (a shallow clone?)" >&2
  exit 2
fi

# Added line ranges per file, "file<TAB>first:last", from a diff that follows
# renames: a file moved with a few edits counts only the edited lines.
ranges="$(git diff -M -U0 --no-color "$base" -- '*.cpp' '*.h' '*.hpp' '*.inc' | awk '
  /^\+\+\+ / { file = ($2 == "/dev/null") ? "" : substr($2, 3); next }
  /^@@/ && file != "" {
    match($0, /\+[0-9]+(,[0-9]+)?/)
    n = split(substr($0, RSTART + 1, RLENGTH - 1), a, ",")
    count = (n > 1) ? a[2] : 1
    if (count > 0) print file "\t" a[1] ":" (a[1] + count - 1)
  }')"

# One line per file with all its ranges, "file<TAB>--lines=a:b --lines=c:d".
per_file="$(printf '%s\n' "$ranges" | awk -F'\t' 'NF == 2 { opts[$1] = opts[$1] " --lines=" $2 }
  END { for (f in opts) print f "\t" opts[f] }' | sort)"

# clang-format costs about a third of a CPU second just to start (it loads
# the whole compiler's libraries), and --lines takes one file per process.
# So one pass first formats every touched file whole, many files to a
# process: a file that is already formatted as a whole has nothing to change
# in any of its lines either, and needs no check of its own. Only the files
# the pass finds something in get the exact check of their added lines.
# Should a pass fail (a file it cannot read), its files all get the exact
# check. The passes run one after another: parallel ones could interleave
# their warning lines and hide a file's name.
touched="$(printf '%s\n' "$per_file" | cut -f1 | while IFS= read -r file; do
  [ -n "$file" ] && [ -f "$file" ] && printf '%s\n' "$file"
done)"
unformatted="$(mktemp)"
trap 'rm -f "$unformatted"' EXIT
if [ -n "$touched" ]; then
  if ! printf '%s\n' "$touched" | tr '\n' '\0' |
    xargs -0 -n 64 clang-format --style=file --dry-run 2>&1 |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: .*\[-Wclang-format-violations\]$/\1/p' | sort -u >"$unformatted"; then
    printf '%s\n' "$touched" >"$unformatted"
  fi
fi

failed=0
while IFS=$'\t' read -r file opts; do
  [ -n "$file" ] && [ -f "$file" ] || continue
  grep -qxF -- "$file" "$unformatted" || continue
  read -ra lines <<< "$opts"
  if [ "$fix" -eq 1 ]; then
    clang-format -i --style=file "${lines[@]}" "$file"
  elif ! clang-format --style=file "${lines[@]}" "$file" | diff -u --label "a/$file" --label "b/$file" "$file" -; then
    failed=1
  fi
done <<< "$per_file"
[ "$fix" -eq 1 ] && exit 0

short="$(git rev-parse --short "$base")"
if [ "$failed" -eq 0 ]; then
  echo "format-check: the lines added since $short follow .clang-format"
  exit 0
fi
echo "format-check: the lines above, added since $short, do not follow .clang-format;" >&2
echo "format-check: scripts/format-check.sh --fix rewrites them" >&2
exit 1
