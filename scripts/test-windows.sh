#!/usr/bin/env bash
# The Windows side: builds the whole tree but fuzz/ and the benchmarks with
# mingw-w64 (cmake/mingw-w64-x86_64.cmake, folder list in
# cmake/TalvexWindows.cmake) over the prefix of libraries cross-built from
# Debian's sources (scripts/windows-deps.sh, kept in the user's cache
# folder), and runs its GoogleTest programs under Wine with ctest, on a
# virtual display of its own with Vulkan on lavapipe (through Wine's Vulkan,
# which passes it to the system's loader).
#
#   scripts/test-windows.sh [--no-setup] [build|tests] [ctest arguments...]
#
# With no stage both run. --no-setup skips the package check (scripts/test.sh
# has done it). The build tree is build/windows (TALVEX_WINDOWS_BUILD_DIR);
# the tests' Wine prefix and display can be given (TALVEX_WINE_PREFIX,
# TALVEX_WINDOWS_DISPLAY: see below).
# The build stage first builds or checks the prefix; TALVEX_WINDOWS_TARGETS
# (scripts/run.sh --windows: korvalis64) builds only those targets.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

setup=1
if [ "${1:-}" = "--no-setup" ]; then
  setup=0
  shift
fi
stages="build tests"
# "launcher" is the script's own inner stage (see run_launcher).
if [ "${1:-}" = "build" ] || [ "${1:-}" = "tests" ] || [ "${1:-}" = "launcher" ]; then
  stages="$1"
  shift
fi
if [ "$setup" -eq 1 ]; then
  ./scripts/setup-deps.sh
fi

jobs="${TALVEX_JOBS:-$(nproc)}"
build="${TALVEX_WINDOWS_BUILD_DIR:-build/windows}"

# Debug without sanitizers (mingw-w64 has none) and without debug
# information (-g0). Every case these programs run also runs in the Linux
# sanitizer build, which keeps line tables for its reports; here a failed
# expectation still names its file and line (__FILE__/__LINE__), and a crash
# names the function from the symbol table. Debug information cost a fifth
# of the compile and a third of the link with mingw-w64's GNU ld (the
# translated and talvex test programs with their libraries: 725 -> 573
# CPU seconds).
build_windows() {
  local prefix
  prefix="$(TALVEX_JOBS="$jobs" ./scripts/windows-deps.sh --print-prefix)"
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g0 -DCMAKE_CXX_FLAGS_DEBUG=-g0 -DTALVEX_BUILD_TESTS=ON \
    -DTALVEX_WINDOWS_DEPS="$prefix" >/dev/null
  if [ -s "$build/windows-left-out.txt" ]; then
    echo "test-windows: left out of the Windows build:"
    sed 's/^/  /' "$build/windows-left-out.txt"
  fi
  # Each program's checks (its linker, cmake/CheckWindowsLinker.cmake; its
  # thread-exit step, cmake/CheckThreadExitOrder.cmake) are the target
  # windows_checks_<program>, which the whole build makes; a build of chosen
  # targets names theirs.
  local targets=() t
  if [ -n "${TALVEX_WINDOWS_TARGETS:-}" ]; then
    read -r -a targets <<<"$TALVEX_WINDOWS_TARGETS"
    for t in "${targets[@]}"; do
      if grep -q "^build windows_checks_$t:" "$build/build.ninja"; then
        targets+=("windows_checks_$t")
      fi
    done
    targets=(--target "${targets[@]}")
  fi
  cmake --build "$build" -j "$jobs" "${targets[@]}"
}

# ---- Wine ------------------------------------------------------------------
wine64="$(command -v wine64 || true)"
[ -n "$wine64" ] || wine64=/usr/lib/wine/wine64
wineserver="$(command -v wineserver || true)"
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver

