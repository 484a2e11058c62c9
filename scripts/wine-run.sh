#!/usr/bin/env bash
# Runs one Windows program under Wine in the run's prefix (ZV_WINEPREFIX,
# made on first use when missing), with a time limit. CTest calls this for
# every windows test program.
set -u
here=$(cd "$(dirname "$0")" && pwd)
prefix=${ZV_WINEPREFIX:-${TMPDIR:-/tmp}/zv-wineprefix-$(id -u)}
if [ ! -f "$prefix/.zv-ready" ]; then
  (
    flock 9
    [ -f "$prefix/.zv-ready" ] || "$here/wine-prefix.sh" "$prefix"
  ) 9>"$prefix.lock"
fi
source "$here/wine-env.sh" "$prefix"
exec timeout --kill-after=10 "${ZV_WINE_TIMEOUT:-280}" "$ZV_WINE" "$@"
