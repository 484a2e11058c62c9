#!/usr/bin/env python3
"""Shell benchmark (not a test): round trip of a tiny command, a 50 MiB
raw-bytes reply against the same bytes over HTTP from localhost in the same
engine, and cold start to first paint of a local page. Needs DISPLAY (see
bench.sh). Prints a Markdown table; --write FILE appends it with the machine's
description."""

import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
import testsite  # noqa: E402


def machine():
    cpu = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kib = int(f.readline().split()[1])
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True,
                            text=True).stdout.strip()
    os_name = platform.platform()
    try:
        with open("/etc/os-release") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    os_name = line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    with open("/proc/loadavg") as f:
        load = f.read().split()[0]
    return (f"{cpu}, {os.cpu_count()} logical CPUs, {mem_kib // 1024 // 1024} GiB RAM; {os_name}, "
            f"kernel {platform.release()}; WebKitGTK {webkit}; Xvfb 1920x1080x24 with openbox, "
            f"software rendering; load average {load} when the run began")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--starts", type=int, default=7)
    parser.add_argument("--write")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("needs DISPLAY; run tests/e2e/bench.sh")

    run = e2e.Run(args.probe)
    try:
        run.site.big = bytes(i & 0xFF for i in range(256)) * (50 * 1024 * 1024 // 256)
        probe = run.probe(f"{e2e.SITE}/bench.html")
        r = e2e.page_report(run, "bench", timeout=300)
        probe.kill()
        if "error" in r or not r.get("bytes_same"):
            sys.exit(f"benchmark page failed: {r}")

        paints = []
        for _ in range(args.starts):
            scratch = tempfile.mkdtemp(prefix="zv-bench-")  # a fresh profile each time
            p = e2e.Probe(run.exe, scratch, "com.zenvora.bench", ["--url", "zenvora://localhost/"])
            line = p.wait_line(lambda l: l.startswith("painted "), timeout=60, what="first paint")
            paints.append(float(line.split()[1]))
            p.kill()
            shutil.rmtree(scratch, ignore_errors=True)
    finally:
        run.close()

    rows = [
        ("tiny command round trip, one at a time (median of 30 batches of 100)",
         f"{r['ping_sequential_ms'] * 1000:.0f} µs per call"),
        ("tiny command round trip, 100 in flight (median of 30 batches)",
         f"{r['ping_concurrent_ms'] * 1000:.0f} µs per call"),
        ("50 MiB raw-bytes reply (median of 5)", f"{r['bytes_shell_ms']:.0f} ms"),
        ("the same 50 MiB over HTTP from localhost, same engine (median of 5)",
         f"{r['bytes_http_ms']:.0f} ms"),
        (f"cold start to first paint of a local page (median of {len(paints)}, fresh profile)",
         f"{statistics.median(paints):.0f} ms (min {min(paints):.0f}, max {max(paints):.0f})"),
    ]
    table = "| measurement | result |\n|---|---|\n" + "".join(f"| {a} | {b} |\n" for a, b in rows)
    print(table)
    if args.write:
        with open(args.write, "a") as f:
            f.write(f"Machine: {machine()}.\n\n{table}\n")


if __name__ == "__main__":
    main()
