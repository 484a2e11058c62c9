#!/usr/bin/env python3
"""End-to-end tests of the real Zenvora program on the X server named by
DISPLAY (with a window manager), its pages from the test site on
localhost:8099.

Usage: app_e2e.py --program PATH --stub PATH CASE   (exit 0 passed, 1 failed,
77 skipped). Every run of the program has a private HOME, XDG folders,
runtime folder and temporary folder, so its records, web-view profile and
single-instance socket are its own. The program is copied into a folder of
its own, where stand-ins for the programs it starts (curl.exe, explorer.exe,
rundll32.exe) are found first. Every wait is bounded; a program still
running at the end is killed.
"""

import argparse
import hashlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testsite  # noqa: E402
import xwindows  # noqa: E402
from e2e import check, equal  # noqa: E402

SITE = "http://localhost:8099"
SKIP = 77
IDENTIFIER = "com.zenvora.desktop"
HERE = os.path.dirname(os.path.abspath(__file__))


class Zenvora:
    """One start of the program."""

    def __init__(self, run, url, args=(), cwd=None, env=None):
        self.run = run
        environment = dict(os.environ)
        environment.update(run.private_env)
        environment.pop("ZV_DESKTOP_URL", None)
        if url is not None:
            environment["ZV_DESKTOP_URL"] = url
        environment.update(env or {})
        self.stderr = []
        self.stdout = []
        self.cond = threading.Condition()
        self.proc = subprocess.Popen([run.program, *args], cwd=cwd or run.scratch, env=environment,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.readers = [threading.Thread(target=self._read, args=(s, into), daemon=True)
                        for s, into in ((self.proc.stdout, self.stdout),
                                        (self.proc.stderr, self.stderr))]
        for reader in self.readers:
            reader.start()

    def _read(self, stream, into):
        for line in stream:
            with self.cond:
                into.append(line.decode("utf-8", "replace").rstrip("\n"))
                self.cond.notify_all()

    @property
    def pid(self):
        return self.proc.pid

    def wait_exit(self, timeout=30.0):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"Zenvora did not end within {timeout} s; stderr: {self.stderr}")
        for reader in self.readers:
            reader.join(10)
        return code

    def windows(self):
        return self.run.x.windows_of(self.pid)

    def wait_window(self, timeout=30.0):
        """The one managed window of this process, once it has its title."""
        deadline = time.monotonic() + timeout
        while True:
            windows = self.windows()
            if windows and self.run.x.title(windows[0]) is not None:
                return windows
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError(f"no window of Zenvora; stderr: {self.stderr[-20:]}")
            time.sleep(0.1)

    def close_window(self):
        windows = self.wait_window()
        self.run.x.request_close(windows[0])

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)


class Run:
    def __init__(self, program, stub):
        self.scratch = tempfile.mkdtemp(prefix="zv-app-e2e-")
        # The program in a folder of its own: the stand-ins put beside it are
        # found before anything on PATH.
        self.bin = os.path.join(self.scratch, "bin")
        os.makedirs(self.bin)
        self.program = os.path.join(self.bin, "Zenvora")
        shutil.copy2(program, self.program)
        self.stub = os.path.abspath(stub)
        self.home = os.path.join(self.scratch, "home")
        self.runtime = os.path.join(self.scratch, "run")
        self.tmp = os.path.join(self.scratch, "tmp")
        for folder in (self.home, self.tmp):
            os.makedirs(folder)
        os.makedirs(self.runtime, mode=0o700)
        os.chmod(self.runtime, 0o700)
        self.data = os.path.join(self.home, "data")
        self.private_env = {
            "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "TMPDIR": self.tmp,
            "XDG_DATA_HOME": self.data, "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_STATE_HOME": os.path.join(self.home, "state"),
        }
        for name in ("ZV_DESKTOP_BROWSER", "ZV_STUB_LOG", "ZV_STUB_EXIT", "ZV_STUB_WRITE_SIZE",
                     "ZV_STUB_WRITE_PREFIX", "ZV_STUB_WRITE_COPY", "ZV_STUB_ARGS"):
            os.environ.pop(name, None)
        self.site = testsite.Site().start()
        self.x = xwindows.Display()
        self.started = []

    def start(self, url, *args, cwd=None, env=None):
        z = Zenvora(self, url, args, cwd, env)
        self.started.append(z)
        return z

    def place(self, name, source=None):
        """Puts a stand-in program called `name` beside the program."""
        target = os.path.join(self.bin, name)
        if os.path.lexists(target):
            os.remove(target)
        shutil.copy2(source or self.stub, target)
        return target

    @property
    def records_file(self):
        return os.path.join(self.data, IDENTIFIER, "indirilenler.json")

    def report(self, page, step=None, timeout=30.0):
        return self.site.wait_report(
            lambda r: r.get("page") == page and (step is None or r.get("step") == step),
            timeout, f"report of {page} {step or ''}")

    def close(self):
        for z in self.started:
            z.kill()
        self.site.stop()
        self.x.close()
        shutil.rmtree(self.scratch, ignore_errors=True)


