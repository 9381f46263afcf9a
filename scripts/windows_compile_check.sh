#!/usr/bin/env bash
# Keeps the platform seam whole: every source of the framework core and of the shell
# must compile for Windows (mingw-w64, syntax only), and none of them may include a
# POSIX header. Operating-system code belongs under framework/platform/.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
CXX="${WINDOWS_CXX:-x86_64-w64-mingw32-g++-posix}"
# The framework core, and the shell: its logic and its entry point.
DIRS=(framework/src src/lib src/sidecar)
ENTRY=src/main.cpp

if ! command -v "$CXX" >/dev/null; then
  echo "windows compile check: $CXX not found (package g++-mingw-w64-x86-64)"
  exit 1
fi

# The libraries' own headers, taken from the Linux packages: their declarations are
# the same on Windows. Only these folders are added, never the Linux system headers.
inc="$(mktemp -d)"
trap 'rm -rf "$inc"' EXIT
ln -s /usr/include/x86_64-linux-gnu/curl "$inc/curl"
ln -s /usr/include/sodium "$inc/sodium"
ln -s /usr/include/sodium.h "$inc/sodium.h"
ln -s /usr/include/brotli "$inc/brotli"
ln -s /usr/include/zip.h "$inc/zip.h"
ln -s /usr/include/zipconf.h "$inc/zipconf.h"
ln -s /usr/include/nlohmann "$inc/nlohmann"
# The build-time header with the handshake key, from its template (a stand-in key).
mkdir -p "$inc/ov"
sed 's/@OV_HANDSHAKE_KEY_VALUE@/000000000000000000000000000000000000000000/' cmake/handshake_key.hpp.in \
  >"$inc/ov/handshake_key.hpp"

status=0

# No POSIX header in the core (its public headers included) or the shell.
posix_headers='unistd\.h|sys/[a-z_/]+\.h|pwd\.h|grp\.h|fcntl\.h|dirent\.h|poll\.h|signal\.h|netinet/[a-z_]+\.h|arpa/[a-z_]+\.h|netdb\.h|spawn\.h|pthread\.h|termios\.h|dlfcn\.h|syslog\.h|semaphore\.h|sched\.h|wait\.h'
leaks="$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($posix_headers)>" "${DIRS[@]}" "$ENTRY" framework/include framework/private \
           --exclude-dir=tests --include='*.cpp' --include='*.hpp' --include='*.h' || true)"
if [ -n "$leaks" ]; then
  echo "POSIX headers in the core or the shell:"
  echo "$leaks"
  status=1
fi

mapfile -t files < <(find "${DIRS[@]}" "$ENTRY" -name '*.cpp' -not -path '*/tests/*' | sort)
include_flags=(-I framework/include -I framework/src -I framework/src/process -I config/include
               -I src -I src/sidecar -I "$inc")

jobs="${WINDOWS_CHECK_JOBS:-$(nproc)}"
results="$(mktemp -d)"
trap 'rm -rf "$inc" "$results"' EXIT
check_one() {
  local f="$1" out="$2" own=()
  # The framework's private headers are its own sources' only: the shell compiles without them.
  [[ "$f" == framework/* ]] && own=(-I framework/private)
  if "$CXX" -std=c++20 -fsyntax-only -DOV_CLOUD_BASE_URL='"https://cloud.invalid"' \
       "${include_flags[@]}" "${own[@]}" "$f" >"$out.log" 2>&1; then
    touch "$out.ok"
  fi
}
i=0
for f in "${files[@]}"; do
  check_one "$f" "$results/$i" &
  i=$((i + 1))
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
done
wait

ok=0
i=0
for f in "${files[@]}"; do
  if [ -f "$results/$i.ok" ]; then
    ok=$((ok + 1))
  else
    echo "--- $f does not compile for Windows:"
    head -n 15 "$results/$i.log"
  fi
  i=$((i + 1))
done
echo "$ok of ${#files[@]} compile"
((ok == ${#files[@]})) || status=1
exit $status
