#!/usr/bin/env bash
# The libraries of the Windows build that Debian ships no mingw-w64 builds
# of, cross-built from Debian's own source packages into a prefix of static
# libraries:
#
#   scripts/windows-deps.sh [--print-prefix]
#
# The sources come from the package archive the system already uses: a
# deb-src entry is added for each of its Debian suites (same URIs, same
# signing keys), and `apt-get source` fetches each package and checks it
# against the signed index as apt does for binaries. Each is cross-built
# with cmake/mingw-w64-x86_64.cmake, with the fewest features the program
# needs, into
#
#   ${XDG_CACHE_HOME:-~/.cache}/talvex/windows-deps/<key>
#
# outside any clone, so fresh clones on the same machine reuse it. The key
# covers the package versions, this script (which holds the build options)
# and the toolchain (its file, the compiler's version and the mingw-w64
# packages). A prefix is finished when it holds a stamp with its key and a
# list of the SHA-256 of every file it installed; a run with a finished,
# unchanged prefix does nothing. A prefix without the stamp (a build that
# stopped half-way) or whose files no longer match their list is removed
# and built again.
#
# --print-prefix prints the prefix's path (and nothing else) on stdout.
# TALVEX_JOBS=N limits the build jobs (all cores by default).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

print_prefix=0
if [ "${1:-}" = "--print-prefix" ]; then
  print_prefix=1
fi
say() { echo "windows-deps: $*" >&2; }

triple=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="${TALVEX_JOBS:-$(nproc)}"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/talvex/windows-deps"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Source package, then the installed binary package whose version it should
# match (so FreeType renders the same glyphs as on Linux). Lowest first: each
# may use the ones before it.
SOURCES=(
  "libzstd libzstd1"
  "libpng1.6 libpng16-16"
  "freetype libfreetype6"
  "harfbuzz libharfbuzz0b"
  "libzip libzip4"
  "libsdl2 libsdl2-2.0-0"
  "fmtlib libfmt-dev"
  "asmjit libasmjit-dev"
  "capstone libcapstone-dev"
  "imgui libimgui-dev"
)

# ---- deb-src entries -------------------------------------------------------
# One stanza per deb stanza of the system's .sources files that is signed by
# Debian's archive keyring: the same URIs, suites, components and key.
src_list=/etc/apt/sources.list.d/talvex-windows-src.sources
debian_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
deb_src_stanzas() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$src_list" ] || continue
    awk -v keyring="$debian_keyring" '
      function flush() {
        if (is_deb && signed) { printf "%s", "Types: deb-src\n" body "\n" }
        body = ""; is_deb = 0; signed = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { if ($0 ~ /(^|[[:space:]])deb([[:space:]]|$)/) is_deb = 1; next }
      /^Signed-By:/ { if ($2 == keyring) signed = 1 }
      /^Enabled:[[:space:]]*no/ { is_deb = 0 }
      { body = body $0 "\n" }
      END { flush() }' "$f"
  done
}

ensure_deb_src() {
  local wanted
  wanted="$(deb_src_stanzas)"
  if [ -z "$wanted" ]; then
    say "no Debian deb entries signed by $debian_keyring in /etc/apt/sources.list.d: cannot add deb-src entries"
    exit 1
  fi
  if [ ! -f "$src_list" ] || [ "$(cat "$src_list")" != "$wanted" ]; then
    say "adding deb-src entries ($src_list)"
    printf '%s\n' "$wanted" | $SUDO tee "$src_list" >/dev/null
    $SUDO apt-get update -qq
  elif ! apt-cache showsrc libsdl2 >/dev/null 2>&1 || [ -z "$(apt-cache showsrc libsdl2 2>/dev/null)" ]; then
    $SUDO apt-get update -qq
  fi
}

# The versions to try, best first: the installed binary package's source
# version, then the others the index offers, newest first. (A version of a
# security update can be listed before the archive serves its sources.)
candidate_versions() {
  local src="$1" bin="$2" installed offered
  installed="$(dpkg-query -W -f='${source:Version}' "$bin" 2>/dev/null || true)"
  offered="$(apt-cache showsrc --only-source "$src" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)"
  if [ -z "$offered" ]; then
    say "the package index offers no source package $src"
    exit 1
  fi
  if [ -n "$installed" ] && grep -qxF "$installed" <<<"$offered"; then
    echo "$installed"
  fi
  grep -vxF "${installed:-}" <<<"$offered" | sort -r -V
}

