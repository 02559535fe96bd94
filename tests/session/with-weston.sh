#!/usr/bin/env bash
# Runs a command as a client of a Wayland compositor of its own, with no X
# server: weston on its headless backend, with a socket in a runtime folder
# made for it. Waits until the compositor answers, runs the command and stops
# the compositor again. Fails, never skips, when weston cannot come up.
#
# The headless backend draws nothing unless given a renderer: pixman, on the
# processor, so that screenshots show what the clients drew, without a GPU or
# OpenGL. The debug protocol lets the test read the compositor's scene graph
# (weston-debug) and take screenshots (weston-screenshooter). An idle time of
# 0 keeps the screen from ever being locked or blanked during a slow run.
# QUORVEL_WESTON_MODULES names more weston modules to load (the tests' seat:
# the headless backend has no keyboard); QUORVEL_WESTON_KEYS, a FIFO made
# here, is where the command types keys on that seat (weston_seat.c).
set -uo pipefail
unset DISPLAY
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
socket=quorvel-test
weston=
cleanup() {
  if [ -n "$weston" ]; then
    kill "$weston" 2>/dev/null
    wait "$weston" 2>/dev/null
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT
export QUORVEL_WESTON_KEYS=$runtime/keys
mkfifo "$QUORVEL_WESTON_KEYS" || exit 1

weston --backend=headless-backend.so --use-pixman --width=1280 --height=1024 --socket="$socket" \
  --no-config --debug --idle-time=0 ${QUORVEL_WESTON_MODULES:+--modules="$QUORVEL_WESTON_MODULES"} \
  --log="$runtime/weston.log" &
weston=$!

# Up when a client is served: weston-debug lists the debug streams once it is
# connected.
up() { WAYLAND_DISPLAY=$socket weston-debug -l >/dev/null 2>&1; }
for _ in $(seq 1 200); do
  up && break
  if ! kill -0 "$weston" 2>/dev/null; then
    echo "with-weston: weston ended before it served clients:" >&2
    cat "$runtime/weston.log" >&2
    weston=
    exit 1
  fi
  sleep 0.05
done
if ! up; then
  echo "with-weston: weston did not serve clients within 10 s:" >&2
  cat "$runtime/weston.log" >&2
  exit 1
fi

export WAYLAND_DISPLAY=$socket
export QT_QPA_PLATFORM=wayland
"$@"
status=$?
exit $status
