#!/usr/bin/env bash
# Makes a fresh Wine prefix for one test run, set up so that nothing asks
# for input: no Mono or Gecko installer, no crash dialog, no menu entries.
# Usage: wine-prefix.sh PREFIX
set -euo pipefail
prefix=$1
source "$(dirname "$0")/wine-env.sh" "$prefix"

wineserver -k 2>/dev/null || true
rm -rf "$prefix"
mkdir -p "$prefix" "$HOME"
timeout 300 "$ZV_WINE" wineboot --init >/dev/null 2>&1
timeout 60 "$ZV_WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
if [ -z "${DISPLAY:-}" ]; then
  timeout 60 "$ZV_WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >/dev/null 2>&1
fi
wineserver -w
touch "$prefix/.zv-ready"
