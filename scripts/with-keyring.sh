#!/usr/bin/env bash
# Inside a private D-Bus session: starts an unlocked gnome-keyring secret
# service, checks that it stores and gives back a secret, then runs the given
# command. Without a secret service that answers it stops with an error: the
# credential store tests would have nothing to talk to.
set -euo pipefail
fail() {
  echo "with-keyring.sh: $*" >&2
  exit 1
}
command -v gnome-keyring-daemon >/dev/null || fail "gnome-keyring-daemon is not installed"
command -v secret-tool >/dev/null || fail "secret-tool is not installed (libsecret-tools)"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no D-Bus session (run under dbus-run-session)"

started=$(printf 'sentorive-test\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null) ||
  fail "gnome-keyring-daemon did not start"
eval "$started"
export GNOME_KEYRING_CONTROL

# A probe secret stored and read back through the secret service.
probe="probe-$$-$RANDOM"
printf '%s' "$probe" | timeout 20 secret-tool store --label="Sentorive test probe" sentorive-probe "$probe" ||
  fail "the secret service does not store a secret"
back=$(timeout 20 secret-tool lookup sentorive-probe "$probe") || fail "the secret service does not answer a lookup"
[ "$back" = "$probe" ] || fail "the secret service gave back another secret"

exec "$@"
