#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Tallomer and starts it against the local
# fake Tallomer service, so that anyone can sign in and time a task.
# Needs a display; on a machine without one: xvfb-run -a tools/run.sh
#
#   tools/run.sh [--no-build]
#
# --no-build starts the app already built in the build folder: no setup, no build.
# TALLOMER_BUILD_DIR names the build folder (default: build).
# The service keeps its world (accounts, sign-ins, sessions, timers) from one run
# to the next in TALLOMER_FAKE_WORLD, by default
# ${XDG_STATE_HOME:-~/.local/state}/tallomer/fake-service-world.json; remove the
# file to start again from the demo world.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TALLOMER_BUILD_DIR:-build}
make=1
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) make=0; shift ;;
    *) echo "run: unknown argument $1 (tools/run.sh [--no-build])" >&2; exit 2 ;;
  esac
done
if [ "$make" = 1 ]; then
  bash tools/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLOMER_BUILD_TESTS=OFF -DTALLOMER_BUILD_BENCH=OFF
  cmake --build "$build" --parallel "$(nproc)" --target tallomer
elif [ ! -x "$build/tallomer" ]; then
  echo "run: there is no $build/tallomer to start; run without --no-build to build it" >&2
  exit 1
fi
world=${TALLOMER_FAKE_WORLD:-${XDG_STATE_HOME:-$HOME/.local/state}/tallomer/fake-service-world.json}

# Whatever the app still needs while it quits (the service, a private bus and
# keyring) runs in a session of its own, out of reach of the terminal's Ctrl+C and
# hang-up, which go to the app; it is stopped once the app has exited.
log=$(mktemp /tmp/tallomer-fake.XXXXXX)
fake=
bus=
stop_helpers() {
  if [ -n "$fake" ]; then
    kill "$fake" 2>/dev/null || true
    wait "$fake" 2>/dev/null || true
  fi
  [ -z "$bus" ] || kill "$bus" 2>/dev/null || true
  rm -f "$log"
}
trap stop_helpers EXIT
# Until the app runs, a signal ends the script through its exit.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Not a group leader (no job control here), so setsid runs it as this very pid.
setsid node tests/fake-service/server.mjs --world-file "$world" >"$log" 2>&1 </dev/null &
fake=$!
for _ in $(seq 300); do
  grep -q '"port"' "$log" && break
  kill -0 "$fake" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '"port"' "$log"; then
  echo "run: the fake Tallomer service did not start:" >&2
  cat "$log" >&2
  exit 1
fi
port=$(grep -m1 -oE '"port":[0-9]+' "$log" | cut -d: -f2)
# What it had to say while starting (a world file it could not read, say).
grep -v '"port"' "$log" >&2 || true
echo "fake Tallomer service (pid $fake) on http://127.0.0.1:$port, its world in $world"

export TALLOMER_SITE_ORIGIN="http://127.0.0.1:$port"
export TALLOMER_WS_BASE="ws://127.0.0.1:$port"
export TALLOMER_RELEASES_BASE="http://127.0.0.1:$port/releases/hourlooms-app"
# A desktop without a Secret Service (a bare Xvfb, say) gets a private one.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  bus_info=$(setsid dbus-daemon --session --fork --print-address=1 --print-pid=1 </dev/null)
  bus=$(sed -n 2p <<<"$bus_info")
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus_info")
  eval "$(printf "tallomer\n" | setsid gnome-keyring-daemon --unlock --components=secrets)"
fi

# The app runs in a session of its own, as a desktop launcher starts it: Ctrl+C
# in the terminal reaches this script alone, which hands it to the app's own
# process. Sent to the whole group, it would also end the web view's helper
# processes in the middle of the app's quit clean-up. Not exec'd: the helpers
# must be stopped once the app has quit.
setsid "$build/tallomer" &
app=$!
trap 'kill -INT "$app" 2>/dev/null || true' INT
trap 'kill -TERM "$app" 2>/dev/null || true' TERM
trap 'kill -HUP "$app" 2>/dev/null || true' HUP
status=0
while :; do
  if wait "$app"; then status=0; else status=$?; fi
  # A signal handed on interrupts the wait; the app is still quitting.
  kill -0 "$app" 2>/dev/null || break
done
exit "$status"
