#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build, run and test Tallomer.
# Idempotent: re-running it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential g++ cmake ninja-build pkg-config git clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libayatana-appindicator3-dev
  libsecret-1-dev libnotify-dev libcurl4-openssl-dev nlohmann-json3-dev
  libsqlite3-dev libssl-dev libbrotli-dev libicu-dev libx11-dev libxss-dev libxtst-dev
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools x11-utils
  chromium fonts-dejavu-core fonts-noto-color-emoji nodejs npm brotli imagemagick ccache openbox
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# nodejs may come from outside Debian's archive; a working node/npm is enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]}"
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

for dir in web tests; do
  if [ -f "$dir/package.json" ]; then
    if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
      (cd "$dir" && npm ci --no-audit --no-fund)
    fi
  fi
done
