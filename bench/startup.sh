#!/usr/bin/env bash
# Start-up benchmark: builds the program with the news window's draw fixed at
# "stay hidden" and an exit once the main window is painted, serves the rates
# file from loopback, and compares the program's start (wall time, peak memory
# of the process and its children) with a bare Qt window and with the floor,
# the same window with the shared OpenGL context that the web engine needs.
#
#   bench/startup.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR defaults to build-bench-startup in the source tree, ROUNDS to 8.
# Exits non-zero when the program misses its goal against the floor.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench-startup}
rounds=${2:-8}
port=${QUORVEL_BENCH_PORT:-18917}

serve=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$serve"
}
trap cleanup EXIT

mkdir -p "$serve/stats/eurofxref"
cat > "$serve/stats/eurofxref/eurofxref-daily.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<gesmes:Envelope xmlns:gesmes="http://www.gesmes.org/xml/2002-08-01" xmlns="http://www.ecb.int/vocabulary/2002-08-01/eurofxref">
	<gesmes:subject>Reference rates</gesmes:subject>
	<gesmes:Sender>
		<gesmes:name>European Central Bank</gesmes:name>
	</gesmes:Sender>
	<Cube>
		<Cube time='2026-12-15'>
			<Cube currency='USD' rate='1.0865'/>
			<Cube currency='JPY' rate='161.58'/>
			<Cube currency='GBP' rate='0.85513'/>
			<Cube currency='CHF' rate='0.9421'/>
		</Cube>
	</Cube>
</gesmes:Envelope>
XML
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$serve" >/dev/null 2>&1 &
server=$!

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=ON \
  -DQUORVEL_BENCH_NEWSDRAW=0 -DQUORVEL_BENCH_EXIT_AFTER_PAINT=ON \
  -DQUORVEL_BANK_HOST="127.0.0.1:$port" >/dev/null
cmake --build "$build" -j2 --target quorvel bench_startup_window

for _ in $(seq 50); do
  curl -sf -o /dev/null "http://127.0.0.1:$port/stats/eurofxref/eurofxref-daily.xml" && break
  sleep 0.1
done
rm -f "$build/bin/temp.xml"

xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$root/bench/startup_measure.py" \
  --rounds "$rounds" --window "$build/bin/bench_startup_window" --program "$build/bin/quorvel" \
  --check "$build/bin/temp.xml"
