#!/usr/bin/env bash
# Sets everything up, then starts Orvane. Without a display it runs under Xvfb.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/bin/orvane"
else
  echo "[run] no display found: starting under Xvfb (screen 1600x1000)"
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/bin/orvane"
fi
