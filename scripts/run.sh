#!/usr/bin/env bash
# Builds Quorvel and starts it. Without a display, it starts the program on a
# virtual display, saves a screenshot of the screen and names the file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build-release"
# The build as it is installed and packaged (CMakePresets.json), in build-release.
cmake -S "$root" --preset release
cmake --build "$build" -j"$(nproc)"
program="$build/bin/quorvel"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

shot="$root/quorvel-screenshot.png"
. "$root/scripts/virtual-display.sh"
xvfb_log=$(mktemp)
trap 'kill "${VIRTUAL_DISPLAY_PID:-}" 2>/dev/null || true; rm -f "$xvfb_log"' EXIT
start_virtual_display "$xvfb_log"
"$program" &
app=$!
sleep "${QUORVEL_SCREENSHOT_DELAY:-6}"
import -window root "$shot"
if ! kill -0 "$app" 2>/dev/null; then
  status=0
  wait "$app" || status=$?
  echo "Quorvel ended before its screenshot (exit status $status)" >&2
  exit 1
fi
kill "$app"
wait "$app" 2>/dev/null || true
echo "No display here: Quorvel ran on a virtual display; screenshot saved to $shot"
