#!/usr/bin/env bash
# Runs every test: C++ (CTest, shell under Xvfb included), the stand-in back end,
# the page's unit tests and the browser tests on chromium and on the real shell. Installs and builds first.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh" || { echo "tests: 0 passed, 1 failed"; exit 1; }

passed=0; failed=0; failed_names=()
suite() {
  local name="$1"; shift
  echo "=== $name ==="
  if "$@"; then passed=$((passed+1)); else failed=$((failed+1)); failed_names+=("$name"); fi
}

suite "c++ (ctest)" ctest --test-dir build --output-on-failure -j"$(nproc)"
suite "windows compile check" "$root/scripts/windows_compile_check.sh"
[ -f ovserver/package.json ] && grep -q '"test"' ovserver/package.json && \
  suite "ovserver" npm --prefix ovserver test --silent
[ -f src/client/package.json ] && grep -q '"test"' src/client/package.json && \
  suite "client (vitest)" npm --prefix src/client test --silent
[ -d e2e/tests ] && suite "browser (e2e, chromium)" npm --prefix e2e test --silent
# The same browser tests on the real shell: its own display, HOME and loopback.
[ -d e2e/tests ] && suite "browser (e2e, real shell)" \
  tests/support/run_isolated.sh npm --prefix e2e run test:shell --silent

if ((failed)); then echo "failed suites: ${failed_names[*]}"; fi
echo "suites: $passed passed, $failed failed"
((failed == 0))
