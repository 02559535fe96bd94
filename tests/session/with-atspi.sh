#!/usr/bin/env bash
# Runs a command with a private session bus and the accessibility bus on it,
# as a desktop session with a screen reader has them: starts the session bus
# (dbus-run-session ends it, and with it the accessibility bus, when the
# command ends), waits until the accessibility bus launcher and the registry
# that screen readers ask answer, and fails when they do not come up.
# Qt's accessibility bridge is turned on for every Qt program the command
# starts, as a running screen reader would have it.
set -uo pipefail
if [ -z "${INSIDE_PRIVATE_BUS:-}" ]; then
  # A runtime folder of our own: the accessibility bus's socket is named
  # after the display alone, and one in a shared folder would be another
  # session's on the same display.
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  INSIDE_PRIVATE_BUS=1 XDG_RUNTIME_DIR=$runtime dbus-run-session -- "$0" "$@"
  status=$?
  rm -rf "$runtime"
  exit $status
fi
unset INSIDE_PRIVATE_BUS

# Both are started by the session bus when first called: the launcher when
# asked for the accessibility bus's address, the registry when called there.
if [ ! -x /usr/libexec/at-spi-bus-launcher ] || [ ! -x /usr/libexec/at-spi2-registryd ]; then
  echo "with-atspi: at-spi-bus-launcher or at-spi2-registryd is missing (package at-spi2-core)" >&2
  exit 1
fi
a11y_address() {
  dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null |
    sed -n 's/^ *\(unix:.*\)$/\1/p'
}
registry_answers() {
  local address
  address=$(a11y_address) || return 1
  [ -n "$address" ] || return 1
  dbus-send --bus="$address" --print-reply --dest=org.a11y.atspi.Registry \
    /org/a11y/atspi/accessible/root org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}
for _ in $(seq 1 200); do
  registry_answers && break
  sleep 0.05
done
if ! registry_answers; then
  echo "with-atspi: the accessibility bus or its registry did not answer within 10 s" >&2
  exit 1
fi

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
exec "$@"