# A private 64-bit prefix in the build tree, quiet, with no Mono or Gecko
# installers to ask about. TALVEX_WINE_PREFIX names another folder for it
# (scripts/repeat-tests.sh gives each of its runs at once one of its own,
# since runs side by side in one prefix would share its server, desktop and
# profile); the tests stage makes it there when it is not ready.
if [ "$stages" != "launcher" ]; then
  WINEPREFIX="${TALVEX_WINE_PREFIX:-$build/wine-prefix}"
  case "$WINEPREFIX" in
    /*) ;;
    *) WINEPREFIX="$root/$WINEPREFIX" ;;
  esac
  export WINEPREFIX
fi
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Registry settings a test run needs: unmanaged windows (no waits for a
# window manager that Xvfb does not have); no client-side copy of what GDI
# draws into a window (see below); and no crash dialog or debugger for a
# test program that crashes (death tests crash on purpose).
#
# The copy: with client-side graphics Wine keeps each shown window's GDI
# drawing in memory of its own and puts it back into the window's X window
# whenever the window is exposed, over the X windows inside it. A swap
# chain presents into such an inner X window (one per Vulkan surface), so
# an exposure handled after a frame was presented painted the copy, black
# since nothing draws into these windows with GDI, over the frame: the
# window's first map when the window's thread handled it late (on a loaded
# machine, after the first frames), or a second swap chain on the window,
# and every later grab saw black until the next present. With the setting
# off GDI draws into the X window itself and an exposure repaints nothing.
registry_settings() {
  cat <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
"ClientSideGraphics"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"=-
REG
}

# Makes the prefix once (wineboot -i), and applies the registry settings
# whenever they differ from those the prefix has (the stamp holds their
# hash, so a prefix made before a change gets it); the persistent server
# is already running.
prepare_prefix() {
  local stamp="$WINEPREFIX/.talvex-prefix-ready" settings
  settings="$(registry_settings | sha256sum | cut -c1-16)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$settings" ]; then
    return
  fi
  if [ ! -f "$stamp" ]; then
    "$wine64" wineboot -i >/dev/null 2>&1
  fi
  registry_settings >"$WINEPREFIX/talvex.reg"
  "$wine64" regedit /S "$(winepath_of "$WINEPREFIX/talvex.reg")" >/dev/null 2>&1
  echo "$settings" >"$stamp"
}

# Wine's drive Z: is the Unix root.
winepath_of() { echo "Z:$1" | tr '/' '\\'; }

run_tests() {
  # shellcheck source=scripts/virtual-display.sh
  . ./scripts/virtual-display.sh
  trap 'exec 9>&-; test_environment_cleanup; "$wineserver" -k 2>/dev/null || true' EXIT
  # A display of its own, whatever display is set (scripts/test.sh sets the
  # Linux run's, 1280 x 720): a grab reads the window's client area from
  # Wine's screen, and under Wine a client area that reaches beyond the
  # screen is read as black whole, so the 1600 x 900 windows of the UI tests
  # need a larger screen. TALVEX_WINDOWS_DISPLAY names one the caller
  # started for this run alone, 1920 x 1080 or larger (scripts/repeat-tests.sh
  # starts the displays of its runs at once one after the other, so that no
  # two pick the same number).
  unset DISPLAY WAYLAND_DISPLAY
  if [ -n "${TALVEX_WINDOWS_DISPLAY:-}" ]; then
    export DISPLAY="$TALVEX_WINDOWS_DISPLAY"
  fi
  TALVEX_DISPLAY_SIZE="${TALVEX_DISPLAY_SIZE:-1920x1080}" test_environment_setup
  if [ ! -f "$WINEPREFIX/.talvex-prefix-ready" ]; then
    rm -rf "$WINEPREFIX"
  fi
  mkdir -p "$WINEPREFIX"
  # One persistent server: each test program then starts in a twentieth of
  # a second instead of seconds. (One still running from an earlier run of
  # this prefix serves as well.)
  "$wineserver" -p || true
  prepare_prefix
  # The system services and the desktop start here, away from ctest: started
  # by a test program they would hold its output pipe open, and ctest would
  # wait for them.
  "$wine64" wineboot >/dev/null 2>&1
  keep_desktop_open
  local status=0
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE launcher "$@" || status=$?
  # This prefix's server and desktop end before the launcher's start.
  exec 9>&-
  "$wineserver" -k 2>/dev/null || true
  run_launcher "$@" || status=$?
  return $status
}

# The program's launcher test (label launcher) starts korvalis64.exe as a
# user would: in a fresh Wine prefix, so that its profile (the local
# application data folder the test checks) is this run's alone, on a
# 1920 x 1080 display of its own, where the 1600 x 900 window fits. The
# program opens WASAPI's default device and stops without one, so ALSA's
# default device, under Wine's audio driver, is its null device (through the
# .asoundrc of a home folder in the profile). The prefix is made and removed
# here; the test runs in the inner stage.
run_launcher() {
  if ! ctest --test-dir "$build" -N -L launcher "$@" | grep -q "Total Tests: [1-9]"; then
    return 0
  fi
  local profile status=0
  profile="$(mktemp -d "${TMPDIR:-/tmp}/talvex-profile.XXXXXX")"
  mkdir -p "$profile/home"
  printf 'pcm.!default {\n  type null\n}\n' >"$profile/home/.asoundrc"
  HOME="$profile/home" TALVEX_DISPLAY_SIZE=1920x1080 WINEPREFIX="$profile/wine-prefix" TALVEX_WINDOWS_BUILD_DIR="$build" \
    ./scripts/own-display.sh "$root/scripts/test-windows.sh" --no-setup launcher "$@" || status=$?
  rm -rf "$profile"
  return $status
}

# The inner stage: the fresh prefix (WINEPREFIX) on the display given, with
# the test environment of run_tests (lavapipe) inherited.
launcher_stage() {
  trap 'exec 9>&-; "$wineserver" -k 2>/dev/null || true' EXIT
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p || true
  prepare_prefix
  "$wine64" wineboot >/dev/null 2>&1
  keep_desktop_open
  ctest --test-dir "$build" --output-on-failure -L launcher "$@"
}

# The desktop (explorer.exe, which loads the X11 graphics driver for the
# window station) closes a second after its last other Wine process ends,
# and the next program that opens a window starts it again. A desktop whose
# start failed stays without a graphics driver for every program started
# while another still runs: Vulkan then lacks VK_KHR_win32_surface, and
# every Vulkan and Direct3D 12 test from that point fails. So one desktop
# serves the whole run: a Wine process that waits on a pipe until the
# script ends keeps it open.
keep_desktop_open() {
  local pipe
  pipe="$(mktemp -u "${TMPDIR:-/tmp}/talvex-desktop.XXXXXX")"
  mkfifo -m 600 "$pipe"
  "$wine64" cmd.exe <"$pipe" >/dev/null 2>&1 &
  exec 9>"$pipe"
  rm -f "$pipe"
}

for stage in $stages; do
  case "$stage" in
    build) build_windows ;;
    tests) run_tests "$@" ;;
    launcher) launcher_stage "$@" ;;
  esac
done
