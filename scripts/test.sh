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
export QT_QPA_PLATFORM=xcb
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The leak check walks each thread's dynamic TLS at exit and crashed on the
# slots that an unloaded library (the HTTP module's) leaves behind; without
# following __tls_get_addr it has no such slots to walk.
export ASAN_OPTIONS="intercept_tls_get_addr=0"

# Two tests at a time: the tests declare what they share (the rates file
# beside them, the display's focus; a window manager's tests run alone), and
# on two cores both suites end sooner so (58 s against 101 s, and 76 s against
# 107 s under the sanitizers). The display must not reset when its last
# client leaves: it refuses connections meanwhile, and the next test, or one
# starting beside the leaving one, cannot open it.
run_ctest() { # build dir, extra ctest arguments
  local dir=$1; shift
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$dir" --output-on-failure --timeout 600 -j2 "$@"
}

echo "== Build and test"
cmake -S "$root" -B "$root/build-test" -G Ninja -DQUORVEL_WERROR=ON
cmake --build "$root/build-test" -j"$jobs"
run_ctest "$root/build-test"

echo "== Sanitizers"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DQUORVEL_WERROR=ON -DQUORVEL_SANITIZE=ON -DQUORVEL_WEBENGINE=OFF
cmake --build "$root/build-asan" -j"$jobs"
run_ctest "$root/build-asan" -LE "webengine|fuzz"

echo "== Fuzz smoke runs"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DQUORVEL_BUILD_FUZZ=ON -DQUORVEL_WEBENGINE=OFF
cmake --build "$root/build-fuzz" -j"$jobs"
ctest --test-dir "$root/build-fuzz" --output-on-failure -L fuzz

echo "== Windows, under Wine"
# Built to download from a bank on loopback, which the installer's test serves
# on that port.
"$root/scripts/windows.sh" "$root/build-win" \
  -DQUORVEL_BANK_URL=http://127.0.0.1:47613/stats/eurofxref/eurofxref-daily.xml
