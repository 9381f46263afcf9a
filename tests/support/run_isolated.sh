#!/bin/sh
# Runs a command in a private network namespace with its own loopback, when the system
# allows one, so that nothing else on this machine (a running copy of the app on port
# 3100, another test run) can meet it; where it does not, runs the command as it is.
if command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1 &&
   unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