# Fetches a source package once into the cache: apt checks its files
# against the hashes of the signed index. Prints the version fetched.
# (Run as root, apt cannot hand the download to its unprivileged user in a
# private cache folder; it says so and downloads as root: that is asked
# for here, without the warning.)
apt_options=()
if [ "$(id -u)" -eq 0 ]; then apt_options=(-o APT::Sandbox::User=root); fi
fetch() {
  local src="$1" bin="$2" ver dir
  for ver in $(candidate_versions "$src" "$bin"); do
    dir="$sources_dir/${src}_$ver"
    if [ -f "$dir/.fetched" ]; then
      echo "$ver"
      return
    fi
    # A version the archive did not serve is tried again after a day.
    if [ -n "$(find "$dir.unavailable" -mmin -1440 2>/dev/null)" ]; then
      continue
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    if (cd "$dir" && apt-get "${apt_options[@]}" source -qq --download-only "$src=$ver" >"$dir/apt.log" 2>&1); then
      touch "$dir/.fetched"
      echo "$ver"
      return
    fi
    say "could not fetch source package $src=$ver: $(grep -m1 '^E:' "$dir/apt.log" || true)"
    rm -rf "$dir"
    touch "$dir.unavailable"
  done
  say "no version of source package $src could be fetched"
  exit 1
}

# ---- the key ---------------------------------------------------------------
mkdir -p "$cache"
# One run at a time per cache (two clones testing at once wait here).
exec 8>"$cache/.lock"
flock 8
ensure_deb_src
sources_dir="$cache/sources"
mkdir -p "$sources_dir"
versions=""
for entry in "${SOURCES[@]}"; do
  read -r src bin <<<"$entry"
  ver="$(fetch "$src" "$bin")"
  versions+="$src=$ver"$'\n'
done
# The SPIR-V headers are headers and grammar files only, the same on every
# system: built from their source package when the archive serves it, else
# taken from Debian's architecture-independent binary package of the
# installed version (apt checks it against the signed index as well).
spirv_headers_binary=0
if ver="$(fetch spirv-headers spirv-headers)"; then
  versions+="spirv-headers=$ver"$'\n'
else
  ver="$(dpkg-query -W -f='${Version}' spirv-headers 2>/dev/null || true)"
  [ -n "$ver" ] || ver="$(apt-cache policy spirv-headers | sed -n 's/^ *Candidate: //p')"
  dir="$sources_dir/spirv-headers-binary_$ver"
  if [ ! -f "$dir/.fetched" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    (cd "$dir" && apt-get "${apt_options[@]}" download -qq "spirv-headers=$ver" >"$dir/apt.log" 2>&1) || {
      say "could not fetch the binary package spirv-headers=$ver either: $(grep -m1 '^E:' "$dir/apt.log" || true)"
      exit 1
    }
    touch "$dir/.fetched"
  fi
  say "taking the SPIR-V headers from Debian's binary package spirv-headers=$ver"
  spirv_headers_binary=1
  versions+="spirv-headers-binary=$ver"$'\n'
fi
toolchain_id="$(
  cat "$toolchain"
  "$triple-gcc-posix" --version | head -n 1
  dpkg-query -W -f='${Package}=${Version}\n' gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix \
    mingw-w64-x86-64-dev libz-mingw-w64-dev binutils-mingw-w64-x86-64 cmake 2>/dev/null
)"
# The script's code lines (not its comments) carry the build options.
key="$(printf '%s\n%s\n' "$versions" "$toolchain_id" | cat - <(grep -v '^[[:space:]]*#' "$0") | sha256sum | cut -c1-16)"
prefix="$cache/$key"
stamp="$prefix/.talvex-complete"
manifest="$prefix/.talvex-files.sha256"

finished() {
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ] && [ -f "$manifest" ] &&
    (cd "$prefix" && sha256sum --quiet --strict --check .talvex-files.sha256 >/dev/null 2>&1)
}

done_with() {
  if [ "$print_prefix" -eq 1 ]; then
    echo "$prefix"
  fi
  exit 0
}

if finished; then
  done_with
fi
if [ -e "$prefix" ]; then
  say "$prefix is damaged or was left half-built: building it again"
  rm -rf "$prefix"
