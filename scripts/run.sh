#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the program with the
# arguments given, in its own folder (where its assets and controller
# database lie; the program keeps its files in the user's data folder unless
# that folder holds "portable.txt").
#
# Without a display it starts a virtual one (Xvfb, 1920x1080) with Mesa's
# software Vulkan device, and without an audio device SDL's dummy audio
# driver; it says so in both cases.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

./scripts/setup-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVEX_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "${TALVEX_JOBS:-$(nproc)}" --target korvalis64

program_dir="$root/build/release/src/main"
if [ ! -x "$program_dir/korvalis64" ]; then
  echo "run.sh: the build made no program at $program_dir/korvalis64" >&2
  exit 1
fi

xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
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
fi

# An audio device: a sound card, or a sound server of the user's session.
has_audio_device() {
  compgen -G "/dev/snd/pcmC*D*p" >/dev/null && return 0
  [ -n "${PULSE_SERVER:-}" ] && return 0
  [ -n "${XDG_RUNTIME_DIR:-}" ] && { [ -S "$XDG_RUNTIME_DIR/pulse/native" ] || [ -S "$XDG_RUNTIME_DIR/pipewire-0" ]; } && return 0
  return 1
}
if [ -z "${SDL_AUDIODRIVER:-}" ] && ! has_audio_device; then
  export SDL_AUDIODRIVER=dummy
  echo "run.sh: no audio device was found: the program plays its sound to SDL's dummy audio driver (silent)."
fi

cd "$program_dir"
status=0
./korvalis64 "$@" || status=$?
exit "$status"
