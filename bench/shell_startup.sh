#!/usr/bin/env bash
# Benchmark (prints numbers; not a test): the shell's start-up as a user sees it, in
# paired runs against the floor of this stack (bench/mini_webview.cpp: GTK 3 + WebKitGTK
# showing a trivial page) and against `chromium --app` showing the same trivial page.
# Times come from X events (ovbench-xwait: MapNotify, first damage), not from polling.
#   exec -> mapped            each program, from exec to its window mapped
#   exec -> painted           ... to the first damage of that window
#   exec -> back end spawned  the shell starting its back-end launcher
#   spawned -> listening      the stand-in's server listening (a preloaded probe)
#   handshake -> mapped       the boot handshake answered to the window mapped
#   RSS once shown            all processes of each program, SETTLE_SECONDS after mapping
# Runs the staged install (build/bin) from a copy whose launcher records the spawn;
# needs port 3100 free (bench/all.sh runs it in a private network namespace).
# Env: BUILD_DIR (default build), RUNS (default 5), SETTLE_SECONDS (default 3).
# Prints `figure <name> <value>` lines (medians; ms, KiB), then a summary.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runs="${RUNS:-5}"
settle="${SETTLE_SECONDS:-3}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
xwait="$build/bench/ovbench-xwait"
mini="$build/bench/ovbench-mini"
for f in "$build/bin/orvane" "$xwait" "$mini"; do [ -x "$f" ] || { echo "build first: $f missing" >&2; exit 1; }; done

. "$root/bench/common.sh"
make_scratch ovbench-start
unset APPDATA

# The install as staged, but with a launcher that notes the spawn and preloads the probe.
install="$tmp/install"
mkdir -p "$install"
cp "$build/bin/orvane" "$install/orvane"
for f in "$build/bin"/*; do
  name="$(basename "$f")"
  [ "$name" = orvane ] || [ "$name" = ovserver ] || ln -s "$f" "$install/$name"
done
cat > "$install/ovserver" <<SH
#!/bin/sh
date +%s%N > "\$OVBENCH_DIR/spawned"
NODE_OPTIONS="--require $root/bench/listen_probe.cjs" exec "$build/bin/ovserver" "\$@"
SH
chmod +x "$install/ovserver"

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
descendants() {
  local p
  for p in $(ps -o pid= --ppid "$1" 2>/dev/null); do echo "$p"; descendants "$p"; done
}
tree_rss() {
  local total=0 p
  for p in "$1" $(descendants "$1"); do total=$((total + $(rss_kb "$p"))); done
  echo "$total"
}
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }

declare -A samples
add() { samples[$1]="${samples[$1]:-} $2"; }

run_one() {  # kind
  local kind="$1" home out
  home="$tmp/home-$kind-$i"
  mkdir -p "$home"
  export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
  export OVBENCH_DIR="$home"
  case "$kind" in
    orvane) out="$("$xwait" --name Orvane --timeout 120 --log "$home/out.log" -- "$install/orvane")" ;;
    mini) out="$("$xwait" --name ovbench-mini --timeout 60 -- "$mini")" ;;
    chromium)
      out="$("$xwait" --name ovbench-chromium --timeout 60 -- chromium --no-sandbox --user-data-dir="$home/chromium" \
        --no-first-run --no-default-browser-check --disable-gpu --password-store=basic \
        "--app=data:text/html,<title>ovbench-chromium</title><h1>Hello</h1><p>A trivial page.</p>")" ;;
  esac
  pid="$(field pid "$out")"
  add "$kind.mapped" "$(field mapped_ms "$out")"
  add "$kind.painted" "$(field painted_ms "$out")"
  if [ "$kind" = orvane ]; then
    local exec_ns mapped_ns
    exec_ns="$(field exec_ns "$out")"; mapped_ns="$(field mapped_ns "$out")"
    for _ in $(seq 1 100); do [ -f "$home/handshake" ] && break; sleep 0.05; done
    [ -f "$home/spawned" ] && [ -f "$home/listening" ] && [ -f "$home/handshake" ] || {
      echo "run $i: the back end's marks are missing"; cat "$home/out.log"; exit 1; }
    add orvane.spawn "$(( ($(cat "$home/spawned") - exec_ns) / 1000 ))"
    add orvane.listening "$(( ($(cat "$home/listening") - $(cat "$home/spawned")) / 1000 ))"
    add orvane.handshake_to_mapped "$(( (mapped_ns - $(cat "$home/handshake")) / 1000 ))"
  fi
  sleep "$settle"
  add "$kind.rss" "$(tree_rss "$pid")"
  stop_app
}

for i in $(seq 1 "$runs"); do
  for kind in orvane mini chromium; do run_one "$kind"; done
  echo "run $i done" >&2
done

median() { printf '%s\n' $1 | sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
fig() { echo "figure $1 $2"; }
for kind in orvane mini chromium; do
  fig "start.mapped.$kind" "$(median "${samples[$kind.mapped]}")"
  fig "start.painted.$kind" "$(median "${samples[$kind.painted]}")"
  fig "start.rss.$kind" "$(median "${samples[$kind.rss]}")"
done
fig start.spawn.orvane "$(median "${samples[orvane.spawn]}" | awk '{printf "%.1f", $1/1000}')"
fig start.listening.orvane "$(median "${samples[orvane.listening]}" | awk '{printf "%.1f", $1/1000}')"
fig start.handshake_to_mapped.orvane "$(median "${samples[orvane.handshake_to_mapped]}" | awk '{printf "%.1f", $1/1000}')"
strip -o "$tmp/orvane.stripped" "$build/bin/orvane"
fig size.shell.stripped "$(stat -c %s "$tmp/orvane.stripped")"
fig size.shell.built "$(stat -c %s "$build/bin/orvane")"
fig size.chromium.runtime "$(du -sbL /usr/lib/chromium | awk '{print $1}')"
