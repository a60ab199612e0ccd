# Sourced by the test scripts: test_environment_setup starts a virtual display
# (Xvfb) when none is set and selects Mesa's software Vulkan device
# (lavapipe), whatever else is installed. test_environment_cleanup stops the
# display again.

xvfb_pid=""

test_environment_setup() {
  local lvp
  lvp="$(ls /usr/share/vulkan/icd.d/lvp_icd.*.json 2>/dev/null | head -n 1 || true)"
  if [ -n "$lvp" ]; then
    export VK_ICD_FILENAMES="$lvp"
    export VK_DRIVER_FILES="$lvp"
  fi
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
      if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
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
