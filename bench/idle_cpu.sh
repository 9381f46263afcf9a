#!/usr/bin/env bash
# Benchmark (prints numbers; not a test): CPU that the app burns while it sits idle with
# a 200-message conversation in the console, in the real shell under Xvfb.
#   1. a first launch stores something in the web view's local storage (the theme
#      toggle), so its database exists; the shell is ended
#   2. the conversation is written into that database as the console's stored chat
#   3. the shell is started again, in front (input focus), the page left to settle,
#      then the CPU ticks of the shell and every process under it (web engine, back
#      end) are counted over IDLE_SECONDS
# Figures, each in % of one core: left alone in front, software rendering, then
# OVFW_GPU=1; software rendering in front but while the backdrop still drifts (just
# after start, as after an input); software rendering with the window in the background
# (input focus elsewhere).
# Runs the staged install (build/bin); needs port 3100 free (bench/all.sh runs it in a
# private network namespace). Env: BUILD_DIR, MESSAGES (200), IDLE_SECONDS (5),
# SETTLE_SECONDS (6: the page loads), IDLE_AFTER_SECONDS (20: the console's backdrop
# drifts for 15 s after the last input, then holds); VERBOSE=1 adds each process's share, SHOT=<path prefix> a screenshot
# of each measured state.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
messages="${MESSAGES:-200}"
idle="${IDLE_SECONDS:-5}"
settle="${SETTLE_SECONDS:-6}"
idle_after="${IDLE_AFTER_SECONDS:-20}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
xwait="$build/bench/ovbench-xwait"
[ -x "$build/bin/orvane" ] && [ -x "$xwait" ] || { echo "build first: $build/bin/orvane, $xwait" >&2; exit 1; }

. "$root/bench/common.sh"
make_scratch ovbench-idle
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
unset APPDATA
gcc -O2 -o "$tmp/xclick" "$root/e2e/tools/xclick.c" -lX11 -lXtst

launch() {  # [--focus]; sets pid and win geometry
  local out
  out="$("$xwait" --name Orvane "$@" --timeout 120 --log "$tmp/shell.log" -- "$build/bin/orvane")"
  pid="$(sed -n 's/.*pid=\([0-9]*\).*/\1/p' <<<"$out")"
}
descendants() {
  local p
  for p in $(ps -o pid= --ppid "$1" 2>/dev/null); do echo "$p"; descendants "$p"; done
}
ticks() {  # utime + stime of the app's processes
  local total=0 p
  for p in "$pid" $(descendants "$pid"); do
    if [ -r "/proc/$p/stat" ]; then
      total=$((total + $(awk '{sub(/^.*\) /, ""); print $12 + $13}' "/proc/$p/stat" 2>/dev/null || echo 0)))
    fi
  done
  echo "$total"
}
per_process() {  # pid name ticks, sorted by pid
  local p
  for p in "$pid" $(descendants "$pid"); do
    [ -r "/proc/$p/stat" ] && awk -v p="$p" '{n=$2; sub(/^.*\) /, ""); print p, n, $12 + $13}' "/proc/$p/stat" 2>/dev/null
  done | sort -k1,1
}
local_storage_db() { find "$XDG_DATA_HOME" \( -name 'localstorage.sqlite3' -o -name '*.localstorage' \) 2>/dev/null | head -1; }

# 1. the theme toggle in the sidebar's foot writes local storage
launch
sleep "$settle"
wid="$(xwininfo -name Orvane | awk '/Window id:/ {print $4}')"
x=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print $4}')
y=$(xwininfo -id "$wid" | awk '/Absolute upper-left Y/ {print $4}')
h=$(xwininfo -id "$wid" | awk '/Height:/ {print $2}')
"$tmp/xclick" $((x + 24)) $((y + h - 24))
db=""
for _ in $(seq 1 300); do db="$(local_storage_db)"; [ -n "$db" ] && break; sleep 0.1; done
stop_app
[ -n "$db" ] || { echo "the web view kept no local storage" >&2; exit 1; }

# 2. the conversation, and the theme back to dark
python3 - "$db" "$messages" <<'EOF'
import json, sqlite3, sys
db, n = sys.argv[1], int(sys.argv[2])
msgs = []
for i in range(n):
    if i % 2 == 0:
        msgs.append({"id": f"u{i}", "role": "user",
                     "parts": [{"type": "text", "text": f"第 {i} 条：把这一段改写成更紧凑的对白，保留人物关系。"}]})
    else:
        msgs.append({"id": f"a{i}", "role": "assistant", "parts": [
            {"type": "step-start"},
            {"type": "text", "text": f"好的，这是第 {i} 条的改写。\n林夏：你终于回来了。\n陈默：我回来了，这次不走了。"},
            {"type": "tool-query_assets", "toolCallId": f"t{i}", "state": "output-available", "input": {}, "output": {"items": []}}]})
con = sqlite3.connect(db)
for key, value in (("ov.agent.chat.v1", json.dumps(msgs, ensure_ascii=False)), ("ov-theme", "dark")):
    con.execute("INSERT OR REPLACE INTO ItemTable (key, value) VALUES (?, ?)", (key, value.encode("utf-16-le")))
con.commit()
con.close()
EOF

# 3. idle CPU
hz=$(getconf CLK_TCK)
measure() {  # label, seconds to wait, then launch flags; env decides the rendering mode
  local label="$1" wait="$2"; shift 2
  launch "$@"
  sleep "$wait"
  if ! grep -q . <(ps -o pid= --ppid "$pid"); then echo "the shell did not start its helpers" >&2; exit 1; fi
  local a b
  a=$(ticks); per_process > "$tmp/before"; sleep "$idle"; b=$(ticks); per_process > "$tmp/after"
  if [ -n "${SHOT:-}" ]; then import -window root "$SHOT-$label.png"; fi
  if [ -n "${VERBOSE:-}" ]; then  # where the ticks went
    join "$tmp/before" "$tmp/after" | awk -v hz="$hz" -v s="$idle" '{printf "  %-24s %5.1f %%\n", $2, 100 * ($5 - $3) / hz / s}' >&2
  fi
  awk -v l="$label" -v t=$((b - a)) -v hz="$hz" -v s="$idle" 'BEGIN {printf "figure %s %.1f\n", l, 100 * t / hz / s}'
  stop_app
}
measure idle.cpu.software "$idle_after" --focus
OVFW_GPU=1 measure idle.cpu.gpu "$idle_after" --focus
measure idle.cpu.drifting "$settle" --focus
measure idle.cpu.background "$settle" --blur