fi

# ---- sources ---------------------------------------------------------------
work="$cache/work-$key"
rm -rf "$cache"/work-*
mkdir -p "$work" "$prefix"
started=$SECONDS
say "building into $prefix with $jobs jobs"

# Unpacks a fetched source package; prints its folder. dpkg-source checks
# the files against the .dsc and applies Debian's patches.
unpack() {
  local src="$1" ver
  ver="$(sed -n "s/^$src=//p" <<<"$versions")"
  rm -rf "$work/$src"
  mkdir -p "$work/$src"
  dpkg-source -q -x "$(ls "$sources_dir/${src}_$ver"/*.dsc)" "$work/$src/src" >/dev/null 2>"$work/$src.log" || {
    cat "$work/$src.log" >&2
    say "could not unpack source package $src=$ver"
    exit 1
  }
  echo "$work/$src/src"
}

# A source package's CMake project (in <folder> of it, "." for the top),
# built and installed as static libraries:
#   cmake_package <source package> <folder> <CMake options...>
# With TARGETS="a b" in its environment only those targets are built and
# nothing is installed: the caller copies what the program needs from
# $work/<package>/build.
cmake_package() {
  local name="$1" source_dir
  source_dir="$(unpack "$1")/$2"
  shift 2
  local build_dir="$work/$name/build" launcher=() only=() t
  for t in ${TARGETS:-}; do only+=(--target "$t"); done
  # The compiler cache sees paths relative to the work folder, so a rebuild
  # under another key reuses what it can.
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  CCACHE_BASEDIR="$work" cmake -S "$source_dir" -B "$build_dir" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTALVEX_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
    "${launcher[@]}" "$@" >"$work/$name.log" 2>&1 &&
    CCACHE_BASEDIR="$work" cmake --build "$build_dir" -j "$jobs" "${only[@]}" >>"$work/$name.log" 2>&1 &&
    { [ -n "${TARGETS:-}" ] || cmake --install "$build_dir" >>"$work/$name.log" 2>&1; } || {
    tail -n 40 "$work/$name.log" >&2
    say "$name failed to build (log: $work/$name.log)"
    exit 1
  }
}

build_libzstd() {
  cmake_package libzstd build/cmake -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_LEGACY_SUPPORT=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF
}
build_libpng() {
  cmake_package libpng1.6 . -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
}
# FreeType with no optional library: the program's fonts are plain TrueType
# and OpenType files (no compressed, bitmap-colour or WOFF2 fonts).
build_freetype() {
  cmake_package freetype . -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}
build_harfbuzz() {
  cmake_package harfbuzz . -DHB_HAVE_FREETYPE=ON -DHB_BUILD_SUBSET=OFF -DHB_BUILD_UTILS=OFF \
    -DHB_HAVE_GLIB=OFF -DHB_HAVE_ICU=OFF -DHB_HAVE_GOBJECT=OFF -DHB_HAVE_INTROSPECTION=OFF \
    -DCMAKE_PREFIX_PATH="$prefix"
}
# libzip with zlib only: mod archives and texture packs are DEFLATE or
# stored, and encrypted entries are refused by the readers anyway.
build_libzip() {
  cmake_package libzip . -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}
# SDL2 with what the program calls on: video (windows, Vulkan surfaces,
# clipboard, message boxes, cursors), events, joysticks and game controllers
# (XInput, HIDAPI, virtual ones for tests), haptics (the program starts the
# haptic subsystem with the controllers and stops without it), audio
# (WASAPI, DirectSound, and the dummy and disk drivers the tests select),
# timers, files, threads.
# Without its 2D renderer, OpenGL, sensors, power, locale,
# file-system paths, the "misc" calls, the SDL2main helper and the system's
# iconv (its own conversions serve).
build_libsdl2() {
  cmake_package libsdl2 . -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
    -DSDL2_DISABLE_UNINSTALL=ON -DSDL_CCACHE=OFF -DSDL_SYSTEM_ICONV=OFF \
    -DSDL_RENDER=OFF -DSDL_RENDER_D3D=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF \
    -DSDL_HAPTIC=ON -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_LOCALE=OFF -DSDL_FILESYSTEM=OFF -DSDL_MISC=OFF \
    -DSDL_OFFSCREEN=OFF -DSDL_VULKAN=ON -DSDL_HIDAPI=ON -DSDL_VIRTUAL_JOYSTICK=ON
}
build_fmtlib() {
  cmake_package fmtlib . -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_FUZZ=OFF -DFMT_INSTALL=ON
}
build_asmjit() {
  cmake_package asmjit . -DASMJIT_STATIC=ON -DASMJIT_TEST=OFF -DASMJIT_NO_AARCH64=ON
}
# The translator's tests use capstone as a MIPS decoding oracle.
build_capstone() {
  cmake_package capstone . -DCAPSTONE_BUILD_SHARED=OFF -DCAPSTONE_BUILD_STATIC=ON \
    -DCAPSTONE_BUILD_TESTS=OFF -DCAPSTONE_BUILD_CSTOOL=OFF -DCAPSTONE_ARCHITECTURE_DEFAULT=OFF \
    -DCAPSTONE_MIPS_SUPPORT=ON -DCAPSTONE_X86_SUPPORT=ON
}

