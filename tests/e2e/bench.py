#!/usr/bin/env python3
"""Benchmark of the program (not a test). Every figure is a ratio against a
baseline measured in the same run, on the test site's page bench.html:

- a tiny `zv_app_info` round trip against a tiny same-origin HTTP GET;
- `zv_read_file` of a 1 MiB and a 50 MiB launched file (named on the
  program's command line, collected with `zv_take_launches`) against fetching
  the same file over HTTP from the same origin;
- cold start to first paint against a bare WebKitGTK window with the engine's
  defaults (bench_window.cpp) on the same page: from just before the process
  starts to the wall-clock time that the page reports at its second animation
  frame after load, measured the same way for both; beside it, not a goal, the
  same bare window with its engine set up by the program's own code
  (`--as-program`), which is as soon as the program can paint while it uses
  the engine that way;
- idle memory: the PSS of the process and all its descendants (the engine's
  processes) some seconds after the first paint, against the same bare window.

Needs DISPLAY and the port 8099 to itself (see bench.sh). Prints a Markdown
table; --write FILE appends it with the machine's description.
"""

import argparse
import glob
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testsite  # noqa: E402

SITE = "http://localhost:8099"
MIB = 1024 * 1024
FILES = {"1m.bin": 1 * MIB, "50m.bin": 50 * MIB}
# Per run and file: rounds of each kind after one warm-up, each round the
# time of `batch` reads in a row.
ROUNDS = {"1m.bin": 9, "50m.bin": 5}
BATCH = {"1m.bin": 10, "50m.bin": 1}


