#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: the host
# tests, then the windows tests under Wine, headless under Xvfb.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh all || exit 1

jobs=$(nproc)
cmake --preset host >/dev/null && cmake --build --preset host -j "$jobs" || exit 1
cmake --preset windows >/dev/null && cmake --build --preset windows -j "$jobs" || exit 1

# One X server and window manager for the whole run.
source scripts/xvfb.sh
zv_start_xvfb || exit 1
trap zv_stop_xvfb EXIT

status=0
echo "== host tests"
ctest --preset host -j "$jobs" || status=1

echo "== fuzzing the sign-in endpoint's request rules"
scripts/fuzz.sh || status=1

echo "== windows tests under Wine"
export ZV_WINEPREFIX=$PWD/build/windows/wineprefix
scripts/wine-prefix.sh "$ZV_WINEPREFIX" || exit 1
ctest --preset windows -j 4 || status=1
source scripts/wine-env.sh "$ZV_WINEPREFIX" && wineserver -k 2>/dev/null

exit $status
