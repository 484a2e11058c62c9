#!/usr/bin/env bash
# Installs what is missing, builds the host program and starts it.
# Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh host
cmake --preset host >/dev/null
cmake --build --preset host --target Zenvora
exec build/host/Zenvora "$@"
