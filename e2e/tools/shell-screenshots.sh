#!/usr/bin/env bash
# Screenshots of the real shell under Xvfb, dark then light theme, with the
# stand-in's AI switch set so the frame shows its policy banner.
# Usage: e2e/tools/shell-screenshots.sh [path/to/orvane]   → e2e/artifacts/shell-{dark,light}.png
# Needs a free port 3100; uses a throw-away HOME.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
shell="${1:-$root/build/bin/orvane}"
out="$root/e2e/artifacts"; mkdir -p "$out"
tmp="$(mktemp -d /tmp/ov-shellshot-XXXXXX)"
cleanup() {
  [ -n "${OR:-}" ] && kill -TERM "$OR" 2>/dev/null || true
  for _ in $(seq 1 40); do [ -n "${OR:-}" ] && kill -0 "$OR" 2>/dev/null || break; sleep 0.25; done
  [ -n "${OR:-}" ] && kill -KILL "$OR" 2>/dev/null || true
  [ -n "${XV:-}" ] && kill "$XV" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

gcc -O2 -o "$tmp/xclick" "$here/xclick.c" -lX11 -lXtst
mkdir -p "$tmp/home/.local/share/com.brenvik.orvane/workspace"
echo '{"killSwitch":{"ai":true,"render":false,"message":""}}' \
  > "$tmp/home/.local/share/com.brenvik.orvane/workspace/policy.json"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CACHE_HOME="$tmp/home/.cache"
unset APPDATA

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 & XV=$!
sleep 1
export DISPLAY="$display"
"$shell" > "$tmp/shell.log" 2>&1 & OR=$!
for _ in $(seq 1 120); do xwininfo -root -tree 2>/dev/null | grep -q '"Orvane"' && break; sleep 0.5; done
sleep 5  # the page renders and the first policy reply arrives
wid=$(xwininfo -root -tree | awk '/"Orvane"/ {print $1; exit}')
x=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print $4}')
y=$(xwininfo -id "$wid" | awk '/Absolute upper-left Y/ {print $4}')
h=$(xwininfo -id "$wid" | awk '/Height:/ {print $2}')
import -window root "$out/shell-dark.png"
"$tmp/xclick" $((x + 24)) $((y + h - 24))   # the theme toggle in the sidebar's foot
sleep 1.5
import -window root "$out/shell-light.png"
"$tmp/xclick" $((x + 24)) $((y + h - 24))
echo "wrote $out/shell-dark.png $out/shell-light.png"
