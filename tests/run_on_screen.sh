#!/usr/bin/env bash
# Runs a test program on an X server of its own (Xvfb on the first free
# display, so that runs in parallel never meet) with Qt's xcb platform, for
# the tests that judge what the screen itself shows. Fails, saying so, when
# Xvfb is missing.
#
#     tests/run_on_screen.sh build-test/tests/app_tests --gtest_filter='*OnScreen*'
#
# With --window-manager first, openbox manages the server's windows (stacking,
# focus, transient dialogs), and SKELVOR_WINDOW_MANAGER names it to the
# tests; fails, saying so, when openbox is missing.
set -euo pipefail

window_manager=""
if [ "${1:-}" = "--window-manager" ]; then
  shift
  if ! command -v openbox >/dev/null || ! command -v xprop >/dev/null || ! command -v xdotool >/dev/null; then
    echo "openbox, xprop or xdotool is missing (scripts/install-deps.sh installs them): the on-screen tests cannot run"
    exit 1
  fi
  window_manager=openbox
fi

if ! command -v Xvfb >/dev/null; then
  echo "Xvfb is missing (scripts/install-deps.sh installs it): the on-screen tests cannot run"
  exit 1
fi

scratch=$(mktemp -d)
server=""
manager=""
cleanup() {
  if [ -n "$manager" ]; then
    kill "$manager" 2>/dev/null || true
    wait "$manager" 2>/dev/null || true
  fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The server writes its display number to the pipe once it takes
# connections; reading it waits for that, and reads nothing when the server
# could not start.
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset \
  3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
server=$!
display=""
read -r display <"$scratch/display" || true
if [ -z "$display" ]; then
  echo "Xvfb did not start:"
  cat "$scratch/xvfb.log"
  exit 1
fi

export DISPLAY=":$display"
if [ -n "$window_manager" ]; then
  openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
  manager=$!
  # It manages the screen once it names itself on the root window.
  for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
      break
    fi
    sleep 0.1
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    echo "openbox did not start:"
    cat "$scratch/openbox.log"
    exit 1
  fi
  export SKELVOR_WINDOW_MANAGER="$window_manager"
fi
export QT_QPA_PLATFORM=xcb
# The screen is the only one the program sees; no scale of the desktop's.
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
export QT_ENABLE_HIGHDPI_SCALING=0
# On a real X server the web engine keeps some strings until the process
# ends; the leak check tells them apart only from a full stack (its code has
# no frame pointers for the quick walk), and only this run needs that. A
# local used after its function returned is caught, as in `make test`, also
# when this script is run by hand.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0:detect_stack_use_after_return=1"
set +e
"$@"
status=$?
set -e
exit "$status"
