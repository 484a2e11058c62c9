#!/usr/bin/env bash
# Builds the probe and runs the shell benchmark under a private Xvfb.
# Usage: tests/e2e/bench.sh [--write docs/benchmarks.md]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset host >/dev/null
cmake --build --preset host --target zv_shell_probe >/dev/null
source scripts/xvfb.sh
zv_start_xvfb
trap zv_stop_xvfb EXIT
python3 tests/e2e/bench.py --probe build/host/tests/e2e/zv_shell_probe "$@"
