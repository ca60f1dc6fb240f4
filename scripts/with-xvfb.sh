#!/usr/bin/env bash
# Runs a command on a private virtual X display and stops the display after it:
#   bash scripts/with-xvfb.sh [--wm] COMMAND [ARG...]
# With --wm the openbox window manager runs on the display too, so windows get
# frames. The command sees DISPLAY and QT_QPA_PLATFORM=xcb; its exit status is
# the script's.
set -euo pipefail

wm=0
if [[ ${1:-} == --wm ]]; then
  wm=1
  shift
fi
((${#@})) || { echo "usage: with-xvfb.sh [--wm] COMMAND [ARG...]" >&2; exit 2; }

state=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$state"
}
trap cleanup EXIT

# Waits up to 20 s for a condition, checking it every tenth of a second.
wait_for() {
  local tries=200
  until "$@"; do
    ((--tries)) || return 1
    sleep 0.1
  done
}

# Xvfb picks a free display number and writes it to the file.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$state/display" 2>"$state/xvfb.log" &
pids+=($!)
wait_for test -s "$state/display" || { cat "$state/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$state/display")"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

if ((wm)); then
  openbox >"$state/openbox.log" 2>&1 &
  pids+=($!)
  wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  wait_for wm_running || { cat "$state/openbox.log" >&2; echo "openbox did not start" >&2; exit 1; }
fi

set +e
"$@"
status=$?
set -e
exit $status
