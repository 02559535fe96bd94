# Sourced by the scripts that need a display where there is none:
#
#   start_virtual_display LOG
#
# starts Xvfb on a display no other X server holds, waits until it accepts
# connections and exports DISPLAY for it; VIRTUAL_DISPLAY_PID is its process.
# Xvfb picks the display itself (-displayfd) and writes its number once it is
# ready. Returns non-zero, saying why on standard error with the end of LOG
# (the server's own output), when no server comes up within ten seconds or
# the one that came does not answer.
start_virtual_display() {
  local log=$1 ready number
  ready=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" >"$log" 2>&1 &
  VIRTUAL_DISPLAY_PID=$!
  for _ in $(seq 100); do
    if [ -s "$ready" ] || ! kill -0 "$VIRTUAL_DISPLAY_PID" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  number=$(tr -dc '0-9' <"$ready")
  rm -f "$ready"
  if [ -z "$number" ]; then
    echo "The virtual display (Xvfb) did not come up:" >&2
    tail -n 20 "$log" >&2
    kill "$VIRTUAL_DISPLAY_PID" 2>/dev/null || true
    return 1
  fi
  if ! DISPLAY=:$number xdpyinfo >/dev/null 2>&1; then
    echo "The virtual display :$number does not answer:" >&2
    tail -n 20 "$log" >&2
    kill "$VIRTUAL_DISPLAY_PID" 2>/dev/null || true
    return 1
  fi
  export DISPLAY=:$number
}
