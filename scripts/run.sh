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
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display "$program" &
app=$!
sleep "${QUORVEL_SCREENSHOT_DELAY:-6}"
DISPLAY=$display import -window root "$shot"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
echo "No display here: Quorvel ran on a virtual display; screenshot saved to $shot"
