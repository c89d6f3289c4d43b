#!/usr/bin/env bash
# Runs a test program inside a private D-Bus session with an unlocked
# gnome-keyring (the Secret Service) and, with --display, a private Xvfb screen.
# Everything it starts ends with it.
set -euo pipefail
display=0
if [ "${1:-}" = "--display" ]; then display=1; shift; fi

work=$(mktemp -d /tmp/tallomer-session.XXXXXX)
trap 'rm -rf "$work"' EXIT
# No accessibility bus: nothing here reads it, and it only adds noise.
export NO_AT_BRIDGE=1
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

inner=$(cat <<'INNER'
set -euo pipefail
eval "$(printf 'pw\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
if [ "$TALLOMER_WANT_DISPLAY" = 1 ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$@"
fi
exec "$@"
INNER
)
TALLOMER_WANT_DISPLAY=$display exec dbus-run-session -- bash -c "$inner" bash "$@"