def content(size):
    pattern = bytes((i * 7 + 3) & 0xFF for i in range(4093))  # not a power of two: offsets show
    return (pattern * (size // len(pattern) + 1))[:size]


def descendants(root):
    children = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(stat.split("/")[2]))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def memory_kib(root):
    """PSS and private memory of root and every descendant, and the names of
    those processes. PSS shares the engine's libraries with every process that
    maps them, other programs' too; the private part is ours alone."""
    pss, private, names = 0, 0, []
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    key, _, rest = line.partition(":")
                    if key == "Pss":
                        pss += int(rest.split()[0])
                    elif key in ("Private_Clean", "Private_Dirty"):
                        private += int(rest.split()[0])
            with open(f"/proc/{pid}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return pss, private, names


class Start:
    """One start of a program with a private HOME, XDG folders, runtime and
    temporary folder (a fresh profile every time)."""

    def __init__(self, argv, env=None):
        self.scratch = tempfile.mkdtemp(prefix="zv-bench-")
        home = os.path.join(self.scratch, "home")
        runtime = os.path.join(self.scratch, "run")
        tmp = os.path.join(self.scratch, "tmp")
        os.makedirs(home)
        os.makedirs(tmp)
        os.makedirs(runtime, mode=0o700)
        os.chmod(runtime, 0o700)
        environment = dict(os.environ)
        environment.update(HOME=home, XDG_RUNTIME_DIR=runtime, TMPDIR=tmp,
                           XDG_DATA_HOME=os.path.join(home, "data"),
                           XDG_CONFIG_HOME=os.path.join(home, "config"),
                           XDG_CACHE_HOME=os.path.join(home, "cache"),
                           XDG_STATE_HOME=os.path.join(home, "state"))
        environment.pop("ZV_DESKTOP_URL", None)
        environment.update(env or {})
        self.started_ms = time.time() * 1000
        self.proc = subprocess.Popen(argv, cwd=self.scratch, env=environment,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def stop(self):
        tree = descendants(self.proc.pid)
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(10)
        # The engine's processes end with their parent; make sure of it.
        deadline = time.monotonic() + 5
        for pid in tree[1:]:
            while time.monotonic() < deadline and os.path.exists(f"/proc/{pid}"):
                time.sleep(0.05)
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(self.scratch, ignore_errors=True)


def wait_report(site, page, start, timeout):
    return site.wait_report(lambda r: r.get("page") == page and r.get("start") == start,
                            timeout, f"report {page} of start {start}")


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
    gpu = "a DRM render node" if glob.glob("/dev/dri/renderD*") else "no GPU (no DRM render node)"
    return (f"{cpu}, {os.cpu_count()} logical CPUs, {mem_kib // 1024 // 1024} GiB RAM; {os_name}, "
            f"kernel {platform.release()}; WebKitGTK {webkit}; Xvfb 1920x1080x24 with openbox, "
            f"{gpu}; load average {load} when the run began")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="the Zenvora executable")
    parser.add_argument("--bare", required=True, help="the bare engine window (zv_bench_window)")
    parser.add_argument("--runs", type=int, default=3, help="starts that measure the calls")
    parser.add_argument("--starts", type=int, default=5, help="cold starts of each program")
    parser.add_argument("--idle", type=float, default=5.0, help="seconds after the paint before PSS")
    parser.add_argument("--write")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("needs DISPLAY; run tests/e2e/bench.sh")
    args.program, args.bare = os.path.abspath(args.program), os.path.abspath(args.bare)
    load_before = machine()

    site = testsite.Site().start()
    files_dir = tempfile.mkdtemp(prefix="zv-bench-files-")
    try:
        site.responses["/tiny.txt"] = (200, b"ok", ())
        paths = []
        for name, size in FILES.items():
            data = content(size)
            site.responses[f"/files/{name}"] = (200, data, ())
            path = os.path.join(files_dir, name)
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
        rounds = "".join(f"&rounds_{n}={r}&batch_{n}={BATCH[n]}" for n, r in ROUNDS.items())

        # Cold starts, the program and the bare windows by turns, with the
        # idle memory of the program and the bare window with the engine's
        # defaults once its page has painted.
        paints = {"program": [], "bare": [], "engine": []}
        pss = {"program": [], "bare": []}
        private = {"program": [], "bare": []}
        names = {}
        for i in range(args.starts):
            for kind in ("program", "bare", "engine"):
                sid = f"{kind}-{i}"
                url = f"{SITE}/bench.html?start={sid}"
                argv = {"program": [args.program], "bare": [args.bare, url],
                        "engine": [args.bare, "--as-program", url]}[kind]
                s = Start(argv, {"ZV_DESKTOP_URL": url} if kind == "program" else {})
                try:
                    r = wait_report(site, "bench-paint", sid, 120)
                    if kind == "program" and not r.get("api"):
                        sys.exit("the page got no __ZV__ in the program")
                    paints[kind].append(r["painted"] - s.started_ms)
                    if kind in pss:
                        time.sleep(args.idle)
                        kib, own, names[kind] = memory_kib(s.proc.pid)
                        pss[kind].append(kib / 1024)
                        private[kind].append(own / 1024)
                finally:
                    s.stop()

        # The calls, one start each, with the two files on the command line.
        calls = []
        for i in range(args.runs):
            sid = f"calls-{i}"
            url = f"{SITE}/bench.html?start={sid}&calls=1{rounds}"
            s = Start([args.program, *paths], {"ZV_DESKTOP_URL": url})
            try:
                r = wait_report(site, "bench-calls", sid, 900)
            finally:
                s.stop()
            if "error" in r or sorted(r["files"]) != sorted(FILES) or \
                    not all(f["same"] and f["size"] == FILES[n] for n, f in r["files"].items()):
                sys.exit(f"benchmark page failed: {r}")
            calls.append(r)
    finally:
        site.stop()
        shutil.rmtree(files_dir, ignore_errors=True)

    med = statistics.median
    info = med(c["info_ms"] for c in calls)
    get = med(c["get_ms"] for c in calls)
    rows = [("tiny round trip, one at a time: `zv_app_info` / same-origin HTTP GET",
             f"{info * 1000:.0f} µs / {get * 1000:.0f} µs",
             med(c["info_ms"] / c["get_ms"] for c in calls), "≤ 0.25", lambda x: x <= 0.25)]
    for name, goal in (("1m.bin", 2), ("50m.bin", 5)):
        read = med(c["files"][name]["read_ms"] for c in calls)
        http = med(c["files"][name]["http_ms"] for c in calls)
        speed = med(c["files"][name]["http_ms"] / c["files"][name]["read_ms"] for c in calls)
        label = f"{FILES[name] // MIB} MiB"
        rows.append((f"{label} launched file: `zv_read_file` / HTTP fetch "
                     "(speed-up: HTTP time ÷ read time)",
                     f"{read:.2f} ms / {http:.2f} ms", speed, f"≥ {goal}",
                     lambda x, g=goal: x >= g))
    p, b = med(paints["program"]), med(paints["bare"])
    rows.append(("cold start to first paint: program / bare window",
                 f"{p:.0f} ms / {b:.0f} ms", p / b, "≤ 0.6", lambda x: x <= 0.6))
    e = med(paints["engine"])
    rows.append(("cold start to first paint (not a goal): bare window with the program's "
                 "engine set-up / bare window", f"{e:.0f} ms / {b:.0f} ms", e / b, "",
                 lambda x: True))
    rows.append(("cold start to first paint (not a goal): program / bare window with the "
                 "program's engine set-up", f"{p:.0f} ms / {e:.0f} ms", p / e, "",
                 lambda x: True))
    p, b = med(pss["program"]), med(pss["bare"])
    rows.append(("idle PSS, process and engine processes: program / bare window",
                 f"{p:.0f} MiB / {b:.0f} MiB", p / b, "≤ 0.8", lambda x: x <= 0.8))

    p, b = med(private["program"]), med(private["bare"])
    rows.append(("idle private memory (not a goal; see PSS), the same processes",
                 f"{p:.0f} MiB / {b:.0f} MiB", p / b, "", lambda x: True))

    def met(x, goal, ok):
        return ("yes" if ok(x) else "no") if goal else ""

    table = ("| measurement (medians) | figures | ratio | goal | met |\n|---|---|---|---|---|\n" +
             "".join(f"| {m} | {fig} | {x:.2f} | {g} | {met(x, g, ok)} |\n"
                     for m, fig, x, g, ok in rows))
    detail = (f"{len(calls)} runs of the calls (each: 30 interleaved batches of 100 tiny calls "
              f"and of 100 GETs; after one warm-up, {ROUNDS['1m.bin']} rounds of "
              f"{BATCH['1m.bin']} reads of each kind of the 1 MiB file and "
              f"{ROUNDS['50m.bin']} rounds of {BATCH['50m.bin']} of the 50 MiB file); "
              f"{args.starts} cold starts of each window, "
              f"PSS {args.idle:g} s after the paint. First paints (ms): program "
              f"{', '.join(f'{x:.0f}' for x in paints['program'])}; bare "
              f"{', '.join(f'{x:.0f}' for x in paints['bare'])}; bare with the program's engine "
              f"set-up {', '.join(f'{x:.0f}' for x in paints['engine'])}. Processes counted: program "
              f"{', '.join(names.get('program', []))}; bare {', '.join(names.get('bare', []))}.")
    print(table)
    print(detail)
    if args.write:
        with open(args.write, "a") as f:
            f.write(f"Machine: {load_before}.\n\n{table}\n{detail}\n\n")


if __name__ == "__main__":
    main()
