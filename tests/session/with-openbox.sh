#!/usr/bin/env bash
# Runs a command on $DISPLAY with openbox managing the windows: starts the
# window manager, waits until it has announced itself on the root window,
# runs the command and stops the window manager again.
set -uo pipefail
if [ -z "${DISPLAY:-}" ]; then
  echo "with-openbox: no DISPLAY to run a window manager on" >&2
  exit 1
fi
# The root window names the manager's check window, and that window, still
# there, names itself: a mark left by a manager that is gone does not count.
wm_announced() {
  local check id own
  check=$(xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 1
  [[ $check =~ window\ id\ \#\ (0x[0-9a-fA-F]+) ]] || return 1
  id=${BASH_REMATCH[1]}
  own=$(xprop -id "$id" -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 1
  [[ $own == *"window id # $id"* ]]
}
# A display that has its window manager already (a desktop session) is used as
# it is.
if wm_announced; then
  exec "$@"
fi

# A configuration of our own: no user's theme or key bindings, no autostart.
config_home=$(mktemp -d)
trap 'rm -rf "$config_home"' EXIT
XDG_CONFIG_HOME=$config_home openbox --sm-disable >"$config_home/openbox.log" 2>&1 &
wm=$!

for _ in $(seq 1 200); do
  wm_announced && break
  if ! kill -0 "$wm" 2>/dev/null; then
    echo "with-openbox: openbox ended before it managed the display:" >&2
    cat "$config_home/openbox.log" >&2
    exit 1
  fi
  sleep 0.05
done
if ! wm_announced; then
  echo "with-openbox: openbox did not announce itself within 10 s" >&2
  kill "$wm" 2>/dev/null
  exit 1
fi

"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
# The next window manager on this display must not find the old one's mark.
xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null
exit $status
