#!/usr/bin/env bash
# Runs a test program inside a private D-Bus session with an unlocked
# gnome-keyring (the Secret Service) and, with --display, a private Xvfb screen;
# --wm adds openbox as the screen's window manager.
# Everything it starts ends with it.
set -euo pipefail
display=0
wm=0
while [ $# -gt 0 ]; do
  case "$1" in
    --display) display=1; shift ;;
    --wm) display=1; wm=1; shift ;;
    *) break ;;
  esac
done

work=$(mktemp -d /tmp/tallomer-session.XXXXXX)
xvfb=
stop_screen() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_screen EXIT
# A signal ends the script through its exit, so the screen goes with it.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# No accessibility bus: nothing here reads it. NO_AT_BRIDGE keeps GTK off it; an
# empty WEBKIT_A11Y_BUS_ADDRESS keeps WebKit from asking the session bus to start
# one for every web process and from blocking on its registry under load.
export NO_AT_BRIDGE=1 WEBKIT_A11Y_BUS_ADDRESS=
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

if [ "$display" = 1 ]; then
  # The server picks a free display itself (it takes the number's lock file, so
  # two sessions started at once cannot both get it) and writes the number to
  # the pipe once it accepts connections. Only holders of the cookie may connect.
  cookie=$(mcookie)
  touch "$work/server-auth" "$work/xauthority"
  xauth -q -f "$work/server-auth" add :0 . "$cookie"
  mkfifo "$work/display-number"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -auth "$work/server-auth" \
    3>"$work/display-number" </dev/null >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  number=
  read -r number <"$work/display-number" || true
  if [ -z "$number" ]; then
    echo "with-desktop-session: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$number" XAUTHORITY="$work/xauthority"
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
fi

# Starts openbox on the display and runs the program while it manages the screen.
with_wm=$(cat <<'WITHWM'
set -uo pipefail
openbox --sm-disable >/dev/null 2>&1 &
manager=$!
for _ in $(seq 1 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
status=0
"$@" || status=$?
kill "$manager" 2>/dev/null || true
wait "$manager" 2>/dev/null || true
exit "$status"
WITHWM
)

inner=$(cat <<'INNER'
set -euo pipefail
eval "$(printf 'pw\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
if [ "$TALLOMER_WANT_WM" = 1 ]; then
  exec bash -c "$TALLOMER_WITH_WM" bash "$@"
fi
exec "$@"
INNER
)
# Not exec'd: the screen must be stopped when the program has ended.
status=0
TALLOMER_WANT_WM=$wm TALLOMER_WITH_WM=$with_wm \
  dbus-run-session -- bash -c "$inner" bash "$@" || status=$?
exit "$status"
