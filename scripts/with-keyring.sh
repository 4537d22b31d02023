#!/usr/bin/env bash
# Inside a private D-Bus session: starts an unlocked gnome-keyring secret
# service, then runs the given command.
set -euo pipefail
if command -v gnome-keyring-daemon >/dev/null; then
  eval "$(printf 'sentorive-test\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
fi
exec "$@"
