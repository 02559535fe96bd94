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
    wineserver -w
    touch "$WINEPREFIX/.quorvel-ready"
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
