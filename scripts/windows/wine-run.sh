#!/usr/bin/env bash
# Runs a Windows program under Wine, in a prefix of its own that is made once
# and shared by every program run after it (tests run two at a time, and share
# one wineserver through it). Used as the emulator of the Windows build's tests.
#   QUORVEL_WINEPREFIX  the prefix (default ~/.cache/quorvel/wine)
set -euo pipefail
export WINEPREFIX=${QUORVEL_WINEPREFIX:-$HOME/.cache/quorvel/wine}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -e "$WINEPREFIX/.quorvel-ready" ]; then
    # No Mono and no Gecko in Debian: with both switched off while the prefix
    # is made, Wine does not stop to offer to download them.
    WINEDLLOVERRIDES="mscoree=;mshtml=" wine wineboot --init
    # The windows are laid out for "MS Sans Serif" 8 pt, 13 pixels high. Wine's
    # own MS Sans Serif is a bitmap font the toolkit does not list, and without
    # it the toolkit takes the first family it has (a serif). The stand-in the
    # Linux desktop gives the windows, DejaVu Sans, has the designed height.
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "MS Sans Serif" /t REG_SZ /d "DejaVu Sans" /f >/dev/null
    # A program that crashes has its backtrace written to standard error and
    # ends, instead of waiting for a click on Wine's crash dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
    wineserver -w
    touch "$WINEPREFIX/.quorvel-ready"
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
