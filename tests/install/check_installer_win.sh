#!/usr/bin/env bash
# check_installer_win.sh INSTALLER BANK_URL WINE_RUN DATA_DIR WINDOWPROBE
#
# Installs Quorvel silently under Wine into a prefix of its own, checks what the
# installer put where, starts the installed program against a bank served here
# on loopback (the build's bank address must be a plain-http address on
# 127.0.0.1), waits for its window to paint the US dollar rate, checks the rates
# file in the user's own folder; starts it through its Start menu entry, with
# each show request and under older Windows versions, reading its window from
# Win32 (WINDOWPROBE) and the screen; then uninstalls silently.
set -euo pipefail
installer=$1 bank_url=$2 wine_run=$3 data=$4 windowprobe=$5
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
# A release build, stripped: its symbols are no use on the user's disk.
size=$(stat -c %s "$folder/quorvel.exe")
[ "$size" -lt $((30 * 1024 * 1024)) ] || fail "the installed quorvel.exe has $size bytes, not under 30 MB"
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

# Every program of the prefix ended, the registry written out.
end_wine() { WINEPREFIX=$QUORVEL_WINEPREFIX wineserver -k 2>/dev/null || true; sleep 1; }
# The program's main window as Win32 describes it (windowprobe's line).
probe() { "$wine_run" "$windowprobe" "$@" | tr -d '\r'; }
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" $2"; }
designed=149,84,243,263
# Yellow pixels of the main window (the "Website" item's background where
# the system has no flat menus), read from the X server.
yellow_in() { # rect as left,top,width,height
  local l t w h
  IFS=, read -r l t w h <<<"$1"
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${w}x${h}+${l}+${t}" +repage -depth 8 txt:- | grep -ci '#FFFF00' || true
}

# Started as a user starts it, through its Start menu entry: the shortcut
# names the program where it is installed. The window stands where it was
# designed, as Windows counts it.
start_from_menu() {
  "$wine_run" start /unix "$shortcut"
  probe find Vantrelo || fail "the Start menu entry started no program (under $1)"
}
line=$(start_from_menu "the default version")
[ "$(field rect "$line")" = "$designed" ] || fail "the main window is not $designed (outer, left,top,width,height): $line"
# Flat menus (5.1 and later; a program without a manifest is told 6.2): no yellow.
shown=$(yellow_in "$(field rect "$line")")
[ "$shown" -eq 0 ] || fail "\"Website\" shows $shown yellow pixels where the system has flat menus"
probe close Vantrelo
end_wine

# Each show request a shortcut or another program can pass on, under a
# window manager as on a user's desktop (without one, Wine leaves a window it
# maximised at its normal size). Restored, the window goes back to the
# designed place.
with_wm=$(dirname "$0")/../session/with-openbox.sh
program='C:\\Program Files\\Quorvel\\quorvel.exe'
launch() { # show request: two lines, as started and as restored
  "$with_wm" "$wine_run" "$windowprobe" launch "$1" "$program" | tr -d '\r'
}
lines=$(launch 3) || fail "started maximised, no window"
line=$(head -1 <<<"$lines") restored=$(sed -n 2p <<<"$lines")
work_area=$(field work "$line")
IFS=, read -r wl wt ww wh <<<"$work_area"
IFS=, read -r rl rt rw rh <<<"$(field rect "$line")"
[ "$(field zoomed "$line")" = 1 ] && [ "$rl" -le "$wl" ] && [ "$rt" -le "$wt" ] \
  && [ $((rl + rw)) -ge $((wl + ww)) ] && [ $((rt + rh)) -ge $((wt + wh)) ] \
  || fail "started with wShowWindow 3 the window is not maximised to the screen ($work_area): $line"
[ "$(field rect "$restored")" = "$designed" ] || fail "maximised, then restored, the window is not at $designed: $restored"
lines=$(launch 7) || fail "started minimised, no window"
line=$(head -1 <<<"$lines") restored=$(sed -n 2p <<<"$lines")
# The whole application minimised to its taskbar entry, the main window hidden in it.
[ "$(field entryiconic "$line")$(field visible "$line")" = 10 ] \
  || fail "started with wShowWindow 7 the application is not minimised: $line"
[ "$(field rect "$restored")" = "$designed" ] || fail "minimised, then restored, the window is not at $designed: $restored"
line=$(launch 1 | head -1) || fail "started normal, no window"
[ "$(field zoomed "$line")$(field iconic "$line")" = 00 ] && [ "$(field rect "$line")" = "$designed" ] \
  || fail "started with wShowWindow 1 the window is not normal at $designed: $line"
# One taskbar entry, captioned with the application's title, through which the
# main window's minimise box minimises the application, and which restores
# it and closes the program.
[ "$(field entries "$line")" = Quorvel ] || fail "the taskbar entries are not Quorvel alone: $line"
lines=$("$with_wm" "$wine_run" "$windowprobe" entry "$program" | tr -d '\r') \
  || fail "closing the taskbar entry did not end the program: $lines"
minimised=$(sed -n 2p <<<"$lines") restored=$(sed -n 3p <<<"$lines")
[ "$(field visible "$minimised")$(field entryiconic "$minimised")" = 01 ] \
  || fail "the minimise box did not minimise the application to its entry: $minimised"
[ "$(field visible "$restored")$(field entryiconic "$restored")" = 10 ] && [ "$(field rect "$restored")" = "$designed" ] \
  || fail "restored from its entry, the main window is not back at $designed: $restored"
end_wine

# At 144 dpi the window keeps its designed place, in device pixels, and grows
# with the text.
set_dpi() {
  "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
  "$wine_run" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
    /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
  end_wine
}
set_dpi 144
line=$(start_from_menu "144 dpi")
IFS=, read -r rl rt rw rh <<<"$(field rect "$line")"
[ "$rl,$rt" = 149,84 ] && [ "$rw" -gt 243 ] && [ "$rh" -gt 263 ] \
  || fail "at 144 dpi the main window is not at 149,84 and larger than 243x263: $line"
probe close Vantrelo
set_dpi 96

# The menu's look by the version Windows reports: flat menus from 5.1 on
# (Windows 7 is 6.1); 6.0 has none, and "Website" shows its yellow.
for version in win7:0 vista:1; do
  "$wine_run" winecfg -v "${version%:*}"
  end_wine
  line=$(start_from_menu "${version%:*}")
  shown=$(yellow_in "$(field rect "$line")")
  if [ "${version#*:}" = 0 ]; then
    [ "$shown" -eq 0 ] || fail "under ${version%:*} \"Website\" shows $shown yellow pixels"
  else
    [ "$shown" -gt 0 ] || fail "under ${version%:*} \"Website\" shows no yellow"
  fi
  probe close Vantrelo
  end_wine
done

# The uninstaller runs a copy of itself and returns at once: wait for its work.
"$wine_run" 'C:\Program Files\Quorvel\Uninstall.exe' /S
wait_for 60 test ! -e "$folder/quorvel.exe" || fail "the uninstaller left quorvel.exe"
wait_for 30 sh -c "! find \"$drive\" -path '*Start Menu/Programs/Quorvel/Quorvel.lnk' | grep -q ." \
  || fail "the uninstaller left the Start menu entry"
# With the rates the runs left in the user's own folder, and the folder.
wait_for 30 sh -c "! find \"$drive/users\" -ipath '*/AppData/Local/Quorvel' | grep -q ." \
  || fail "the uninstaller left $(find "$drive/users" -ipath '*/AppData/Local/Quorvel')"
echo "installed, ran with the US dollar rate $painted, uninstalled"
