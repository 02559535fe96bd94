#!/usr/bin/env bash
# scripts/virtual-display.sh: the display it starts is one no other server
# held and answers; a server that never comes up, or one that names a
# display nobody serves, makes it fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/virtual-display.sh"
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Another server holds a display first; ours must take a different one.
unset DISPLAY
start_virtual_display "$work/first.log" || fail "the first display did not come up"
pids+=("$VIRTUAL_DISPLAY_PID")
held=$DISPLAY
unset DISPLAY
start_virtual_display "$work/second.log" || fail "the second display did not come up"
pids+=("$VIRTUAL_DISPLAY_PID")
[ "$DISPLAY" != "$held" ] || fail "both servers on $held"
xdpyinfo >/dev/null 2>&1 || fail "$DISPLAY does not answer"
# The display is served by the server the script started, not by the other.
ss -xlpn | grep -F "/tmp/.X11-unix/X${DISPLAY#:} " | grep -qF "pid=$VIRTUAL_DISPLAY_PID," \
  || fail "$DISPLAY is not served by $VIRTUAL_DISPLAY_PID"

# Stand-ins for Xvfb: one that fails at once, and one that names a display
# but serves none.
mkdir "$work/bin"
printf '#!/bin/sh\necho "cannot open display" >&2\nexit 1\n' >"$work/bin/Xvfb"
chmod +x "$work/bin/Xvfb"
unset DISPLAY
if PATH="$work/bin:$PATH" start_virtual_display "$work/failing.log" 2>"$work/failing.err"; then
  fail "a server that exits was taken for a display"
fi
grep -q "did not come up" "$work/failing.err" || fail "no reason given: $(cat "$work/failing.err")"
grep -q "cannot open display" "$work/failing.err" || fail "the server's own words were not passed on"
[ -z "${DISPLAY:-}" ] || fail "DISPLAY set to $DISPLAY after a failure"

printf '#!/bin/sh\necho 987 >&3\nexec sleep 30\n' >"$work/bin/Xvfb"
if PATH="$work/bin:$PATH" start_virtual_display "$work/silent.log" 2>"$work/silent.err"; then
  fail "a display nobody serves was taken"
fi
grep -q "does not answer" "$work/silent.err" || fail "no reason given: $(cat "$work/silent.err")"
[ -z "${DISPLAY:-}" ] || fail "DISPLAY set to $DISPLAY after a failure"
echo "virtual display: chosen free, failures reported"
