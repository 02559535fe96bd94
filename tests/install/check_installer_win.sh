#!/usr/bin/env bash
# check_installer_win.sh INSTALLER BANK_URL WINE_RUN DATA_DIR
#
# Installs Quorvel silently under Wine into a prefix of its own, checks what the
# installer put where, starts the installed program against a bank served here
# on loopback (the build's bank address must be a plain-http address on
# 127.0.0.1), waits for its window to paint the US dollar rate, checks the rates
# file in the user's own folder, then uninstalls silently.
set -euo pipefail
installer=$1 bank_url=$2 wine_run=$3 data=$4
rates_file=$data/eurofxref-2019-04-11.xml

fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

[ -f "$installer" ] || fail "no installer at $installer (cpack -G NSIS makes it)"
if [[ ! $bank_url =~ ^http://127\.0\.0\.1:([0-9]+)(/.*)$ ]]; then
  echo "The build downloads from $bank_url, not from a loopback bank: nothing to serve it." >&2
  exit 77
fi
port=${BASH_REMATCH[1]} path=${BASH_REMATCH[2]}

work=$(mktemp -d)
export QUORVEL_WINEPREFIX=$work/prefix
program_pid= bank_pid=
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  [ -z "$bank_pid" ] || kill "$bank_pid" 2>/dev/null || true
  WINEPREFIX=$QUORVEL_WINEPREFIX wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The installer's own run ends when it has installed.
"$wine_run" "$installer" /S
drive=$QUORVEL_WINEPREFIX/drive_c
folder="$drive/Program Files/Quorvel"
for f in quorvel.exe quorvel_http.dll Uninstall.exe; do
  [ -f "$folder/$f" ] || fail "the installer left no $f in Program Files\\Quorvel"
done
cmp -s "$folder/LICENSE.txt" "$(dirname "$0")/../../LICENSE" || fail "the licence is not beside the program"
shortcut=$(find "$drive" -path '*Start Menu/Programs/Quorvel/Quorvel.lnk' | head -1)
[ -n "$shortcut" ] || fail "no Start menu entry Quorvel\\Quorvel.lnk"
"$wine_run" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel' /v UninstallString \
  | grep -q 'Uninstall.exe' || fail "no uninstaller registered"

# The bank, on the port the build names.
python3 - "$port" "$path" "$rates_file" > "$work/bank.log" 2>&1 <<'EOF' &
import http.server, sys
port, path, file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
body = open(file, 'rb').read()
class Bank(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        ok = self.path == path
        self.send_response(200 if ok else 404)
        self.send_header('Content-Type', 'text/xml')
        self.send_header('Content-Length', str(len(body) if ok else 0))
        self.end_headers()
        if ok:
            self.wfile.write(body)
http.server.HTTPServer(('127.0.0.1', port), Bank).serve_forever()
EOF
bank_pid=$!
wait_for 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null || fail "the bank could not listen on port $port: $(cat "$work/bank.log")"

# The installed program, started as the Start menu starts it, reports the rate
# its window painted first, written with the user's decimal symbol (a comma
# here, where the bank writes a point).
"$wine_run" reg add 'HKCU\Control Panel\International' /v sDecimal /t REG_SZ /d , /f >/dev/null
QUORVEL_BENCH_REPORT_PAINT=1 "$wine_run" 'C:\Program Files\Quorvel\quorvel.exe' > "$work/program.out" 2>&1 &
program_pid=$!
wait_for 120 grep -q '^painted ' "$work/program.out" \
  || fail "the installed program painted no rate; it said: $(cat "$work/program.out")"
expected=$(grep -o "currency='USD' rate='[^']*'" "$rates_file" | sed "s/.*rate='\\([^']*\\)'/\\1/; s/\\./,/g")
painted=$(sed -n 's/^painted //p' "$work/program.out" | head -1 | tr -d '\r')
[ "$painted" = "$expected" ] || fail "the window painted \"$painted\", not the US dollar rate \"$expected\""
wait_for 30 sh -c 'xdotool search --name "^Vantrelo\$" >/dev/null' || fail "no window named Vantrelo"
grep -q "GET $path" "$work/bank.log" || fail "the bank saw no download: $(cat "$work/bank.log")"

# Program Files is not the user's to write: the rates are in their own folder.
[ ! -e "$folder/temp.xml" ] || fail "the program wrote temp.xml into Program Files"
local_file=$(find "$drive/users" -path '*/AppData/Local/Quorvel/temp.xml' | head -1)
[ -n "$local_file" ] || fail "no temp.xml in %LOCALAPPDATA%\\Quorvel"
cmp -s "$local_file" "$rates_file" || fail "$local_file is not what the bank served"

kill "$program_pid"; wait "$program_pid" 2>/dev/null || true; program_pid=
WINEPREFIX=$QUORVEL_WINEPREFIX wineserver -k 2>/dev/null || true

# The uninstaller runs a copy of itself and returns at once: wait for its work.
"$wine_run" 'C:\Program Files\Quorvel\Uninstall.exe' /S
wait_for 60 test ! -e "$folder/quorvel.exe" || fail "the uninstaller left quorvel.exe"
wait_for 30 sh -c "! find \"$drive\" -path '*Start Menu/Programs/Quorvel/Quorvel.lnk' | grep -q ." \
  || fail "the uninstaller left the Start menu entry"
echo "installed, ran with the US dollar rate $painted, uninstalled"
