#!/usr/bin/env bash
# Benchmark (prints numbers; not a test): the shell's start-up cost as a user sees it.
#   exec -> mapped   from exec of build/bin/orvane to its main window being mapped
#                    (polled with xwininfo, about 5 ms resolution; includes the
#                    back end's start and boot handshake)
#   shell RSS        resident memory of the shell process once the window is shown
#   web engine RSS   the WebKit web and network processes, reported separately
#   back end RSS     the back end and what it started, reported separately
# Runs the staged install (build/bin) as is; needs port 3100 free.
# Env: BUILD_DIR (default build), RUNS (default 5).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runs="${RUNS:-5}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
[ -x "$build/bin/orvane" ] || { echo "build first: $build/bin/orvane missing" >&2; exit 1; }

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
descendants() {
  local p
  for p in $(ps -o pid= --ppid "$1" 2>/dev/null); do echo "$p"; descendants "$p"; done
}

mapped_ms=(); shell_kb=(); web_kb=(); backend_kb=()
for i in $(seq 1 "$runs"); do
  tmp="$(mktemp -d /tmp/ovbench-shell-XXXXXX)"
  mkdir -p "$tmp/rt" && chmod 700 "$tmp/rt"
  t0=$(date +%s%N)
  HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" \
    XDG_RUNTIME_DIR="$tmp/rt" "$build/bin/orvane" > "$tmp/out.log" 2>&1 &
  pid=$!
  mapped=""
  for _ in $(seq 1 12000); do
    if xwininfo -name Orvane 2>/dev/null | grep -q IsViewable; then mapped=$(date +%s%N); break; fi
    kill -0 "$pid" 2>/dev/null || break
  done
  if [ -z "$mapped" ]; then
    echo "run $i: the window never appeared"; cat "$tmp/out.log"
    kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$tmp"; exit 1
  fi
  sleep 2  # let the page settle before reading memory
  web=0; backend=0
  for d in $(descendants "$pid"); do
    name="$(cat "/proc/$d/comm" 2>/dev/null || true)"
    case "$name" in
      WebKit*) web=$((web + $(rss_kb "$d"))) ;;
      *) backend=$((backend + $(rss_kb "$d"))) ;;
    esac
  done
  mapped_ms+=($(( (mapped - t0) / 1000000 )))
  shell_kb+=("$(rss_kb "$pid")"); web_kb+=("$web"); backend_kb+=("$backend")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$tmp"
done

stats() {  # min / median / max of the arguments
  printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "min %d  median %d  max %d", a[1], a[int((NR+1)/2)], a[NR]}'
}
echo "shell start-up over $runs runs"
echo "  exec -> mapped (ms):    $(stats "${mapped_ms[@]}")"
echo "  shell RSS (KiB):        $(stats "${shell_kb[@]}")"
echo "  web engine RSS (KiB):   $(stats "${web_kb[@]}")"
echo "  back end RSS (KiB):     $(stats "${backend_kb[@]}")"
