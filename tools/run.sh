#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Tallomer and starts it against the local
# fake Tallomer service, so that anyone can sign in and time a task.
# Needs a display; on a machine without one: xvfb-run -a tools/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
build=${TALLOMER_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLOMER_BUILD_TESTS=OFF -DTALLOMER_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)" --target tallomer

# The fake service prints {"port":N} once it listens; it ends when we do.
log=$(mktemp /tmp/tallomer-fake.XXXXXX)
node tests/fake-service/server.mjs >"$log" 2>&1 </dev/null &
fake=$!
trap 'kill $fake 2>/dev/null || true; rm -f "$log"' EXIT
# A signal ends the script through its exit, so the service goes with it.
trap 'exit 130' INT
trap 'exit 143' TERM HUP
for _ in $(seq 100); do grep -q '"port"' "$log" && break; sleep 0.1; done
port=$(grep -m1 -oE '"port":[0-9]+' "$log" | cut -d: -f2)
echo "fake Tallomer service on http://127.0.0.1:$port"

export TALLOMER_SITE_ORIGIN="http://127.0.0.1:$port"
export TALLOMER_WS_BASE="ws://127.0.0.1:$port"
export TALLOMER_RELEASES_BASE="http://127.0.0.1:$port/releases/hourlooms-app"
# A desktop without a Secret Service (a bare Xvfb, say) gets a private one.
# Not exec'd: the service must be stopped when the app has quit.
status=0
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  dbus-run-session -- bash -c 'eval "$(printf "tallomer\n" | gnome-keyring-daemon --unlock --components=secrets)"; "$0"' "$build/tallomer" || status=$?
else
  "$build/tallomer" || status=$?
fi
exit "$status"
