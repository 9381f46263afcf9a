#!/usr/bin/env bash
# Benchmark (prints numbers; not a test): the shell's own share of the start-up road.
#   exec -> spawn   from exec of the shell to its back-end launcher running
#   ping -> window  from the back end's first 200 ping reply to the main window mapped
#                   (boot handshake and window reveal; the map seen as an X event by
#                   ovbench-xwait, so no polling loads the CPU during the start)
# Uses the scripted back end of the supervisor tests, so no Node build is timed.
# Needs port 3100 free. Env: BUILD_DIR (default build), RUNS (default 5).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runs="${RUNS:-5}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
xwait="$build/bench/ovbench-xwait"
for f in "$build/bin/orvane" "$xwait"; do [ -x "$f" ] || { echo "build first: $f missing" >&2; exit 1; }; done
key="$(cat "$build/handshake.key")"

exec_spawn=(); ping_window=()
for i in $(seq 1 "$runs"); do
  tmp="$(mktemp -d /tmp/ovbench-XXXXXX)"
  mkdir -p "$tmp/install/server" "$tmp/io" "$tmp/rt" && chmod 700 "$tmp/rt"
  cp "$build/bin/orvane" "$tmp/install/orvane"
  cp "$build/bin/ovfw-job" "$tmp/install/ovfw-job"
  cp "$root/tests/supervisor_shell/fake_backend.js" "$tmp/install/server/loader.js"
  printf '#!/bin/sh\ndate +%%s%%N > "$OVTEST_DIR/spawned"\nexec node "$@"\n' > "$tmp/install/ovserver"
  chmod +x "$tmp/install/ovserver"

  for _ in $(seq 1 300); do (exec 3<>/dev/tcp/127.0.0.1/3100) 2>/dev/null || break; sleep 0.1; done
  out="$(HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
    XDG_RUNTIME_DIR="$tmp/rt" OVTEST_MODE=fast OVTEST_DIR="$tmp/io" OVTEST_KEY="$key" \
    "$xwait" --name Orvane --timeout 60 --log "$tmp/out.log" -- "$tmp/install/orvane")" || true
  pid="$(sed -n 's/.*pid=\([0-9]*\).*/\1/p' <<<"$out")"
  t0="$(sed -n 's/.*exec_ns=\([0-9]*\).*/\1/p' <<<"$out")"
  mapped="$(sed -n 's/.*mapped_ns=\([0-9]*\).*/\1/p' <<<"$out")"
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  if [ -z "$mapped" ] || [ ! -f "$tmp/io/spawned" ] || [ ! -f "$tmp/io/first-ping" ]; then
    echo "run $i: the window never appeared"; cat "$tmp/out.log"; rm -rf "$tmp"; exit 1
  fi
  es=$(( ($(cat "$tmp/io/spawned") - t0) / 1000 ))
  pw=$(( (mapped - $(cat "$tmp/io/first-ping")) / 1000 ))
  exec_spawn+=("$es"); ping_window+=("$pw")
  awk -v i="$i" -v a="$es" -v b="$pw" 'BEGIN {printf "run %d: exec->spawn %6.1f ms   ping->window %6.1f ms\n", i, a/1000, b/1000}'
  rm -rf "$tmp"
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
awk -v n="$runs" -v a="$(median "${exec_spawn[@]}")" -v b="$(median "${ping_window[@]}")" \
  'BEGIN {printf "median over %d runs: exec->spawn %.1f ms   ping->window %.1f ms\n", n, a/1000, b/1000}'
