#!/usr/bin/env bash
# Runs a command with a private PulseAudio server whose default sink is a null
# sink, and stops the server afterwards. Tests read that sink's monitor.
#
# The server lives in a temporary directory of its own (socket, runtime and
# state files, cookie), so it works as root, without a D-Bus session and beside
# any server that already runs. Every wait is bounded. When the server cannot
# start, the command still runs and the audio tests skip, saying why.
# Returns the command's exit status.
set -uo pipefail

if (($# == 0)); then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/pelorvane-pulse.XXXXXX") || exit 1
server_pid=

stop_server() {
  if [[ -n $server_pid ]] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null
    for _ in $(seq 50); do
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  server_pid=
  rm -rf "$dir"
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The null sink runs at the rate of the editor's sounds. Without rewinds its
# monitor starts delivering at once and never drops the head of a new stream.
cat >"$dir/server.pa" <<EOF
load-module module-null-sink sink_name=pelorvane_null rate=22050 channels=1 norewinds=1 sink_properties=device.description=PelorvaneNull
set-default-sink pelorvane_null
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
EOF

if command -v pulseaudio >/dev/null; then
  # As root a user-mode server only warns; its home, runtime and state paths
  # all point into the temporary directory so nothing outside it is touched.
  env -u DBUS_SESSION_BUS_ADDRESS HOME="$dir" XDG_RUNTIME_DIR="$dir" \
    PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
    pulseaudio -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 \
    --disallow-exit --use-pid-file=no --disable-shm=yes --system=no \
    --log-target=file:"$dir/server.log" </dev/null >/dev/null 2>&1 &
  server_pid=$!
fi

export PULSE_SERVER="unix:$dir/native"
ready=no
if [[ -n $server_pid ]]; then
  deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    if timeout 2 pactl info >/dev/null 2>&1; then
      ready=yes
      break
    fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
fi

if [[ $ready == yes ]]; then
  export XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir/runtime" \
    PULSE_COOKIE="$dir/.config/pulse/cookie"
  # Audio tests fail rather than skip when they cannot reach this server.
  export PELORVANE_REQUIRE_AUDIO=1
else
  echo "with-pulseaudio: the private PulseAudio server did not start; audio tests will skip." >&2
  [[ -f $dir/server.log ]] && sed 's/^/with-pulseaudio: /' "$dir/server.log" >&2
  unset PULSE_SERVER
fi

"$@"
status=$?
stop_server
exit $status
