#!/usr/bin/env bash
# Runs every libFuzzer target for as long as you ask, one after the other:
#
#   tests/fuzz/run.sh SECONDS [BUILD_DIR]
#
# SECONDS is the time each target gets. BUILD_DIR (default: build-fuzz in the
# source tree) is configured with the fuzz preset, with clang, as the test
# command does.
# Each target starts from its seed corpus (tests/fuzz/corpus/<area>) plus
# whatever earlier runs in the same BUILD_DIR found, kept in
# BUILD_DIR/fuzz-corpus/<area>; the source tree is never written. The first
# target that fails stops the script; its input is saved as
# BUILD_DIR/fuzz-artifacts/<target>-crash-<hash> (or -timeout-, -oom-) and
# replays with: BUILD_DIR/bin/<target> THAT_FILE. Each run's output is in
# BUILD_DIR/fuzz-artifacts/<target>.log.
set -euo pipefail
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -eq 0 ]; then
  sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
seconds=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${2:-$root/build-fuzz}")
"$root/scripts/deps.sh"
cmake -S "$root" --preset fuzz -B "$build" >/dev/null
mapfile -t targets < <(cd "$root/tests/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

mkdir -p "$build/fuzz-artifacts"
for target in "${targets[@]}"; do
  area=${target#fuzz_}
  corpus=$build/fuzz-corpus/$area
  mkdir -p "$corpus"
  cp -n "$root/tests/fuzz/corpus/$area"/* "$corpus"/ 2>/dev/null || true
  log=$build/fuzz-artifacts/$target.log
  echo "== $target: $seconds s (log: $log)"
  if ! "$build/bin/$target" -max_total_time="$seconds" -timeout=10 \
       -artifact_prefix="$build/fuzz-artifacts/$target-" "$corpus" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$target failed; the input is in $build/fuzz-artifacts/" >&2
    exit 1
  fi
  grep -E '^Done ' "$log" || true
done
echo "All fuzz targets ran $seconds s each without a failure."
