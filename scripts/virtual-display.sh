# Sourced by the test scripts: test_environment_setup starts a virtual display
# (Xvfb) when none is set and selects the tests' software Vulkan device,
# whatever else is installed: the lavapipe of Mesa 25 that
# scripts/test-vulkan-driver.sh keeps in the user's cache folder (downloaded
# there first when missing), through its ICD file and the library path its
# libdrm needs (Wine's Vulkan passes both on to the system's loader). TALVEX_TEST_VULKAN=system selects the system's
# lavapipe instead (Debian 12's Mesa 22.3, which the program runs on here).
# The first set-up of a run prints the device and its driver.
# test_environment_cleanup stops the display again.

xvfb_pid=""

# Selects the tests' Vulkan driver; fails when it cannot be set up.
select_test_vulkan_driver() {
  local icd folder
  if [ "${TALVEX_TEST_VULKAN:-mesa25}" = "system" ]; then
    icd="$(ls /usr/share/vulkan/icd.d/lvp_icd.*.json 2>/dev/null | head -n 1 || true)"
    if [ -z "$icd" ]; then
      echo "virtual-display: the system has no lavapipe (mesa-vulkan-drivers; scripts/setup-deps.sh installs it)" >&2
      return 1
    fi
  else
    # In place it is found at once; otherwise it is downloaded now.
    if ! folder="$("$(dirname "${BASH_SOURCE[0]}")/test-vulkan-driver.sh")"; then
      echo "virtual-display: the tests' Vulkan driver could not be set up (scripts/test-vulkan-driver.sh)" >&2
      return 1
    fi
    icd="$folder/lvp_icd.json"
    export LD_LIBRARY_PATH="$folder/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  fi
  export VK_ICD_FILENAMES="$icd"
  export VK_DRIVER_FILES="$icd"
  # Once per run (the Windows stage's set-up runs in a child of the first).
  if [ -z "${TALVEX_TEST_VULKAN_SHOWN:-}" ]; then
    export TALVEX_TEST_VULKAN_SHOWN=1
    vulkaninfo --summary 2>/dev/null | awk -v icd="$icd" -F ' = ' '
      { sub(/^[ \t]+/, "", $1); sub(/[ \t]+$/, "", $1) }
      $1 == "deviceName" && device == "" { device = $2 }
      $1 == "driverInfo" && driver == "" { driver = $2 }
      $1 == "apiVersion" && api == "" { api = $2 }
      END {
        if (device == "") print "test Vulkan device: none found through " icd
        else print "test Vulkan device: " device ", driver " driver ", Vulkan " api " (" icd ")"
      }'
  fi
}

# A display number is free when no server holds it: no lock file, or a lock
# file left by a server that has died (killed test runs leave these behind,
# and the server removes such a lock itself when it starts). A socket with no
# live lock beside it may belong to a server still starting: passed over.
display_number_free() {
  local lock="/tmp/.X$1-lock" pid
  if [ -e "$lock" ]; then
    pid=$(tr -d ' \n' < "$lock" 2>/dev/null || true)
    case "$pid" in
      '' | *[!0-9]*) return 1 ;;
    esac
    kill -0 "$pid" 2>/dev/null && return 1
    return 0
  fi
  [ ! -e "/tmp/.X11-unix/X$1" ]
}

test_environment_setup() {
  select_test_vulkan_driver || return 1
  # lavapipe compiles each pipeline with LLVM; the tests draw small pictures,
  # so its optimisation passes cost far more than they save (a cold picture
  # test of the renderer: 63 s with them, 27 s without). What is drawn is the
  # same.
  export GALLIVM_PERF="${GALLIVM_PERF:-nopt}"
  # No session bus runs beside the display: the toolkit's accessibility
  # bridge would fork a bus launcher from threaded test programs (see
  # own-display.sh).
  export NO_AT_BRIDGE=1
  # -noreset: the server does not reset when its last client leaves, so a
  # test started at that moment still connects.
  # TALVEX_DISPLAY_SIZE (default 1280x720) sets the screen's size.
  # A display number whose server does not come up (another user's stale
  # socket, a server that died) is passed over; with none free the set-up
  # fails, naming the numbers it tried.
  if [ -z "${DISPLAY:-}" ]; then
    local n
    for n in $(seq 90 120); do
      if display_number_free "$n"; then
        Xvfb ":$n" -screen 0 "${TALVEX_DISPLAY_SIZE:-1280x720}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 1 50); do
          [ -e "/tmp/.X11-unix/X$n" ] && break
          kill -0 "$xvfb_pid" 2>/dev/null || break
          sleep 0.1
        done
        if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
          export DISPLAY=":$n"
          break
        fi
        kill "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
      fi
    done
    if [ -z "${DISPLAY:-}" ]; then
      echo "virtual-display: no virtual display could be started on :90 to :120 (each is taken or its server did not start)" >&2
      return 1
    fi
  fi
}

test_environment_cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}
