#!/usr/bin/env bash
# Builds Sentorive and starts it on the local test network, with a demo key
# folder and a demo mailbox. Installs what is missing first (Debian 12, as root).
# Arguments go to the test network as they stand, for example
# "--wrongpass-on sendsentormessage=1" to have the first send refused.
set -euo pipefail
# A desktop program needs a display: said at once, before anything is installed or built.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "This machine has no display (neither DISPLAY nor WAYLAND_DISPLAY is set):" >&2
  echo "Sentorive is a desktop program and cannot start here. Run this command in a desktop session." >&2
  exit 1
fi

top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build="$top/build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target Sentorive quorvaneplugin sentorive-testnet

bin="$build/Sentorive/bin"
port=8781
# The demo key folder sits beside the program, as a member's would:
# the member "cabinet", the correspondent "dupont" and the master key.
"$build/tests/testnet/sentorive-testnet" --port "$port" --demo "$bin" --make-keys \
    --member cabinet --correspondent dupont --plugin "$bin/libquorvaneplugin.so" "$@" &
net=$!
trap 'kill "$net" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

"$bin/Sentorive"
