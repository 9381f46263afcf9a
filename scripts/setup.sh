#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine lacks, then builds the whole app.
# Safe to run again: it only installs what is missing and rebuilds what changed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

APT_PACKAGES=(
  build-essential cmake pkg-config libgtest-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsodium-dev libcurl4-openssl-dev
  nlohmann-json3-dev libbrotli-dev libzip-dev
  libx11-dev libxtst-dev libxdamage-dev
  xvfb xauth x11-utils imagemagick chromium ffmpeg minisign openssl
  webkit2gtk-driver fonts-noto-color-emoji fonts-noto-cjk
  g++-mingw-w64-x86-64
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "[setup] installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

# npm packages, from the committed lock files.
for dir in ovserver src/client e2e; do
  if [ -f "$dir/package-lock.json" ]; then
    stamp="$dir/node_modules/.ov-lock-stamp"
    if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
      echo "[setup] npm ci in $dir"
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
      cp "$dir/package-lock.json" "$stamp"
    fi
  fi
done

# The build: page, stand-in back end and shell, all driven by CMake.
cmake -S . -B build -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build build -j"$(nproc)"
echo "[setup] done: build/bin/orvane"