# The immediate-mode library has no build system of its own: its core
# sources and its SDL2 back end (which the developer overlay uses) compiled
# into libimgui.a, headers under include/imgui as Debian installs them.
build_imgui() {
  local s out="$work/imgui/obj" f
  s="$(unpack imgui)"
  mkdir -p "$out" "$prefix/include/imgui/backends" "$prefix/lib/pkgconfig"
  for f in imgui imgui_draw imgui_tables imgui_widgets backends/imgui_impl_sdl; do
    "$triple-g++-posix" -std=c++17 -O2 -c "$s/$f.cpp" -I"$s" -I"$prefix/include/SDL2" -o "$out/${f##*/}.o" 2>>"$work/imgui.log" || {
      cat "$work/imgui.log" >&2
      say "imgui failed to build"
      exit 1
    }
  done
  "$triple-ar" rcs "$prefix/lib/libimgui.a" "$out"/*.o
  cp "$s"/imgui.h "$s"/imconfig.h "$s"/imgui_internal.h "$s"/imstb_*.h "$prefix/include/imgui/"
  cp "$s"/backends/imgui_impl_sdl.h "$prefix/include/imgui/backends/"
  cat >"$prefix/lib/pkgconfig/imgui.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include/imgui

Name: imgui
Description: immediate-mode user interface library
Version: 1.86
Libs: -L\${libdir} -limgui
Cflags: -I\${includedir}
PC
}

build_spirv_headers() {
  if [ "$spirv_headers_binary" -eq 1 ]; then
    local ver
    ver="$(sed -n 's/^spirv-headers-binary=//p' <<<"$versions")"
    rm -rf "$work/spirv-headers"
    dpkg-deb -x "$(ls "$sources_dir/spirv-headers-binary_$ver"/*.deb)" "$work/spirv-headers"
    mkdir -p "$prefix/include"
    cp -r "$work/spirv-headers/usr/include/spirv" "$prefix/include/"
  else
    cmake_package spirv-headers . -DSPIRV_HEADERS_SKIP_EXAMPLES=ON
  fi
}
# The renderer's shader compiler (shaderc over glslang and SPIRV-Tools) is
# not here: no Windows program links it (the renderer's programs are
# compiled at build time by the host's tools).
for step in spirv_headers \
  libzstd libpng freetype harfbuzz libzip libsdl2 fmtlib asmjit capstone imgui; do
  t=$SECONDS
  "build_$step"
  say "$step built in $((SECONDS - t)) s"
done

# Only static libraries live here, so a package's private libraries are
# everyone's: pkg-config's plain query (which CMake's pkg_check_modules
# makes) must name them too.
for pc in "$prefix"/lib/pkgconfig/*.pc; do
  priv="$(sed -n 's/^Libs.private:[[:space:]]*//p' "$pc")"
  if [ -n "$priv" ]; then
    sed -i -e "s|^Libs:\(.*\)$|Libs:\1 $priv|" -e '/^Libs.private:/d' "$pc"
  fi
done

(cd "$prefix" && find . -type f ! -name '.talvex-*' -print0 | sort -z | xargs -0 sha256sum >.talvex-files.sha256)
printf '%s' "$key" >"$stamp"
rm -rf "$work"
say "done in $((SECONDS - started)) s: $prefix"
done_with
