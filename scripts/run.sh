#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the program with the
# arguments given, in its own folder (where its assets and controller
# database lie; the program keeps its files in the user's data folder unless
# that folder holds "portable.txt").
#
# Without a display it starts a virtual one (Xvfb, 1920x1080) with Mesa's
# software Vulkan device, and without an audio device SDL's dummy audio
# driver (under Wine: ALSA's null device); it says so in both cases.
#
#   scripts/run.sh [--windows] [program arguments...]
#
# --windows builds the Windows program (korvalis64.exe) instead, and only
# what it needs, with the libraries cross-built from Debian's sources
# (scripts/windows-deps.sh: the prefix the tests use, from the same cache),
# in the Windows test tree (build/windows, or TALVEX_WINDOWS_BUILD_DIR: a
# tree of its own would compile the same libraries a second time), and
# starts it under Wine in the user's Wine prefix (WINEPREFIX, or Wine's
# default).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

windows=0
if [ "${1:-}" = "--windows" ]; then
  windows=1
  shift
fi

./scripts/setup-deps.sh
if [ "$windows" -eq 1 ]; then
  windows_build="${TALVEX_WINDOWS_BUILD_DIR:-build/windows}"
  TALVEX_WINDOWS_BUILD_DIR="$windows_build" TALVEX_WINDOWS_TARGETS=korvalis64 \
    ./scripts/test-windows.sh --no-setup build
  case "$windows_build" in
    /*) program_dir="$windows_build/src/main" ;;
    *) program_dir="$root/$windows_build/src/main" ;;
  esac
  program=korvalis64.exe
else
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVEX_BUILD_TESTS=OFF >/dev/null
  cmake --build build/release -j "${TALVEX_JOBS:-$(nproc)}" --target korvalis64
  program_dir="$root/build/release/src/main"
  program=korvalis64
fi
if [ ! -f "$program_dir/$program" ]; then
  echo "run.sh: the build made no program at $program_dir/$program" >&2
  exit 1
fi

if [ "$windows" -eq 1 ]; then
  # A 64-bit prefix, made on first use without asking for the .NET or
  # browser components the program does not use.
  export WINEARCH=win64
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
  wine64="$(command -v wine64 || true)"
  [ -n "$wine64" ] || wine64=/usr/lib/wine/wine64
fi

xvfb_pid=""
alsa_null=""
unmanaged_key=""
cleanup() {
  if [ -n "$unmanaged_key" ]; then
    "$wine64" reg delete "$unmanaged_key" /f >/dev/null 2>&1 || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
  fi
  if [ -n "$alsa_null" ]; then
    rm -f "$alsa_null"
  fi
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.1
      done
      break
    fi
  done
  if [ -z "$xvfb_pid" ]; then
    echo "run.sh: no display is set and no virtual display could be started" >&2
    exit 1
  fi
  lvp="$(ls /usr/share/vulkan/icd.d/lvp_icd.*.json 2>/dev/null | head -n 1 || true)"
  if [ -n "$lvp" ]; then
    export VK_ICD_FILENAMES="$lvp"
    export VK_DRIVER_FILES="$lvp"
  fi
  echo "run.sh: no display is set: the program runs on a virtual display ($DISPLAY, 1920x1080, Mesa's software Vulkan)."
  # Wine's X11 driver hands the program's top-level windows to the window
  # manager, and when one is hidden (an error box answered, a window
  # closed) it waits up to 2 s for the manager to withdraw it. The virtual
  # display has no window manager, so the program stood still 2 s at each:
  # for this run its windows are left unmanaged (Wine's per-program
  # setting, in a key of the user's prefix made here and removed at the end;
  # a key the user made is left alone).
  if [ "$windows" -eq 1 ]; then
    key='HKCU\Software\Wine\AppDefaults\korvalis64.exe'
    if ! "$wine64" reg query "$key" >/dev/null 2>&1 &&
      "$wine64" reg add "$key\X11 Driver" /v Managed /t REG_SZ /d N /f >/dev/null 2>&1; then
      unmanaged_key="$key"
    fi
  fi
fi

# An audio device: a sound card, or a sound server of the user's session.
has_audio_device() {
  compgen -G "/dev/snd/pcmC*D*p" >/dev/null && return 0
  [ -n "${PULSE_SERVER:-}" ] && return 0
  [ -n "${XDG_RUNTIME_DIR:-}" ] && { [ -S "$XDG_RUNTIME_DIR/pulse/native" ] || [ -S "$XDG_RUNTIME_DIR/pipewire-0" ]; } && return 0
  return 1
}
if [ "$windows" -eq 1 ] && ! has_audio_device; then
  # The Windows program always opens WASAPI's default device (it sets
  # SDL_AUDIODRIVER itself) and stops without one. Wine's ALSA driver gets
  # ALSA's null device as its default instead: a configuration file read
  # after the system's, so the user's own files stay as they are.
  alsa_null="$(mktemp "${TMPDIR:-/tmp}/talvex-alsa-null.XXXXXX")"
  printf 'pcm.!default {\n  type null\n}\n' >"$alsa_null"
  export ALSA_CONFIG_PATH="${ALSA_CONFIG_PATH:-/usr/share/alsa/alsa.conf}:$alsa_null"
  echo "run.sh: no audio device was found: under Wine the program plays its sound to ALSA's null device (silent)."
elif [ -z "${SDL_AUDIODRIVER:-}" ] && ! has_audio_device; then
  export SDL_AUDIODRIVER=dummy
  echo "run.sh: no audio device was found: the program plays its sound to SDL's dummy audio driver (silent)."
fi

cd "$program_dir"
status=0
if [ "$windows" -eq 1 ]; then
  "$wine64" "./$program" "$@" || status=$?
else
  "./$program" "$@" || status=$?
fi
exit "$status"
