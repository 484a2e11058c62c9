"""What the end-to-end suites share: a child process whose output is read
line by line, the private environment of one run, the test site's start and
the case runner with its command line.

A suite is a module with `case_<name>(run)` functions; `main` runs one case
(exit 0 passed, 1 failed, 77 skipped) or, with --list, prints the case names
for CMake. Every wait is bounded.
"""

import argparse
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testsite  # noqa: E402

SITE = "http://localhost:8099"
SKIP = 77


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def equal(actual, expected, what):
    check(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")


def wait_until(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


class Process:
    """A child process; its standard output and error are collected as lines
    (UTF-8, undecodable bytes replaced) while it runs."""

    name = "process"

    def __init__(self, argv, cwd, env, stdin=False, preexec=None):
        self.lines = []   # standard output
        self.stderr = []
        self.cond = threading.Condition()
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env,
                                     stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=preexec)
        self.readers = [threading.Thread(target=self._read, args=(stream, into), daemon=True)
                        for stream, into in ((self.proc.stdout, self.lines),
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

    def wait_line(self, predicate, timeout=30.0, what="a line"):
        """The first output line for which predicate holds."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    if predicate(line):
                        return line
                left = deadline - time.monotonic()
                ended = self.proc.poll() is not None and not any(r.is_alive() for r in self.readers)
                if left <= 0 or ended:
                    raise AssertionError(f"{self.name}: no {what}; output: {self.lines}; "
                                         f"errors: {self.stderr[-20:]}")
                self.cond.wait(min(left, 0.2))

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode("utf-8"))
        self.proc.stdin.flush()

    def wait_exit(self, timeout=30.0):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.name} did not end within {timeout} s; "
                                 f"output: {self.lines}; errors: {self.stderr[-20:]}")
        for reader in self.readers:
            reader.join(10)
        return code

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)


def private_env(scratch):
    """A home, XDG folders, runtime and temporary folder under `scratch`, so
    that records, profile and single-instance socket are the run's own."""
    home = os.path.join(scratch, "home")
    runtime = os.path.join(scratch, "run")
    tmp = os.path.join(scratch, "tmp")
    for folder in (home, tmp):
        os.makedirs(folder, exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    os.chmod(runtime, 0o700)
    return {
        "HOME": home, "XDG_RUNTIME_DIR": runtime, "TMPDIR": tmp,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_STATE_HOME": os.path.join(home, "state"),
    }


def start_site(timeout=120.0):
    """The test site; waits while another run on this machine holds its ports."""
    deadline = time.monotonic() + timeout
    while True:
        site = testsite.Site()
        try:
            return site.start()
        except OSError:
            site.stop()
            if time.monotonic() > deadline:
                raise
            time.sleep(1.0)


def main(suite, make_run, options):
    """Runs the case named on the command line. `options` are the suite's
    required options (without "--"); `make_run(args)` builds its run object,
    which has `close()` and `started` (the processes to report on failure)."""
    cases = {name[5:]: fn for name, fn in vars(suite).items() if name.startswith("case_")}
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true", help="print the case names and stop")
    for option in options:
        parser.add_argument(f"--{option}")
    parser.add_argument("case", nargs="?", choices=sorted(cases))
    args = parser.parse_args()
    if args.list:
        print(";".join(sorted(cases)))
        return 0
    missing = [o for o in options if getattr(args, o) is None]
    if missing or args.case is None:
        parser.error(f"needs --{' --'.join(options)} and a case")
    if not os.environ.get("DISPLAY"):
        print("skipped: no DISPLAY (run under scripts/test.sh, which starts Xvfb and openbox)")
        return SKIP
    run = make_run(args)
    try:
        cases[args.case](run)
    except AssertionError as e:
        print(f"FAILED {args.case}: {e}")
        for p in run.started:
            if p.stderr:
                print(f"{p.name} {p.pid} stderr:", "\n".join(p.stderr[-30:]))
        return 1
    finally:
        run.close()
    print(f"passed {args.case}")
    return 0
