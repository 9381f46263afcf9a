# Pieces the benchmark scripts share (sourced, not run).

# Ends the program whose pid is in $pid (TERM, up to 10 s, then KILL) and forgets it.
stop_app() {
  [ -n "${pid:-}" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  pid=""
}

# A private scratch folder in $tmp with the app's runtime folder; both go when the script ends.
make_scratch() {
  tmp="$(mktemp -d "/tmp/$1-XXXXXX")"
  pid=""
  trap 'stop_app; rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/rt" && chmod 700 "$tmp/rt"
  export XDG_RUNTIME_DIR="$tmp/rt"
}
