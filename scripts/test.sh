#!/usr/bin/env bash
# Builds Quorvel with warnings as errors and runs every test under a virtual
# display; then the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (all but the web engine's), then a short run of
# every fuzz target; then the Windows build, cross-built, packaged and tested
# under Wine (scripts/windows.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=$(nproc)
# Each phase is a preset of CMakePresets.json (configure, build and test), so
# a person or an IDE builds and runs exactly what this script does. The test
# presets carry the tests' environment: the xcb platform, and the sanitizers'
# options (the leak check walks each thread's dynamic TLS at exit and crashed
# on the slots that an unloaded library, the HTTP module's, leaves behind;
# without following __tls_get_addr it has no such slots to walk). They run two
# tests at a time: the tests declare what they share (the rates file beside
# them, the display's focus; a window manager's tests run alone), and on two
# cores both suites end sooner so (58 s against 101 s, and 76 s against 107 s
# under the sanitizers). Presets are read from the source folder.
cd "$root"

# The display must not reset when its last client leaves: it refuses
# connections meanwhile, and the next test, or one starting beside the
# leaving one, cannot open it.
on_display() {
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
}

echo "== Build and test"
cmake --preset test
cmake --build --preset test -j"$jobs"
on_display ctest --preset test

echo "== Sanitizers"
cmake --preset asan
cmake --build --preset asan -j"$jobs"
on_display ctest --preset asan

echo "== Fuzz smoke runs"
cmake --preset fuzz
cmake --build --preset fuzz -j"$jobs"
ctest --preset fuzz

echo "== Windows, under Wine"
# Built to download from a bank on loopback, which the installer's test serves
# on that port.
"$root/scripts/windows.sh" "$root/build-win" \
  -DQUORVEL_BANK_URL=http://127.0.0.1:47613/stats/eurofxref/eurofxref-daily.xml
