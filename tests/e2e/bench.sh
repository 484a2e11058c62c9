#!/usr/bin/env bash
# Builds the program and the bare engine window and runs the benchmark in a
# private network namespace (the test site's port is its own) under its own
# Xvfb. Usage: tests/e2e/bench.sh [--program EXE --bare EXE] [--write docs/benchmarks.md]
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${ZV_BENCH_NETNS:-}" ]; then
  exec env ZV_BENCH_NETNS=1 unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
args=("$@")
if [[ " $* " != *" --program "* ]]; then
  cmake --preset host >/dev/null
  cmake --build --preset host --target Zenvora zv_bench_window >/dev/null
  args=(--program build/host/Zenvora --bare build/host/tests/e2e/zv_bench_window "$@")
fi
source scripts/xvfb.sh
zv_start_xvfb
trap zv_stop_xvfb EXIT
python3 tests/e2e/bench.py "${args[@]}"
