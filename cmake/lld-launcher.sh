#!/usr/bin/env bash
# Linker launcher of the Windows build (CMAKE_<LANG>_LINKER_LAUNCHER in
# cmake/mingw-w64-x86_64.cmake): links with LLVM's ld.lld in its MinGW mode
# instead of GNU ld, which Debian's mingw-w64 GCC is configured with (and
# which ignores -fuse-ld=lld).
#
#   lld-launcher.sh <ld.lld> <compiler> <link arguments...>
#
# The compiler driver still decides the link: with -### it prints the
# command it would run (collect2 with the start files, library paths and
# runtime libraries) without running it. That command is run with ld.lld in
# collect2's place, less the options that load GCC's LTO plugin, which only
# GNU ld reads. -### quotes every argument holding anything beyond letters,
# digits and "_/-." in double quotes with \ " and $ escaped, which is how
# the shell reads a double-quoted word, save for ` (escaped here first).
set -euo pipefail
lld="$1"
shift
plan="$("$@" -### 2>&1)" || {
  printf '%s\n' "$plan" >&2
  exit 1
}
line="$(grep -E '^ "?[^ ]*/(collect2|ld)(\.exe)?"? ' <<<"$plan" || true)"
if [ -z "$line" ] || [ "$(wc -l <<<"$line")" -ne 1 ]; then
  printf 'lld-launcher: no single link command in the output of %s -###:\n%s\n' "$1" "$plan" >&2
  exit 1
fi
words=()
eval "words=(${line//\`/\\\`})"
args=()
for ((i = 1; i < ${#words[@]}; i++)); do
  case "${words[i]}" in
    -plugin) i=$((i + 1)) ;;
    -plugin-opt=*) ;;
    *) args+=("${words[i]}") ;;
  esac
done
exec "$lld" "${args[@]}"
