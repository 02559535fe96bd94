#!/usr/bin/env bash
# Runs a command twice at once, each copy on a virtual X display of its own,
# and fails unless both copies pass: for tests that must hold beside another
# copy of themselves (Orca minds every other Orca of the same user). The
# displays are found free by the X server itself (-displayfd), so copies
# never pick the same one.
#
#   side-by-side.sh PROGRAM [FILE...] -- COMMAND...
#
# Each copy gets PROGRAM, and the FILEs it finds beside itself (its modules),
# in a folder of its own, and with it a rates file of its own; {} in COMMAND
# stands for that copy of PROGRAM.
set -uo pipefail
program=$1
shift
beside=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  beside+=("$1")
  shift
done
shift
if ! command -v Xvfb >/dev/null; then
  echo "side-by-side: Xvfb is missing (package xvfb)" >&2
  exit 1
fi
work=$(mktemp -d)
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a display and sets display to its number; fails when none comes up
# in 10 s.
display=
start_display() {
  local fifo=$work/display$1
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$fifo" >/dev/null 2>"$work/xvfb$1.log" &
  servers+=($!)
  if ! read -r -t 10 display <"$fifo"; then
    echo "side-by-side: the virtual display did not come up:" >&2
    cat "$work/xvfb$1.log" >&2
    return 1
  fi
}

# The command for copy n, with {} replaced by its program.
run_copy() {
  local n=$1 display=$2
  shift 2
  mkdir "$work/copy$n"
  cp "$program" "${beside[@]}" "$work/copy$n/"
  local copy=$work/copy$n/$(basename "$program")
  local command=()
  for word in "$@"; do
    command+=("${word//\{\}/$copy}")
  done
  DISPLAY=:$display "${command[@]}" >"$work/copy$n.log" 2>&1
}

start_display 1 || exit 1
first=$display
start_display 2 || exit 1
second=$display
run_copy 1 "$first" "$@" &
one=$!
run_copy 2 "$second" "$@" &
two=$!
wait "$one"
status_one=$?
wait "$two"
status_two=$?
echo "== first copy (exit $status_one)"
cat "$work/copy1.log"
echo "== second copy (exit $status_two)"
cat "$work/copy2.log"
[ "$status_one" -eq 0 ] && [ "$status_two" -eq 0 ]