def refused(command):
    return {"err": f"command {command} not allowed"}


def invalid_path(command, why):
    return {"err": f"invalid args `path` for command `{command}`: {why}"}


# --- cases ------------------------------------------------------------------------


def case_window(run):
    """One maximised window titled "Zenvora" on ZV_DESKTOP_URL; the version;
    arguments the shell refuses; names the table does not know; closing the
    window ends the program with 0."""
    z = run.start(f"{SITE}/app/info/")
    r = run.report("info")
    check(r["has_api"], "the page script is missing")
    equal(r["app_info"], {"ok": {"version": "3.9.4"}}, "zv_app_info")
    equal(r["app_info_with_args"], {"ok": {"version": "3.9.4"}}, "zv_app_info with arguments")
    equal(r["read_without_path"],
          invalid_path("zv_read_file", "missing required key path"), "zv_read_file without path")
    equal(r["read_path_number"],
          invalid_path("zv_read_file", "expected a string, found number"), "path as a number")
    for key, command in (("trailing_blank", "zv_app_info "), ("capitals", "ZV_APP_INFO"),
                         ("prefix", "zv_app"), ("longer", "zv_read_filex"),
                         ("shell_builtin", "window:close")):
        equal(r[key], refused(command), f"the name {command!r}")
    equal(r["take_launches"], {"ok": []}, "zv_take_launches with a key state, nothing queued")
    equal(r["listen"], {"ok": "listening"}, "listening from the admitted page")

    windows = z.wait_window()
    equal(len(windows), 1, "top-level windows of the program")
    window = windows[0]
    equal(run.x.title(window), "Zenvora", "window title")
    deadline = time.monotonic() + 10
    while not {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= \
            run.x.states(window) and time.monotonic() < deadline:
        time.sleep(0.1)
    states = run.x.states(window)
    check({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= states,
          f"window state: {states}")
    # Maximised: the frame fills the work area.
    x, y, width, height = run.x.geometry(window)
    left, right, top, bottom = run.x.frame_extents(window)
    equal((x - left, y - top, width + left + right, height + top + bottom), run.x.work_area(),
          "frame of the maximised window")

    run.x.request_close(window)
    equal(z.wait_exit(), 0, "exit code after closing the window")


def case_bad_site_address(run):
    """A site address that is no absolute URL stops the start before any
    window, with the parser's name for the failure."""
    cases = [("", "relative URL without a base"),
             ("/app/info/", "relative URL without a base"),
             ("zenvora.com", "relative URL without a base"),
             ("http://:8099/", "empty host"), ("https://", "empty host"),
             ("http://localhost:99999/", "invalid port number")]
    for url, why in cases:
        z = run.start(url)
        seen = set()
        deadline = time.monotonic() + 30
        while z.proc.poll() is None and time.monotonic() < deadline:
            seen.update(z.windows())
            time.sleep(0.02)
        code = z.wait_exit()
        check(code != 0, f"{url!r}: exit code {code}")
        equal(z.stderr, [f"geçersiz site adresi: {why}"], f"{url!r}: standard error")
        equal(seen, set(), f"{url!r}: windows shown")
    check(not os.path.exists(os.path.join(run.data, IDENTIFIER)) or
          not os.path.exists(run.records_file), "records written by a failed start")


def case_foreign_origin(run):
    """A page on an origin the table does not list (the numeric loopback
    address) gets nothing: every call and listen are refused."""
    z = run.start("http://127.0.0.1:8099/app/info/")
    r = run.report("info")
    equal(r["origin"], "http://127.0.0.1:8099", "page origin")
    check(r["has_api"], "the page script is missing")
    for key, command in (("app_info", "zv_app_info"), ("app_info_with_args", "zv_app_info"),
                         ("read_without_path", "zv_read_file"),
                         ("read_path_number", "zv_read_file"),
                         ("take_launches", "zv_take_launches"), ("capitals", "ZV_APP_INFO")):
        equal(r[key], refused(command), f"{key} from 127.0.0.1")
    equal(r["listen"], refused("event:listen"), "listen from 127.0.0.1")
    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--stub", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("skipped: no DISPLAY (run under scripts/test.sh, which starts Xvfb and openbox)")
        return SKIP
    run = Run(args.program, args.stub)
    try:
        CASES[args.case](run)
    except AssertionError as e:
        print(f"FAILED {args.case}: {e}")
        for z in run.started:
            if z.stderr:
                print(f"Zenvora {z.pid} stderr:", "\n".join(z.stderr[-30:]))
        return 1
    finally:
        run.close()
    print(f"passed {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
