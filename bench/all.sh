#!/usr/bin/env bash
# Benchmarks (print numbers; not tests): every figure of the app's cost table in one run,
# each beside the floor of this stack (a minimal GTK 3 + WebKitGTK program) and
# `chromium --app` where they have one, with the ratios.
#   start-up, memory and sizes   bench/shell_startup.sh (paired runs, X events)
#   idle CPU                     bench/idle_cpu.sh (200-message conversation)
#   route changes                bench/route_switch.mjs (console 200 vs empty, tasks 500 vs 20)
#   task list, side by side      bench/task_list.mjs (500 vs 20 tasks, one app, alternating)
#   memory over long use         bench/route_memory.mjs (storyboard, review and another page, real window)
# Needs the build (./scripts/setup.sh). As root it runs in a private network namespace,
# so port 3100 may be busy elsewhere. Env: RUNS (start-up runs, default 5),
# ROUTE_RUNS (default 7), ROUTE_SWITCHES (default 1000, after a warm-up of 400), and those of
# the scripts above.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
if [ -z "${OVBENCH_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n env OVBENCH_NETNS=1 sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

out="$(mktemp /tmp/ovbench-all-XXXXXX)"
trap 'rm -f "$out"' EXIT
echo "start-up (${RUNS:-5} paired runs)..." >&2
"$here/shell_startup.sh" | tee -a "$out" >&2
echo "idle CPU..." >&2
"$here/idle_cpu.sh" | tee -a "$out" >&2
echo "route changes..." >&2
node "$here/route_switch.mjs" "${ROUTE_RUNS:-7}" | tee -a "$out" >&2
echo "task list, 500 beside 20 tasks..." >&2
node "$here/task_list.mjs" | tee -a "$out" >&2
echo "memory over ${ROUTE_SWITCHES:-1000} route switches in the real window..." >&2
node "$here/route_memory.mjs" "${ROUTE_SWITCHES:-1000}" 400 | tee -a "$out" >&2

python3 - "$out" <<'EOF'
import sys
fig = {}
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) >= 3 and parts[0] == "figure":
        fig[parts[1]] = float(parts[2])

def v(key, fmt):
    return fmt(fig[key]) if key in fig else "—"
def ratio(a, b):
    return f"{fig[a] / fig[b]:.2f}×" if a in fig and b in fig and fig[b] else "—"
ms = lambda x: f"{x:,.0f} ms"
mib = lambda kib: f"{kib / 1024:,.0f} MiB"
mb = lambda b: f"{b / 1e6:,.1f} MB"
mib_f = lambda x: f"{x:,.1f} MiB"
pct = lambda x: f"{x:.1f} %"

rows = [
    ("exec → window mapped (median)", v("start.mapped.orvane", ms), v("start.mapped.mini", ms), ratio("start.mapped.orvane", "start.mapped.mini"),
     v("start.mapped.chromium", ms), ratio("start.mapped.orvane", "start.mapped.chromium")),
    ("exec → first paint (median)", v("start.painted.orvane", ms), v("start.painted.mini", ms), ratio("start.painted.orvane", "start.painted.mini"),
     v("start.painted.chromium", ms), ratio("start.painted.orvane", "start.painted.chromium")),
    ("exec → back end spawned", v("start.spawn.orvane", ms), "—", ratio("start.spawn.orvane", "start.mapped.mini"), "—", ratio("start.spawn.orvane", "start.mapped.chromium")),
    ("back end spawned → listening (stand-in)", v("start.listening.orvane", ms), "—", "—", "—", "—"),
    ("handshake → window mapped", v("start.handshake_to_mapped.orvane", ms), "—", "—", "—", "—"),
    ("RSS of all processes once shown", v("start.rss.orvane", mib), v("start.rss.mini", mib), ratio("start.rss.orvane", "start.rss.mini"),
     v("start.rss.chromium", mib), ratio("start.rss.orvane", "start.rss.chromium")),
    ("shell stripped / as built", f'{v("size.shell.stripped", mb)} / {v("size.shell.built", mb)}', "—", "—",
     v("size.chromium.runtime", mb) + " runtime", "—"),
    ("idle CPU, 200 messages shown, software", v("idle.cpu.software", pct), "—", "—", "—", "—"),
    ("idle CPU, 200 messages shown, OVFW_GPU=1", v("idle.cpu.gpu", pct), "—", "—", "—", "—"),
    ("CPU, 200 messages shown, backdrop drifting (after an input)", v("idle.cpu.drifting", pct), "—", "—", "—", "—"),
    ("idle CPU, 200 messages, window in background", v("idle.cpu.background", pct), "—", "—", "—", "—"),
    ("tasks → console, 200 messages (empty)", f'{v("route.console.200", ms)} ({v("route.console.empty", ms)})', "—", ratio("route.console.200", "route.console.empty") + " of empty", "—", "—"),
    ("console → tasks, 500 tasks (20)", f'{v("route.tasks.500", ms)} ({v("route.tasks.20", ms)})', "—", ratio("route.tasks.500", "route.tasks.20") + " of 20", "—", "—"),
    ("task list opened, 500 tasks (20), alternating", f'{v("tasklist.chromium.500", ms)} ({v("tasklist.chromium.20", ms)})', "—", ratio("tasklist.chromium.500", "tasklist.chromium.20") + " of 20", "—", "—"),
    ("web process growth per 100 route switches after 400 (storyboard, review, memory)", v("route.memory.per100_after_warmup.rss", mib_f), "—", "—", "—", "—"),
    ("web process RSS before → after the switches → idle 30 s", f'{v("route.memory.start.rss", mib_f)} → {v("route.memory.end.rss", mib_f)} → {v("route.memory.idle30s.rss", mib_f)}', "—", "—", "—", "—"),
]
head = ("figure", "Orvane", "floor (mini)", "Orvane / floor", "chromium --app", "Orvane / chromium")
print("| " + " | ".join(head) + " |")
print("|" + "---|" * len(head))
for r in rows:
    print("| " + " | ".join(r) + " |")
EOF
