#!/usr/bin/env python3
"""The demo as the README starts it: scripts/demo.sh serves the demo page
and starts the program on it. The test reads what the page shows the way a
user would copy it (select all, copy, read the clipboard), sends a file with
a later start as the page says, and sees the page server stop with the
program.

Usage: demo_e2e.py --program PATH CASE   (exit 0 passed, 1 failed, 77
skipped); DISPLAY must name an X server with a window manager.
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import xwindows  # noqa: E402
from harness import check, equal, wait_until  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def children(pid):
    """The processes whose parent is pid."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name is in parentheses and may hold blanks.
        if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
            found.append(int(name))
    return found


def program_child(pid):
    """The running Zenvora that pid started, or None."""
    for child in children(pid):
        try:
            if os.path.basename(os.readlink(f"/proc/{child}/exe")) == "Zenvora":
                return child
        except OSError:
            pass  # gone meanwhile
    return None


def serving():
    try:
        socket.create_connection(("127.0.0.1", 8099), timeout=2).close()
        return True
    except OSError:
        return False


class Run:
    def __init__(self, program):
        self.scratch = tempfile.mkdtemp(prefix="zv-demo-e2e-")
        self.program = os.path.abspath(program)
        self.env = dict(os.environ)
        self.env.update(harness.private_env(self.scratch))
        for name in ("ZV_DESKTOP_URL", "ZV_DESKTOP_BROWSER"):
            self.env.pop(name, None)
        self.x = xwindows.Display()
        self.started = []

    def start(self, argv, name):
        process = harness.Process(argv, self.scratch, self.env)
        process.name = name
        self.started.append(process)
        return process

    def close(self):
        for process in reversed(self.started):
            process.kill()
        self.x.close()
        shutil.rmtree(self.scratch, ignore_errors=True)


def page_text(window):
    """What the page shows, copied as a user would."""
    subprocess.run(["xdotool", "windowactivate", "--sync", str(window), "key", "--clearmodifiers",
                    "ctrl+a", "ctrl+c"], timeout=20, capture_output=True)
    copied = subprocess.run(["xclip", "-o", "-selection", "clipboard"], timeout=20,
                            capture_output=True)
    return copied.stdout.decode("utf-8", "replace")


def wait_text(window, wanted, what, timeout=30.0):
    deadline = time.monotonic() + timeout
    while True:
        shown = page_text(window)
        if all(w in shown for w in wanted):
            return shown
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}; the page shows: {shown!r}")
        time.sleep(0.5)


def case_demo(run):
    """The demo page shows the version and a file that a later start sends;
    the page server ends with the program."""
    if serving():
        raise AssertionError("something already serves port 8099")
    demo = run.start([os.path.join(ROOT, "scripts", "demo.sh"), "--program", run.program], "demo")
    wait_until(lambda: program_child(demo.pid) or demo.proc.poll() is not None, 30,
               "the program's start")
    check(demo.proc.poll() is None, f"demo.sh ended early: {demo.stderr[-20:]}")
    program = program_child(demo.pid)
    wait_until(lambda: [w for w in run.x.windows_of(program) if run.x.title(w) is not None], 30,
               "the program's window")
    window = run.x.windows_of(program)[0]
    equal(run.x.title(window), "Zenvora", "the window's title")
    wait_text(window, ["Version: 3.9.4", "No file has arrived yet."], "the version line")

    document = os.path.join(run.scratch, "örnek belge.pdf")
    with open(document, "wb") as f:
        f.write(b"%PDF-1.4 demo\n")
    later = run.start([run.program, "--action", "pdf-merge", document], "later start")
    equal(later.wait_exit(30), 0, "the later start's exit code")
    wait_text(window, [f"örnek belge.pdf (pdf-merge): {document}"], "the launched file")

    run.x.request_close(window)
    equal(demo.wait_exit(30), 0, "demo.sh's exit code after the window closed")
    wait_until(lambda: not serving(), 10, "the page server's end")


if __name__ == "__main__":
    sys.exit(harness.main(sys.modules[__name__], lambda args: Run(args.program), ["program"]))
