#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: the
# formatting check, the host tests, the same tests under the sanitizers, every
# fuzz target for its budget, then the windows tests under Wine, headless
# under Xvfb.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh all || exit 1

jobs=$(nproc)
build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"; }
build host || exit 1
build windows || exit 1
# The sanitizer and fuzz builds hold only the programs their runs need.
build host-asan || exit 1
build host-tsan || exit 1
build fuzz || exit 1

# One X server and window manager for the whole run.
source scripts/xvfb.sh
zv_start_xvfb || exit 1
trap zv_stop_xvfb EXIT

status=0
echo "== formatting"
scripts/check-format.sh || status=1

echo "== host tests"
ctest --preset host -j "$jobs" || status=1

echo "== host tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --preset host-asan -j "$jobs" || status=1

echo "== the shell's run time and single instance under ThreadSanitizer"
ctest --preset host-tsan -j "$jobs" || status=1

echo "== fuzz targets, each for its budget"
ctest --preset fuzz -j "$jobs" || status=1

echo "== windows tests under Wine"
export ZV_WINEPREFIX=$PWD/build/windows/wineprefix
scripts/wine-prefix.sh "$ZV_WINEPREFIX" || exit 1
ctest --preset windows -j 4 || status=1
source scripts/wine-env.sh "$ZV_WINEPREFIX" && wineserver -k 2>/dev/null

exit $status
