#!/usr/bin/env bash
# Installs the build into a fresh folder and runs the installed shell from there: the
# folder must hold everything the app needs (no link back into the source or build
# tree), programs stripped with their debug info beside them, and the shell must come
# up to a shown window with the back end answering and its database open.
# Usage: installed_shell_test.sh <build dir>   (run under a display, port 3100 free)
set -uo pipefail
build="$1"
work="$(mktemp -d /tmp/ov-install-XXXXXX)"
prefix="$work/Orvane"
shell_pid=""
cleanup() {
  if [ -n "$shell_pid" ]; then kill -KILL -- "-$shell_pid" 2>/dev/null; wait "$shell_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/shell.log" ] && { echo "--- shell output"; cat "$work/shell.log"; }; exit 1; }

# Polls a condition until it holds or the hang guard (seconds) runs out.
eventually() {
  local limit="$1"; shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    if [ -n "$shell_pid" ] && ! kill -0 "$shell_pid" 2>/dev/null; then return 1; fi
    sleep 0.2
  done
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install failed"; }

# Self-contained: no links at all, and the layout the shell and the back end expect.
links="$(find "$prefix" -type l)"
[ -z "$links" ] || fail "links in the install folder: $links"
for f in orvane ovfw-job ovserver ffmpeg/ffmpeg; do [ -x "$prefix/$f" ] || fail "$f missing or not executable"; done
for f in server/loader.js server/ovserver.mjs server/build-settings.json \
         server/node_modules/better-sqlite3/build/Release/better_sqlite3.node; do
  [ -f "$prefix/$f" ] || fail "$f missing"
done
ls "$prefix"/server/chunks/*.mjs >/dev/null 2>&1 || fail "server/chunks is empty"
[ -n "$(ls -A "$prefix/assets")" ] || fail "assets missing"
# Development modules stay behind: only what the bundle loads at run time.
modules="$(ls "$prefix/server/node_modules" | tr '\n' ' ')"
[ "$modules" = "better-sqlite3 bindings file-uri-to-path " ] || fail "unexpected modules: $modules"
"$prefix/ffmpeg/ffmpeg" -hide_banner -version >/dev/null 2>&1 || fail "the installed ffmpeg does not run"

# Stripped, each with a debug link to its split-off debug info.
for exe in orvane ovfw-job; do
  sections="$(readelf -S -W "$prefix/$exe")"
  grep -q '\.debug_info' <<<"$sections" && fail "$exe still carries debug info"
  grep -q '\.gnu_debuglink' <<<"$sections" || fail "$exe has no debug link"
  # Read whole before matching: with pipefail, grep -q leaving early fails the writer of a pipe.
  debug_sections="$(readelf -S -W "$prefix/.debug/$exe.debug" 2>/dev/null)"
  grep -q '\.debug_info' <<<"$debug_sections" || fail "$exe.debug holds no debug info"
done

# The web engine is loaded when the window's web view is made, not bound at exec: the
# back end's launch does not wait for WebKitGTK's libraries.
grep -q 'NEEDED.*webkit2gtk' <<<"$(readelf -d -W "$prefix/orvane")" && fail "orvane links WebKitGTK at exec"

# Run it from there, as a user would, with a home of its own.
home="$work/home"
mkdir -p "$home/rt" && chmod 700 "$home/rt"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/rt" setsid "$prefix/orvane" >"$work/shell.log" 2>&1 </dev/null &
shell_pid=$!

shown() { grep -q IsViewable <<<"$(xwininfo -name Orvane 2>/dev/null)"; }
answers() { [ "$(curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:3100/api/ping)" = 200 ]; }
db_open() { [ -f "$home/data/com.brenvik.orvane/data/app.db" ]; }
eventually 120 shown || fail "the installed shell showed no window"
eventually 60 answers || fail "the back end does not answer"
eventually 60 db_open || fail "the back end opened no database"
grep -Eq '\[fatal\]|\] fatal:' "$work/shell.log" && fail "fatal line in the output"

# An orderly end: the shell stops the back end and exits 0.
kill -TERM "$shell_pid"
wait "$shell_pid"; code=$?
shell_pid=""
[ "$code" = 0 ] || fail "the shell ended with $code"
stopped() { ! answers; }
eventually 30 stopped || fail "the back end still answers after the shell ended"
echo "PASS: installed to $prefix ($(du -sh --exclude=.debug "$prefix" | cut -f1) without .debug) and ran from there"
