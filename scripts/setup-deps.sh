#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the
# program need. Idempotent: when everything is present it only checks and exits.
set -euo pipefail

PACKAGES=(
  # toolchain; the sanitizer build's compiler (scripts/test.sh) with its
  # sanitizer runtimes
  build-essential cmake ninja-build ccache pkg-config git clang-16 libclang-rt-16-dev
  # the faster linker of the Linux builds (used when present)
  mold
  # the format check of added lines
  clang-format
  # tests and benchmarks (valgrind: the benchmarks' instruction counts under
  # callgrind, scripts/bench.sh --instructions)
  googletest libgtest-dev libgmock-dev libbenchmark-dev valgrind
  # platform: window, input, audio; SDL's message box on X11 and Wayland
  # (SDL 2.26 tries its own X11 box first, which needs the X server's core
  # fonts, then runs zenity; without either an error box is never shown)
  libsdl2-dev zenity
  # Vulkan: loader, lavapipe, validation, shader tools
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers vulkan-tools
  glslang-tools spirv-tools libshaderc-dev
  directx-headers-dev
  # virtual display and screenshots
  xvfb x11-apps imagemagick xauth libxcomposite-dev libxdamage-dev
  # data libraries
  nlohmann-json3-dev libfmt-dev libstb-dev libzstd-dev libxxhash-dev
  libconcurrentqueue-dev libzip-dev zlib1g-dev libdeflate-dev
  # text, images, UI (npm fetches the Orbitron fonts: scripts/setup-fonts.sh,
  # which installs Debian's npm only where no npm is on the machine: a Node.js
  # from elsewhere carries its own, and Debian's npm cannot be installed beside it)
  libfreetype-dev libharfbuzz-dev librsvg2-dev libcairo2-dev fonts-dejavu-core fonts-inter-variable
  # the prompt font's build (scripts/setup-fonts.sh, tools/promptfont)
  python3-fonttools
  libimgui-dev libgtk-3-dev
  # live code translator and its test oracles
  libasmjit-dev libcapstone-dev binutils-mips-linux-gnu gcc-mips-linux-gnu
  # fuzz targets (a clang build with libFuzzer)
  clang libclang-rt-14-dev
  # the Windows build (scripts/test-windows.sh): cross compiler with POSIX
  # threads, LLVM's linker and archiver of the sanitizer compiler's series
  # (cmake/mingw-w64-x86_64.cmake: ld.lld links, llvm-ar archives), zlib for
  # it, Wine to run the tests, Direct3D 12 for Wine. Wine's
  # preloader reserves the Windows address ranges before anything else is
  # mapped: without it a Wine process now and then finds its fixed shared
  # page taken and ends at start with status 1 ("failed to map the shared
  # user data", silent with WINEDEBUG=-all).
  g++-mingw-w64-x86-64-posix lld-16 llvm-16 libz-mingw-w64-dev wine64 wine64-preloader libvkd3d1
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  "$(dirname "$0")/setup-fonts.sh"
  exit 0
fi

echo "setup-deps: installing ${#missing[@]} package(s): ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Refresh the package lists unless they are recent (an hour).
if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -mmin -60 2>/dev/null | head -n 1)" ]; then
  $SUDO apt-get update -qq
fi
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup-deps: done"
"$(dirname "$0")/setup-fonts.sh"
