#!/usr/bin/env bash
# Builds the benchmarks (Release) and prints every figure with its goal:
#
#   bench/run.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build-bench in the source tree, configured with the
# bench preset (CMakePresets.json). The download's memory and speed against
# the curl tool come from one run of bench_download (five interleaved
# repetitions, medians); number writing and reading from
# bench_numbers; the start-up against a bare window, and with the news window
# against its reference figures, from bench/startup.sh (in BUILD_DIR-startup).
# Exits non-zero when a figure misses its goal.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-bench}")
"$root/scripts/deps.sh"
cmake -S "$root" --preset bench -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_download bench_numbers

status=0
echo "== Download (200 MB body from 127.0.0.1)"
"$build/bin/bench_download" 5 || status=1
echo "== Number writing and reading"
"$build/bin/bench_numbers" || status=1
echo "== Start-up (main window shown with the rate; news window kept hidden, then opening by itself)"
"$root/bench/startup.sh" "$build-startup" || status=1
exit $status
