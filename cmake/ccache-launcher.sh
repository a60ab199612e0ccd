#!/usr/bin/env bash
# Compiler launcher of every build tree (cmake/TalvexCompilerCache.cmake):
# runs the compile through ccache with the settings under which its results
# carry over to a checkout at another path.
#
#   ccache-launcher.sh <checkout> <ccache> <compiler> <arguments...>
#
# ccache rewrites the paths it knows on the command line relative to the
# build folder, but not the operands that clang's driver passes on with
# -Xclang, which is how CMake names the test programs' precompiled header
# ("-Xclang -include -Xclang <header>"). In a compile that uses the header,
# such a path of the build folder is rewritten here the same way.
#
# clang's precompiled header records the absolute paths of the files it was
# made from and is refused where they are missing, so one made in another
# checkout cannot be used: the compile that makes it keeps its absolute path
# (a cache hit only in the same checkout). Beside it this script writes
# <header>.pch.sum, a digest of what made it without the checkout's path
# (its command line and every file it read, with their contents), and ccache
# hashes that file instead of the header in the compiles that use it
# (CCACHE_PCH_EXTSUM): they are then the same in every checkout.
set -euo pipefail
root="$1"
ccache="$2"
shift 2
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_PCH_EXTSUM=1

makes_pch=0
output=""
depfile=""
previous=""
for arg in "$@"; do
  case "$previous" in
    -Xclang) [ "$arg" = -emit-pch ] && makes_pch=1 ;;
    -o) output="$arg" ;;
    -MF) depfile="$arg" ;;
  esac
  previous="$arg"
done

if [ "$makes_pch" -eq 0 ]; then
  args=()
  previous=""
  for arg in "$@"; do
    if [ "$previous" = -Xclang ] && [[ "$arg" == "$PWD"/* ]]; then
      arg="${arg#"$PWD"/}"
    fi
    args+=("$arg")
    previous="$arg"
  done
  exec "$ccache" "${args[@]}"
fi

rm -f "$output.sum"
"$ccache" "$@"
if [ -z "$depfile" ] || [ ! -f "$depfile" ]; then
  exit 0 # no list of what it read: ccache hashes the header itself
fi
{
  printf '%s\n' "$@"
  sed -e 's/\\$//' -e '1s/^[^:]*://' "$depfile" | tr ' ' '\n' | sed '/^$/d' | sort -u | xargs sha256sum
} | sed "s|$root/|@/|g; s|$PWD/|@build/|g" | sha256sum >"$output.sum.new"
mv "$output.sum.new" "$output.sum"
