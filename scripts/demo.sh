#!/usr/bin/env bash
# Shows the program at work without the Zenvora site: serves the local demo
# page (demo/) on http://localhost:8099/ with the test site's server, starts
# the host program on it, and stops the server when the program ends.
# Usage: demo.sh [--program PATH] [ARGUMENTS...]
#   --program PATH  start that build as it is (nothing is installed or built)
#   ARGUMENTS       passed on to the program, which runs in the caller's
#                   working folder (files to launch, for instance)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --program ]; then
  program=$(realpath "$2")
  shift 2
else
  (cd "$root" && scripts/install-deps.sh host && cmake --preset host >/dev/null &&
    cmake --build --preset host --target Zenvora)
  program=$root/build/host/Zenvora
fi

listening() { (exec 3<>/dev/tcp/127.0.0.1/8099) 2>/dev/null; }
if listening; then
  echo "demo: port 8099 is already in use; stop what serves it first" >&2
  exit 1
fi
python3 "$root/tests/e2e/testsite.py" --root "$root/demo" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  listening && break
  kill -0 "$server" 2>/dev/null || { echo "demo: the page server did not start" >&2; exit 1; }
  sleep 0.1
done

status=0
ZV_DESKTOP_URL=http://localhost:8099/ "$program" "$@" || status=$?
exit $status
