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

import glob
import hashlib
import json
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import testsite  # noqa: E402
import xwindows  # noqa: E402
from harness import SITE, check, equal, wait_until  # noqa: E402

IDENTIFIER = "com.zenvora.desktop"
HERE = os.path.dirname(os.path.abspath(__file__))


class Zenvora(harness.Process):
    """One start of the program."""

    name = "Zenvora"

    def __init__(self, run, url, args=(), cwd=None, env=None, preexec=None):
        self.run = run
        environment = dict(os.environ)
        environment.update(run.private_env)
        environment.pop("ZV_DESKTOP_URL", None)
        if url is not None:
            environment["ZV_DESKTOP_URL"] = url
        environment.update(env or {})
        super().__init__([run.program, *args], cwd or run.scratch, environment, preexec=preexec)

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
        # The engine loads the page's channel from the folder beside it.
        shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(program)), "web-extensions"),
                        os.path.join(self.bin, "web-extensions"))
        self.stub = os.path.abspath(stub)
        self.private_env = harness.private_env(self.scratch)
        self.home = self.private_env["HOME"]
        self.runtime = self.private_env["XDG_RUNTIME_DIR"]
        self.tmp = self.private_env["TMPDIR"]
        self.data = self.private_env["XDG_DATA_HOME"]
        for name in ("ZV_DESKTOP_BROWSER", "ZV_STUB_LOG", "ZV_STUB_EXIT", "ZV_STUB_WRITE_SIZE",
                     "ZV_STUB_WRITE_PREFIX", "ZV_STUB_WRITE_COPY", "ZV_STUB_ARGS"):
            os.environ.pop(name, None)
        self.site = harness.start_site()
        self.x = xwindows.Display()
        self.started = []

    def start(self, url, *args, cwd=None, env=None, preexec=None):
        z = Zenvora(self, url, args, cwd, env, preexec)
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
        # Stand-in browsers still waiting for orders end at once.
        browsers = os.path.join(self.scratch, "browser")
        if os.path.isdir(browsers):
            for name in os.listdir(browsers):
                if name.startswith("started-") and name.endswith(".json"):
                    with open(os.path.join(browsers, name), encoding="utf-8") as f:
                        port = json.load(f)["port"]
                    orders = os.path.join(browsers, f"posts-{port}.json")
                    if not os.path.exists(orders):
                        with open(orders, "w") as f:
                            f.write("[]")
            time.sleep(0.3)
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
    # An array, a number, a text, null, a lone surrogate: the command takes
    # nothing from the page, so nothing of it is refused.
    equal(r["app_info_other_values"], [{"ok": {"version": "3.9.4"}}] * 6,
          "zv_app_info with values that are no argument object")
    equal(r["read_array"], invalid_path("zv_read_file", "the arguments must be a JSON object"),
          "zv_read_file with an array")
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

    # Restored, the window has its inner size; it cannot be made smaller than
    # its minimum.
    run.x.set_maximized(window, False)
    wait_until(lambda: not run.x.states(window) & {"_NET_WM_STATE_MAXIMIZED_VERT",
                                                   "_NET_WM_STATE_MAXIMIZED_HORZ"},
               10, "the window restored")
    wait_until(lambda: run.x.geometry(window)[2:] == (1360, 860), 10,
               f"an inner size of 1360 x 860 (now {run.x.geometry(window)[2:]})")
    subprocess.run(["xdotool", "windowsize", str(window), "200", "150"], timeout=20,
                   capture_output=True)
    wait_until(lambda: run.x.geometry(window)[2:] == (900, 600), 10,
               f"the minimum of 900 x 600 (now {run.x.geometry(window)[2:]})")

    run.x.request_close(window)
    equal(z.wait_exit(), 0, "exit code after closing the window")


def process_tree(root):
    """(pid, parent, name) of root and every process below it."""
    rows = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        rows[int(stat.split("/")[2])] = (int(text.rsplit(")", 1)[1].split()[1]), name)
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        if pid in rows:
            found.append((pid, *rows[pid]))
            todo.extend(p for p, (parent, _) in rows.items() if parent == pid)
    return found


def case_engine(run):
    """The engine's web process, which runs the site's code, is confined: it
    runs under bubblewrap in a mount namespace of its own, and the page works
    from there. On a machine without a render node that we may open, the
    engine's processes start with the DMABuf renderer off; with one, the
    engine keeps its default."""
    z = run.start(f"{SITE}/app/info/")
    r = run.report("info")
    equal(r["app_info"], {"ok": {"version": "3.9.4"}}, "zv_app_info from the confined page")
    tree = process_tree(z.pid)
    names = {pid: name for pid, _, name in tree}
    web = [(pid, parent) for pid, parent, name in tree if name.startswith("WebKitWebProc")]
    engine = [pid for pid, _, name in tree if name.startswith("WebKit")]
    check(web, f"no web process below the program: {tree}")
    own = os.readlink(f"/proc/{z.pid}/ns/mnt")
    for pid, parent in web:
        check(os.readlink(f"/proc/{pid}/ns/mnt") != own,
              "the web process shares the program's mount namespace")
        equal(names.get(parent), "bwrap", "the web process's parent")

    gpu = any(os.access(node, os.R_OK | os.W_OK) for node in glob.glob("/dev/dri/renderD*"))
    if "WEBKIT_DISABLE_DMABUF_RENDERER" in os.environ:
        return  # the user's own choice is passed on as it is
    for pid in engine:
        with open(f"/proc/{pid}/environ", "rb") as f:
            environment = f.read().split(b"\0")
        setting = [e for e in environment if e.startswith(b"WEBKIT_DISABLE_DMABUF_RENDERER=")]
        equal(setting, [] if gpu else [b"WEBKIT_DISABLE_DMABUF_RENDERER=1"],
              f"the DMABuf setting of {names[pid]} (render node: {gpu})")


def case_bad_site_address(run):
    """A site address that is no absolute URL stops the start before any
    window, with the parser's name for the failure."""
    cases = [("", "relative URL without a base"),
             ("/app/info/", "relative URL without a base"),
             ("zenvora.com", "relative URL without a base"),
             ("http://:8099/", "empty host"), ("https://", "empty host"),
             ("http://localhost:99999/", "invalid port number"),
             ("http://localhost:8099x/", "invalid port number"),
             ("http://local host:8099/", "invalid domain character"),
             ("http://%ff:8099/", "invalid international domain name"),
             ("http://1.2.3.4.5:8099/", "invalid IPv4 address: more than four parts"),
             ("http://localhost.8099/", "invalid IPv4 address: a part is not a number"),
             ("http://127.0.0.256:8099/", "invalid IPv4 address: a part is too large"),
             ("http://[::1:8099/", 'invalid IPv6 address: no closing "]"')]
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
    check(not os.path.exists(run.records_file), "records written by a failed start")

    # Not valid UTF-8: the built-in address is used instead, so the start
    # goes on and the window opens.
    z = run.start(None, env={"ZV_DESKTOP_URL": b"http://localhost:8099/\xff"})
    equal(run.x.title(z.wait_window()[0]), "Zenvora", "window on the built-in address")
    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")
    check(not any(line.startswith("geçersiz") for line in z.stderr), f"stderr: {z.stderr}")


def case_site_addresses(run):
    """Addresses that the URL standard accepts although they are written
    loosely open the window on their serialization: the page reports the
    address it was loaded from, and the site sees the request for it."""
    cases = [(" http://localhost:8099/app/info/ \t", f"{SITE}/app/info/"),
             ("http:localhost:8099/app/info/", f"{SITE}/app/info/"),
             ("HTTP://LOCALHOST:8099/app/./x/../info/", f"{SITE}/app/info/"),
             ("http:\\\\localhost:8099\\app\\info\\", f"{SITE}/app/info/"),
             ("http://local\thost:8099/app/in\nfo/?a b#c d", f"{SITE}/app/info/?a%20b#c%20d"),
             ("http://\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54:8099/app/info/",
              f"{SITE}/app/info/"),
             ("http://0x7f.1:8099/app/info/", "http://127.0.0.1:8099/app/info/"),
             ("http://[0:0::1]:8099/app/info/", "http://[::1]:8099/app/info/")]
    for url, expected in cases:
        with run.site.cond:
            run.site.reports.clear()
        z = run.start(url)
        r = run.site.wait_report(lambda r: r.get("page") == "info", 30, f"the page of {url!r}")
        equal(r["href"], expected, f"{url!r}: the address the page was loaded from")
        z.close_window()
        equal(z.wait_exit(), 0, f"{url!r}: exit code after closing the window")
        check(not any(line.startswith("geçersiz") for line in z.stderr),
              f"{url!r}: stderr: {z.stderr}")

    # A blank in the path: the request carries it encoded (the site answers
    # 404, so there is no page to report).
    z = run.start("http://localhost:8099/app/a b")
    run.site.wait_for(lambda: "/app/a%20b" in run.site.requests, 30, "the request for /app/a%20b")
    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")


def case_foreign_origin(run):
    """A page on an origin the table does not list (the numeric loopback
    address) gets nothing: no page API at all, and no command runs."""
    z = run.start("http://127.0.0.1:8099/app/info/")
    r = run.report("info")
    equal(r, {"page": "info", "origin": "http://127.0.0.1:8099",
              "href": "http://127.0.0.1:8099/app/info/", "has_api": False,
              "_port": 8099, "_origin": "http://127.0.0.1:8099"}, "the foreign page's report")
    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")


def case_command_names(run):
    """Names that hold a NUL or a lone surrogate, also where the part before
    it is a command or an event command, match nothing: each is refused with
    the shell's text, which names the whole name (a lone surrogate as
    U+FFFD); no command runs, no file is read and no event is emitted, while
    the plain names work."""
    files = os.path.join(run.scratch, "dosyalar")
    os.makedirs(files)
    launched = os.path.join(files, "a.pdf")
    with open(launched, "wb") as f:
        f.write(b"launched bytes")
    z, page = start_on_page(run, "launches", launched)
    names = [  # sent, as the refusal names it
        ("zv_app_info\u0000xyz", "zv_app_info\u0000xyz"),
        ("zv_app_info\ud800", "zv_app_info\ufffd"),
        ("zv_app\u0000_info", "zv_app\u0000_info"),
        ("zv_read_file\u0000zz", "zv_read_file\u0000zz"),
        ("\udc00zv_app_info", "\ufffdzv_app_info"),
        ("event:listen\u0000x", "event:listen\u0000x"),
        ("event:emit\u0000x", "event:emit\u0000x"),
    ]
    args = {"path": launched, "event": "zv-launch", "handler": 99, "payload": {"n": 1}}
    for sent, named in names:
        equal(page.call(sent, args)[0], refused(named), f"the name {sent!r}")
    # The plain names still answer, so the refusals above were the names'.
    equal(page.call("zv_app_info")[0], {"ok": {"version": "3.9.4"}}, "zv_app_info")
    equal(page.call("zv_read_file", {"path": launched}, upload="a")[0],
          {"bytes": 14, "sent": 200}, "zv_read_file of the launched file")
    equal(page.call("zv_app_info\ud83d\ude00")[0], refused("zv_app_info\U0001f600"),
          "a name with a surrogate pair")
    equal(page.call("event:emit", {"event": "zv-launch", "payload": {"n": 2}})[0], {"ok": None},
          "event:emit")
    equal(page.event(1)["payload"], {"n": 2}, "the plain emission")
    time.sleep(0.5)
    equal([e["payload"] for e in page.events()], [{"n": 2}], "events that reached the page")
    z.kill()


def case_launches(run):
    """The first start's file waits for the page; a later start hands its
    files over and ends with 0; the page collects each launch once and reads
    exactly the files that arrived, byte for byte; a later start without
    files brings the minimised window back."""
    files = os.path.join(run.scratch, "dosyalar")
    os.makedirs(os.path.join(files, "klasör"))
    content = {"a.pdf": os.urandom(3 * 1024 * 1024 + 17), "b c.pdf": os.urandom(1000),
               "ç ğ.txt": "merhaba dünya\n".encode(), "never.pdf": b"never launched"}
    for name, data in content.items():
        with open(os.path.join(files, name), "wb") as f:
            f.write(data)
    path = {name: os.path.join(files, name) for name in content}

    # Relative paths are joined to the start's working folder; options,
    # folders and missing files are passed over.
    first, page = start_on_page(run, "launches", "--lang=tr", "a.pdf", "missing.pdf", cwd=files)
    equal(page.call("zv_take_launches")[0],
          {"ok": [{"action": "open", "files": [{"path": path["a.pdf"], "name": "a.pdf"}]}]},
          "the first start's launch")
    window = first.wait_window()[0]

    second = run.start(f"{SITE}/app/launches/", "--action", "pdf-merge", "b c.pdf", "klasör",
                       "--", path["ç ğ.txt"], cwd=files)
    equal(second.wait_exit(30), 0, "the later start's exit code")
    equal(second.windows(), [], "windows of the later start")
    page.event(1)
    time.sleep(1.0)
    equal([(e["event"], e["payload"]) for e in page.events()], [("zv-launch", None)],
          "zv-launch events")
    launch = [{"action": "pdf-merge", "files": [{"path": path["b c.pdf"], "name": "b c.pdf"},
                                                {"path": path["ç ğ.txt"], "name": "ç ğ.txt"}]}]
    equal(page.call("zv_take_launches", {"state": 1}), ({"ok": launch}, compact(launch)),
          "the later start's launch")
    equal(page.call("zv_take_launches")[0], {"ok": []}, "a second zv_take_launches")

    for name, source, spelled in (("a", "a.pdf", path["a.pdf"]), ("b", "b c.pdf", path["b c.pdf"]),
                                  ("a-spelled", "a.pdf", files + "//./a.pdf")):
        outcome, _ = page.call("zv_read_file", {"path": spelled}, upload=name)
        equal(outcome, {"bytes": len(content[source]), "sent": 200}, f"zv_read_file of {spelled}")
        equal(hashlib.sha256(run.site.uploads.get(name, b"")).hexdigest(),
              hashlib.sha256(content[source]).hexdigest(), f"bytes of {spelled}")
    not_launched = {"err": "Bu dosya sağ tık menüsünden açılmadı."}
    for what, p in (("a file that never arrived", path["never.pdf"]),
                    ("a launched path in another letter case", os.path.join(files, "A.pdf")),
                    ("a folder passed over at the start", os.path.join(files, "klasör"))):
        equal(page.call("zv_read_file", {"path": p})[0], not_launched, what)
    os.remove(path["ç ğ.txt"])
    equal(page.call("zv_read_file", {"path": path["ç ğ.txt"]})[0],
          {"err": "Dosya okunamadı: No such file or directory (os error 2)"},
          "a launched file deleted since")
    with open(path["ç ğ.txt"], "wb") as f:
        f.write(b"geri geldi")
    equal(page.call("zv_read_file", {"path": path["ç ğ.txt"]}, upload="back")[0],
          {"bytes": 10, "sent": 200}, "the launched file once it is back")
    equal(run.site.uploads.get("back"), b"geri geldi", "bytes of the file that came back")

    # A later start without files while the window is minimised.
    run.x.minimize(window)
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in run.x.states(window), 10, "the window minimised")
    third = run.start(f"{SITE}/app/launches/")
    equal(third.wait_exit(30), 0, "exit code of a later start without files")
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in run.x.states(window), 10,
               "the window restored")
    check({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <=
          run.x.states(window), f"restored maximised: {run.x.states(window)}")

    # A later start whose working folder is gone sends it empty: its relative
    # arguments are then read against the running program's own folder.
    gone = os.path.join(run.scratch, "silinen")
    os.makedirs(gone)
    fourth = run.start(f"{SITE}/app/launches/", "b c.pdf", cwd=gone,
                       preexec=lambda: os.rmdir(gone))
    equal(fourth.wait_exit(30), 0, "exit code of a start from a deleted folder")
    page.event(2)
    equal(page.call("zv_take_launches")[0],
          {"ok": [{"action": "open", "files": [{"path": "b c.pdf", "name": "b c.pdf"}]}]},
          "the launch of a start from a deleted folder")
    time.sleep(0.5)
    equal(len(page.events()), 2, "zv-launch events")

    run.x.request_close(window)
    equal(first.wait_exit(), 0, "exit code after closing the window")


def case_launched_not_files(run):
    """A launched path that is no longer a file when the page reads it, as
    another user could make one of theirs in a shared folder: a FIFO, a link
    swapped to /dev/zero, a Unix socket, a folder. Each read is refused at
    once while a call made at the same time is answered, and the window
    still closes."""
    files = os.path.join(run.scratch, "dosyalar")
    os.makedirs(files)
    names = ["ok.pdf", "fifo.pdf", "link.pdf", "socket.pdf", "folder.pdf"]
    path = {name: os.path.join(files, name) for name in names}
    for name in names + ["real.pdf"]:
        if name != "link.pdf":
            with open(os.path.join(files, name), "wb") as f:
                f.write(name.encode())
    os.symlink(os.path.join(files, "real.pdf"), path["link.pdf"])
    z, page = start_on_page(run, "launches", *names, cwd=files)
    launched = page.call("zv_take_launches")[0]["ok"]
    equal([f["name"] for f in launched[0]["files"]], names, "files of the launch")

    os.remove(path["fifo.pdf"])
    os.mkfifo(path["fifo.pdf"])
    os.remove(path["link.pdf"])
    os.symlink("/dev/zero", path["link.pdf"])
    os.remove(path["socket.pdf"])
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path["socket.pdf"])
    listener.listen(1)
    os.remove(path["folder.pdf"])
    os.mkdir(path["folder.pdf"])

    not_a_file = {"err": "Dosya okunamadı: No such device or address (os error 6)"}
    folder = {"err": "Dosya okunamadı: Is a directory (os error 21)"}
    try:
        for name, refusal in (("fifo.pdf", not_a_file), ("link.pdf", not_a_file),
                              ("socket.pdf", not_a_file), ("folder.pdf", folder)):
            step = page.call_later("zv_read_file", {"path": path[name]})
            other = page.result(page.start({"kind": "call", "name": "zv_app_info", "args": {}}),
                                timeout=15)
            equal(other["outcome"], {"ok": {"version": "3.9.4"}},
                  f"zv_app_info made while {name} is read")
            read = page.result(step, timeout=15)
            equal(read["outcome"], refusal, f"zv_read_file of {name}")
            check(read["ms"] < 1000 and other["ms"] < 1000,
                  f"{name}: the read took {read['ms']} ms, the other call {other['ms']} ms")
    finally:
        listener.close()
    equal(page.call("zv_read_file", {"path": path["ok.pdf"]}, upload="ok")[0],
          {"bytes": 6, "sent": 200}, "a launched file beside them")
    z.close_window()
    equal(z.wait_exit(30), 0, "exit code after closing the window")


def case_history(run):
    """Going back to the admitted page, from a foreign page and from one of
    its own origin: the page shown (loaded anew or restored, as the engine
    does it) has a working page API, may listen, and a later start's file
    reaches it."""
    files = os.path.join(run.scratch, "dosyalar")
    os.makedirs(files)
    z = run.start(f"{SITE}/app/history/")
    seen = set()

    def next_show(what):
        r = run.site.wait_report(lambda r: r.get("page") == "history" and r.get("step") == "shown"
                                 and (r["load"], r["show"]) not in seen, 30, what)
        seen.add((r["load"], r["show"]))
        equal(r["info"], {"ok": {"version": "3.9.4"}},
              f"zv_app_info on {what} (persisted: {r['persisted']})")
        equal(r["listen"], {"ok": "listening"}, f"listening on {what} (persisted: {r['persisted']})")
        return r

    shown = next_show("the first page")
    for n, (target, has_api) in enumerate(((f"http://127.0.0.1:8099/app/history/away.html", False),
                                           (f"{SITE}/app/history/away.html", True)), 1):
        run.site.set_control(f"history-go-{shown['load']}", f"{target}?back=history-back-{n}")
        away = run.site.wait_report(lambda r: r.get("page") == "history-away" and
                                    r.get("back") == f"history-back-{n}", 30, f"away page {n}")
        equal(away["has_api"], has_api, f"the page API on {target}")
        run.site.set_control(f"history-back-{n}", True)
        shown = next_show(f"the page shown after going back from {target}")

        path = os.path.join(files, f"{n}.pdf")
        with open(path, "wb") as f:
            f.write(b"%PDF")
        later = run.start(f"{SITE}/app/history/", path)
        equal(later.wait_exit(30), 0, "the later start's exit code")
        launch = run.site.wait_report(lambda r: r.get("page") == "history" and
                                      r.get("step") == "launch" and r["load"] == shown["load"] and
                                      r["show"] == shown["show"], 30,
                                      f"zv-launch on the page shown after going back from {target}")
        equal(launch["taken"], {"ok": [{"action": "open",
                                        "files": [{"path": path, "name": f"{n}.pdf"}]}]},
              f"the launch taken after going back from {target}")
    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")


def kill_web_processes(z):
    """Ends the engine's web processes below the program as a crash would."""
    pids = [pid for pid, _, name in process_tree(z.pid) if name.startswith("WebKitWebProc")]
    check(pids, f"no web process below the program: {process_tree(z.pid)}")
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    return pids


def forget_page(run):
    """The site forgets the page's reports and steps: a page loaded anew
    starts again at its first step."""
    with run.site.cond:
        run.site.reports.clear()
        run.site.controls.clear()


def case_web_process_ends(run):
    """When the web process ends, the window loads the site again: its new
    page works, a launch made while the page was gone waits for it, later
    launches reach it, and a call the old page was waiting for is never
    answered to the new one."""
    files = os.path.join(run.scratch, "dosyalar")
    os.makedirs(files)
    path = {}
    for name in ("b.pdf", "c.pdf"):
        path[name] = os.path.join(files, name)
        with open(path[name], "wb") as f:
            f.write(name.encode())
    browser = TestBrowser(run)
    z, page = start_on_page(run, "launches", env=browser.env)
    window = z.wait_window()[0]
    equal(page.call("zv_app_info")[0], {"ok": {"version": "3.9.4"}}, "zv_app_info before")
    page.call_later("zv_google_sign_in")
    first = browser.next_start()

    forget_page(run)
    killed = kill_web_processes(z)
    later = run.start(f"{SITE}/app/launches/", path["b.pdf"])
    equal(later.wait_exit(30), 0, "exit code of the start while the page was gone")
    page = Driver(run, "launches")
    page.ready(timeout=30)
    check(not set(killed) & {pid for pid, _, _ in process_tree(z.pid)}, "a killed process lives")
    equal(page.call("zv_app_info")[0], {"ok": {"version": "3.9.4"}}, "zv_app_info after")
    equal(page.call("zv_take_launches")[0],
          {"ok": [{"action": "open", "files": [{"path": path["b.pdf"], "name": "b.pdf"}]}]},
          "the launch queued while the page was gone")

    events = len(page.events())
    later = run.start(f"{SITE}/app/launches/", path["c.pdf"])
    equal(later.wait_exit(30), 0, "exit code of the start after the reload")
    wait_until(lambda: len(page.events()) > events, 30, "zv-launch on the new page")
    equal(page.call("zv_take_launches")[0],
          {"ok": [{"action": "open", "files": [{"path": path["c.pdf"], "name": "c.pdf"}]}]},
          "the launch after the reload")

    # The old page's sign-in ends with "cancelled" when the new page starts
    # one; that reply had no page to go to. The new attempt is the new page's.
    step = page.call_later("zv_google_sign_in")
    second = browser.next_start()
    equal(browser.closed(first["port"]), "Zenvora Google Girişi", "the old page's sign-in window")
    results = browser.post(second["port"], [[["access_token", "t"], ["state", second["state"]]]])
    equal([r.get("status") for r in results], [200], "the endpoint's answer")
    equal(page.result(step, timeout=20)["outcome"], {"ok": "t"}, "the new page's token")
    equal(z.windows(), [window], "the program's windows")
    check(not any("not loaded again" in line for line in z.stderr), f"stderr: {z.stderr}")
    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")


def case_web_process_keeps_ending(run):
    """A page whose web process ends again and again is loaded again three
    times; the fourth end within a minute leaves the window without a page,
    with one line on the standard error stream, and the program runs on."""
    z, page = start_on_page(run, "launches")
    window = z.wait_window()[0]
    for _ in range(3):
        forget_page(run)
        kill_web_processes(z)
        Driver(run, "launches").ready(timeout=30)
    forget_page(run)
    with run.site.cond:
        run.site.requests.clear()
    kill_web_processes(z)
    expected = ("the web process of web view main ended 4 times within 60 s; "
                "its page is not loaded again")
    wait_until(lambda: expected in z.stderr, 30, f"the line on stderr (stderr: {z.stderr})")
    time.sleep(3.0)
    equal([line for line in z.stderr if "web process" in line], [expected], "stderr")
    equal([p for p in run.site.requests if p.startswith("/app/")], [], "pages loaded after")
    check(z.proc.poll() is None, "the program ended")
    equal(z.windows(), [window], "the program's windows")
    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")


def case_launch_folder_not_utf8(run):
    """A working folder whose name is not valid UTF-8: the first start finds
    its files by the folder's own name, and the page receives their paths
    with U+FFFD in place of the bad byte; that text names no file."""
    folder = os.path.join(os.fsencode(run.scratch), b"zv-\xff-klas\xc3\xb6r")
    os.makedirs(folder)
    for name in (b"a.pdf", b"b.pdf"):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"%PDF " + name)
    text = os.path.join(run.scratch, "zv-\ufffd-klasör")
    first, page = start_on_page(run, "launches", b"a.pdf", os.path.join(folder, b"b.pdf"),
                                b"yok.pdf", cwd=folder)
    equal(page.call("zv_take_launches")[0],
          {"ok": [{"action": "open", "files": [
              {"path": os.path.join(text, "a.pdf"), "name": "a.pdf"},
              {"path": os.path.join(text, "b.pdf"), "name": "b.pdf"}]}]},
          "the first start's launch")
    equal(page.call("zv_read_file", {"path": os.path.join(text, "a.pdf")})[0],
          {"err": "Dosya okunamadı: No such file or directory (os error 2)"},
          "the launched path's text, which names no file")
    first.kill()


class Driver:
    """Steps for a page on site/app/driver.js."""

    def __init__(self, run, page):
        self.run = run
        self.page = page
        self.steps = 0

    def ready(self, timeout=30.0):
        return self.run.report(self.page, "ready", timeout)

    def start(self, action):
        self.steps += 1
        self.run.site.set_control(f"{self.page}-{self.steps}", action)
        return self.steps

    def result(self, step, timeout=60.0):
        return self.run.report(self.page, step, timeout)

    def call(self, name, args=None, timeout=60.0, upload=None):
        """The outcome ({"ok": value} or {"err": text}) and, on success, the
        reply's JSON text as the page sees it. With `upload`, raw bytes go
        to the site's uploads under that name."""
        action = {"kind": "call", "name": name, "args": args or {}}
        if upload is not None:
            action["upload"] = upload
        r = self.result(self.start(action), timeout)
        return r["outcome"], r.get("text")

    def call_later(self, name, args=None):
        return self.start({"kind": "call", "name": name, "args": args or {}, "wait": False})

    def click(self, href, download=None):
        action = {"kind": "click", "href": href}
        if download is not None:
            action["download"] = download
        self.result(self.start(action))

    def events(self):
        """Each event the page reported, once: a report that the engine
        dropped after the site had it is sent again with the same n."""
        with self.run.site.cond:
            seen = {}
            for r in self.run.site.reports:
                if r.get("page") == self.page and r.get("step") == "event":
                    seen.setdefault(r["n"], r)
            return list(seen.values())

    def event(self, n, timeout=60.0):
        return self.run.site.wait_report(
            lambda r: r.get("page") == self.page and r.get("step") == "event" and r["n"] == n,
            timeout, f"event {n} on {self.page}")


def start_on_page(run, page, *args, **kwargs):
    """Starts the program on the test site's app page `page` (further
    arguments as for run.start) and waits until the page is ready; returns
    the process and the page's driver."""
    z = run.start(f"{SITE}/app/{page}/", *args, **kwargs)
    driver = Driver(run, page)
    driver.ready()
    return z, driver


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def now_ms():
    return time.time_ns() // 1_000_000


def case_downloads(run):
    """Completed downloads land in the XDG download folder and are recorded
    newest first; the page hears each one with its record exactly as the
    records file holds it; the list survives a restart; an interrupted
    download leaves no trace."""
    folder = os.path.join(run.home, "Downloads")
    z, page = start_on_page(run, "downloads")
    equal(page.call("zv_list_downloads"), ({"ok": []}, "[]"), "list before any download")
    check(not os.path.exists(run.records_file), "records file before any download")

    # Interrupted: the server promises more than it sends and hangs up.
    page.click("/download/broken.bin?size=50000")
    run.site.wait_for(lambda: "broken.bin" in run.site.cuts, 30, "the cut connection")

    before = now_ms()
    page.click("/download/plain.bin?plain=1&size=300000", download="rapor ç.pdf")
    first = page.event(1)
    after = now_ms()
    record = json.loads(first["text"])
    equal(list(record), ["path", "name", "time", "exists"], "keys of the record")
    equal(record["path"], os.path.join(folder, "rapor ç.pdf"), "destination")
    equal(record["name"], "rapor ç.pdf", "name")
    check(before <= record["time"] <= after, f"time {record['time']} not in [{before}, {after}]")
    equal(record["exists"], True, "exists")
    equal(read_bytes(record["path"]), testsite.download_bytes(300000), "downloaded bytes")
    equal(read_bytes(run.records_file).decode(), "[" + first["text"] + "]",
          "records file after the first download")

    # No download attribute: the response's Content-Disposition makes it one.
    page.click("/download/arsiv.zip?size=4000")
    second = page.event(2)
    equal(json.loads(second["text"])["path"], os.path.join(folder, "arsiv.zip"), "second path")
    equal(read_bytes(os.path.join(folder, "arsiv.zip")), testsite.download_bytes(4000),
          "second download's bytes")
    # An attachment of a type the engine could show is still a download.
    page.click("/download/notlar.txt?size=700&type=text/plain")
    third = page.event(3)
    equal(json.loads(third["text"])["path"], os.path.join(folder, "notlar.txt"), "third path")
    equal(page.call("zv_app_info")[0], {"ok": {"version": "3.9.4"}}, "the page after a download")
    expected_file = "[" + third["text"] + "," + second["text"] + "," + first["text"] + "]"
    equal(read_bytes(run.records_file).decode(), expected_file, "records file, newest first")
    outcome, text = page.call("zv_list_downloads")
    equal(text, expected_file, "zv_list_downloads")

    time.sleep(1.0)
    equal([json.loads(e["text"])["name"] for e in page.events()],
          ["rapor ç.pdf", "arsiv.zip", "notlar.txt"], "zv-download events")

    # A deleted file is listed as gone; the file keeps what it recorded.
    os.remove(record["path"])
    outcome, text = page.call("zv_list_downloads")
    gone = json.dumps({**record, "exists": False}, ensure_ascii=False, separators=(",", ":"))
    equal(text, "[" + third["text"] + "," + second["text"] + "," + gone + "]",
          "list after deleting the first file")
    equal(read_bytes(run.records_file).decode(), expected_file, "records file after listing")

    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")
    run.site.reports.clear()
    run.site.controls.clear()
    z, page = start_on_page(run, "downloads")
    outcome, text = page.call("zv_list_downloads")
    equal(text, "[" + third["text"] + "," + second["text"] + "," + gone + "]",
          "list after a restart")
    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")


def compact(value):
    """JSON as the program writes it."""
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def case_download_records(run):
    """A records file written earlier is there before the page asks, taken
    as it stands (150 records, both record forms, further keys); the next
    download keeps the newest 100. A file the reader rejects is left alone
    until the next change."""
    real = os.path.join(run.scratch, "gerçek.bin")
    with open(real, "wb") as f:
        f.write(b"1")
    stored = []
    for n in range(150):
        path = real if n == 7 else f"/yok/klasör {n}/dosya\t\"{n}\".bin"
        stored.append({"path": path, "name": os.path.basename(path), "time": 1700000000000 + n,
                       "exists": n % 3 != 0})
    forms = []
    for n, r in enumerate(stored):
        if n % 2:
            forms.append([r["path"], r["name"], r["time"], r["exists"]])
        else:
            forms.append({"başka": [1, {"x": None}], "exists": r["exists"], "time": r["time"],
                          "name": r["name"], "path": r["path"], "başka2": "y"})
    os.makedirs(os.path.dirname(run.records_file))
    with open(run.records_file, "w", encoding="utf-8") as f:
        f.write(" \n" + json.dumps(forms, ensure_ascii=False, indent=1) + "\r\n")

    z, page = start_on_page(run, "downloads")
    outcome, text = page.call("zv_list_downloads")
    listed = [{**r, "exists": r["path"] == real} for r in stored]
    equal(text, compact(listed), "the loaded records, listed")

    page.click("/download/yeni.bin?plain=1&size=10", download="yeni.bin")
    new = page.event(1)["text"]
    equal(read_bytes(run.records_file).decode(),
          "[" + ",".join([new] + [compact(r) for r in stored[:99]]) + "]",
          "records file after one more download")
    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")

    run.site.reports.clear()
    run.site.controls.clear()
    rejected = b"\xef\xbb\xbf" + read_bytes(run.records_file)
    with open(run.records_file, "wb") as f:
        f.write(rejected)
    z, page = start_on_page(run, "downloads")
    equal(page.call("zv_list_downloads"), ({"ok": []}, "[]"), "list of a file with a BOM")
    equal(read_bytes(run.records_file), rejected, "the rejected file, untouched")
    page.click("/download/yeni.bin?plain=1&size=10", download="yeni.bin")
    new = page.event(1)["text"]
    equal(read_bytes(run.records_file).decode(), "[" + new + "]",
          "records file after the next download")
    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")


def case_download_ends(run):
    """Only a download that received all it announced is recorded: one that
    the server cuts short, by a little or by most of what it announced, leaves
    no record, no event and no file, also from an HTTP/1.0 server; one with no
    announced length that completes is recorded like any other."""
    folder = os.path.join(run.home, "Downloads")
    z, page = start_on_page(run, "downloads")
    for name, query in (("az.bin", "size=999000"), ("cok.bin", "size=1000"),
                        ("az10.bin", "size=999000&http=1.0"), ("cok10.bin", "size=1000&http=1.0")):
        page.click(f"/cut/{name}?announce=1000000&{query}")
        run.site.wait_for(lambda: name in run.site.cuts, 30, f"the cut connection of {name}")
    page.click("/unsized/kapali.bin?size=300000")
    page.click("/unsized/parcali.bin?size=300000&chunked=1")

    def names():
        return sorted(json.loads(e["text"])["name"] for e in page.events())
    wait_until(lambda: len(page.events()) >= 2, 60, "the events of the complete downloads")
    time.sleep(1.0)
    equal(names(), ["kapali.bin", "parcali.bin"], "zv-download events")
    equal(sorted(os.listdir(folder)), ["kapali.bin", "parcali.bin"], "files downloaded")
    for name in ("kapali.bin", "parcali.bin"):
        equal(read_bytes(os.path.join(folder, name)), testsite.download_bytes(300000),
              f"bytes of {name}")
    texts = [e["text"] for e in sorted(page.events(), key=lambda e: e["n"], reverse=True)]
    equal(read_bytes(run.records_file).decode(), "[" + ",".join(texts) + "]", "records file")
    equal(page.call("zv_list_downloads")[1], "[" + ",".join(texts) + "]", "zv_list_downloads")
    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")


def case_download_path_bytes(run):
    """A download folder whose name is not UTF-8: the engine cannot write
    there, so the download ends without a record or an event, and the
    records written earlier stay; the next download to a folder it can
    write to is recorded before them, and all survive a restart."""
    earlier = [{"path": f"/yok/eski {n}.pdf", "name": f"eski {n}.pdf", "time": 1700000000000 + n,
                "exists": True} for n in range(3)]
    os.makedirs(os.path.dirname(run.records_file))
    with open(run.records_file, "w", encoding="utf-8") as f:
        f.write(compact(earlier))
    config = os.path.join(run.home, "config")
    os.makedirs(config)
    user_dirs = os.path.join(config, "user-dirs.dirs")
    with open(user_dirs, "wb") as f:
        f.write(b'XDG_DOWNLOAD_DIR="$HOME/\xc7al\xfd\xfema-\xe9"\n')

    z, page = start_on_page(run, "downloads")
    page.click("/download/rapor.pdf?plain=1&size=5000", download="rapor.pdf")
    wait_until(lambda: "/download/rapor.pdf" in run.site.requests, 30, "the first download")
    time.sleep(2.0)
    equal(page.events(), [], "zv-download events for the folder that is not UTF-8")
    equal(read_bytes(run.records_file).decode("utf-8"), compact(earlier), "records file")

    with open(user_dirs, "wb") as f:
        f.write(b'XDG_DOWNLOAD_DIR="$HOME/\xc3\x87al\xc4\xb1\xc5\x9fma"\n')
    page.click("/download/ozet.pdf?plain=1&size=5000", download="\u00f6zet.pdf")
    record = json.loads(page.event(1)["text"])
    equal(record["path"], run.home + "/\u00c7al\u0131\u015fma/\u00f6zet.pdf", "path")
    stored = read_bytes(run.records_file).decode("utf-8")
    equal(stored, "[" + compact(record) + "," + compact(earlier)[1:], "records file")
    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")

    run.site.reports.clear()
    run.site.controls.clear()
    z, page = start_on_page(run, "downloads")
    listed = [record] + [{**r, "exists": False} for r in earlier]
    equal(page.call("zv_list_downloads")[1], compact(listed), "list after a restart")
    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")


class StubLog:
    """The records of the stand-in programs, one argument a line."""

    def __init__(self, path):
        self.path = path

    def take(self, lines, timeout=20.0):
        """Waits for a record of `lines` lines (the stand-ins are not waited
        for), returns it and empties the log."""
        deadline = time.monotonic() + timeout
        while True:
            if os.path.exists(self.path):
                got = read_bytes(self.path).decode().split("\n")[:-1]
                if len(got) >= lines:
                    os.remove(self.path)
                    return got
            if time.monotonic() > deadline:
                raise AssertionError(f"no record of {lines} lines in {self.path}")
            time.sleep(0.05)

    def empty(self):
        return not os.path.exists(self.path)


def xdotool(*args):
    subprocess.run(["xdotool", *args], timeout=20, capture_output=True, check=True)


def case_download_commands(run):
    """Open, show, drag and clear recorded downloads and open the Downloads
    folder, with stand-ins for rundll32.exe and explorer.exe found in the
    program's own folder first."""
    folder = os.path.join(run.home, "Downloads")
    log = StubLog(os.path.join(run.scratch, "stub.log"))
    run.place("rundll32.exe")
    run.place("explorer.exe")
    z, page = start_on_page(run, "downloads", env={"ZV_STUB_LOG": log.path})
    names = ["belge 1.pdf", "kurulum.EXE", "betik.Js", "BENİOKU", "arşiv.tar.gz"]
    for n, name in enumerate(names, 1):
        page.click("/download/x.bin?plain=1&size=100", download=name)
        equal(json.loads(page.event(n)["text"])["name"], name, f"download {n}")
    path = {name: os.path.join(folder, name) for name in names}
    not_recorded = {"err": "Bu dosya indirilenler listesinde yok."}
    blocked = {"err": "Bu dosya türü buradan açılmaz; klasörde gösterebilirsiniz."}

    for name in ("belge 1.pdf", "BENİOKU", "arşiv.tar.gz"):
        equal(page.call("zv_open_download", {"path": path[name], "other": 1})[0], {"ok": None},
              f"zv_open_download of {name}")
        equal(log.take(3), ["rundll32.exe", "url.dll,FileProtocolHandler", path[name]],
              f"rundll32.exe's arguments for {name}")
    for name in ("kurulum.EXE", "betik.Js"):
        equal(page.call("zv_open_download", {"path": path[name]})[0], blocked, f"open {name}")
    for spelled in (path["belge 1.pdf"].upper(), path["belge 1.pdf"] + " ",
                    folder + "//belge 1.pdf", os.path.join(folder, "yok.pdf")):
        equal(page.call("zv_open_download", {"path": spelled})[0], not_recorded,
              f"open {spelled!r}")
        equal(page.call("zv_show_download", {"path": spelled})[0], not_recorded,
              f"show {spelled!r}")
    equal(page.call("zv_open_download", {})[0],
          invalid_path("zv_open_download", "missing required key path"), "open without path")

    for name in ("kurulum.EXE", "belge 1.pdf"):
        equal(page.call("zv_show_download", {"path": path[name]})[0], {"ok": None},
              f"zv_show_download of {name}")
        equal(log.take(2), ["explorer.exe", f'/select,"{path[name]}"'],
              f"explorer.exe's arguments for {name}")
    equal(page.call("zv_open_downloads_folder")[0], {"ok": None}, "zv_open_downloads_folder")
    equal(log.take(2), ["explorer.exe", folder], "explorer.exe's arguments for the folder")

    # A deleted file is still handed over (the started program has its say).
    os.remove(path["BENİOKU"])
    equal(page.call("zv_open_download", {"path": path["BENİOKU"]})[0], {"ok": None},
          "open a recorded file deleted since")
    log.take(3)
    equal(page.call("zv_drag_download", {"path": path["BENİOKU"]})[0],
          {"err": "Dosya bulunamadı; taşınmış ya da silinmiş olabilir."}, "drag a deleted file")
    equal(page.call("zv_drag_download", {"path": path["belge 1.pdf"] + "x"})[0],
          not_recorded, "drag an unrecorded path")

    # A drag starts only while the left button is held; it replies when it
    # is over: at once without the button, else when the button goes up or
    # Escape cancels it.
    began = time.monotonic()
    equal(page.call("zv_drag_download", {"path": path["belge 1.pdf"]})[0], {"ok": None},
          "drag without a button held")
    check(time.monotonic() - began < 1.0,
          f"the drag without a button replied after {time.monotonic() - began:.1f} s")
    x, y, width, height = run.x.geometry(z.wait_window()[0])
    xdotool("mousemove", str(x + width // 2), str(y + height // 2))
    for end, what in ((["mouseup", "1"], "the button released"), (["key", "Escape"], "Escape")):
        xdotool("mousedown", "1")
        step = page.call_later("zv_drag_download", {"path": path["belge 1.pdf"]})
        time.sleep(1.5)
        check(not any(r.get("page") == "downloads" and r.get("step") == step
                      for r in list(run.site.reports)), f"the drag ended before {what}")
        xdotool(*end)
        equal(page.result(step, timeout=30)["outcome"], {"ok": None}, f"drag ended by {what}")
        xdotool("mouseup", "1")
    equal(page.call("zv_app_info")[0], {"ok": {"version": "3.9.4"}}, "the page after the drags")

    # Without the stand-ins nothing is found: no such programs on this system.
    for name in ("rundll32.exe", "explorer.exe"):
        os.remove(os.path.join(run.bin, name))
    equal(page.call("zv_open_download", {"path": path["belge 1.pdf"]})[0],
          {"err": "Dosya açılamadı: program not found"}, "open without rundll32.exe")
    equal(page.call("zv_show_download", {"path": path["belge 1.pdf"]})[0],
          {"err": "Klasör açılamadı: program not found"}, "show without explorer.exe")
    equal(page.call("zv_open_downloads_folder")[0],
          {"err": "Klasör açılamadı: program not found"}, "folder without explorer.exe")
    check(log.empty(), "a program was started")

    equal(page.call("zv_clear_downloads", {"state": 5})[0], {"ok": None}, "zv_clear_downloads")
    equal(read_bytes(run.records_file), b"[]", "records file after clearing")
    equal(page.call("zv_list_downloads"), ({"ok": []}, "[]"), "list after clearing")
    equal(page.call("zv_show_download", {"path": path["belge 1.pdf"]})[0], not_recorded,
          "show a download cleared")
    os.remove(run.records_file)
    equal(page.call("zv_clear_downloads")[0], {"ok": None}, "clearing an empty list")
    equal(read_bytes(run.records_file), b"[]", "records file after clearing an empty list")

    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")


def auth_page(title, heading, paragraph):
    return ('<!doctype html><html lang="tr"><meta charset="utf-8"><title>' + title +
            '</title><body style="font-family:sans-serif;text-align:center;padding:60px"><h2>' +
            heading + "</h2><p>" + paragraph + "</p></body></html>")


ACCEPTED_PAGE = auth_page("Zenvora girişi tamamlandı", "Google girişi tamamlandı",
                          "Zenvora programına dönebilirsiniz.")
REFUSED_PAGE = auth_page("Zenvora", "Giriş doğrulanamadı", "Zenvora programından yeniden deneyin.")


class TestBrowser:
    """The stand-in browser of test_browser.py, started by the program."""

    def __init__(self, run):
        self.folder = os.path.join(run.scratch, "browser")
        os.makedirs(self.folder)
        self.program = os.path.join(run.scratch, "tarayıcı")
        with open(self.program, "w") as f:
            f.write(f"#!/bin/sh\nexec '{sys.executable}' '{HERE}/test_browser.py' \"$@\"\n")
        os.chmod(self.program, 0o755)
        self.env = {"ZV_DESKTOP_BROWSER": self.program, "ZV_TEST_BROWSER_DIR": self.folder}
        self.seen = set()

    def next_start(self, timeout=30.0):
        """The record of the next browser start."""
        deadline = time.monotonic() + timeout
        while True:
            for name in sorted(os.listdir(self.folder)):
                if name.startswith("started-") and name.endswith(".json") and name not in self.seen:
                    self.seen.add(name)
                    with open(os.path.join(self.folder, name), encoding="utf-8") as f:
                        return json.load(f)
            if time.monotonic() > deadline:
                raise AssertionError("the browser was not started")
            time.sleep(0.05)

    def closed(self, port, timeout=20.0):
        """The title the browser window on `port` had when it was asked to
        close."""
        path = os.path.join(self.folder, f"closed-{port}.json")
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise AssertionError(f"the browser window on port {port} was not closed")
            time.sleep(0.05)
        with open(path, encoding="utf-8") as f:
            return json.load(f)["title"]

    def post(self, port, forms, timeout=60.0):
        """Has the browser on `port` post `forms`; what each post got back."""
        with open(os.path.join(self.folder, f"posts-{port}.json"), "w", encoding="utf-8") as f:
            json.dump(forms, f, ensure_ascii=False)
        done = os.path.join(self.folder, f"done-{port}.json")
        deadline = time.monotonic() + timeout
        while not os.path.exists(done):
            if time.monotonic() > deadline:
                raise AssertionError(f"the browser on port {port} did not post")
            time.sleep(0.05)
        with open(done, encoding="utf-8") as f:
            return json.load(f)


def case_sign_in(run):
    """The sign-in through the browser of ZV_DESKTOP_BROWSER: its exact
    arguments; a newer attempt ends the older with "cancelled" and closes its
    port; a post with a wrong state gets the failure page and the attempt
    goes on; the right one gets the success page, the main window comes back
    and the page receives the token."""
    browser = TestBrowser(run)
    z, page = start_on_page(run, "signin", env=browser.env)
    window = z.wait_window()[0]

    first_step = page.call_later("zv_google_sign_in", {"ignored": True})
    first = browser.next_start()
    state = first["state"]
    check(len(state) == 32 and all(c in "0123456789abcdef" for c in state), f"state {state!r}")
    address = f"{SITE}/app/signin/?zv-desktop-login={first['port']}&state={state}"
    equal(first["args"], ["--app=" + address, "--window-size=480,640"], "the browser's arguments")

    # The browser's window is put in the middle of the screen at the sign-in
    # size for its DPI.
    screen_width, screen_height = run.x.screen_size()

    def centred():
        x, y, width, height = run.x.outer_geometry(first["window"])
        return (any((d * 520 // 96, d * 680 // 96) == (width, height) for d in range(96, 400))
                and (x, y) == ((screen_width - width) // 2, (screen_height - height) // 2))
    wait_until(centred, 20, f"the sign-in window centred ({run.x.outer_geometry(first['window'])})")

    second_step = page.call_later("zv_google_sign_in")
    second = browser.next_start()
    check(second["port"] != first["port"] and second["state"] != state,
          f"a second attempt with its own port and state: {first}, {second}")
    equal(browser.closed(first["port"]), "Zenvora Google Girişi",
          "the earlier sign-in window, asked to close")
    equal(page.result(first_step, timeout=20)["outcome"], {"err": "cancelled"},
          "the superseded attempt")
    with socket.socket() as probe:
        probe.settimeout(5)
        check(probe.connect_ex(("127.0.0.1", first["port"])) != 0,
              "the superseded attempt's port still accepts")

    run.x.minimize(window)
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in run.x.states(window), 10, "the window minimised")
    token = "ya29.tok en+ç/=&"
    results = browser.post(second["port"], [
        [["state", "0" * 32], ["access_token", "yanlış"]],
        [["access_token", token], ["state", second["state"]], ["extra", "1"]],
    ])
    equal([(r.get("status"), r.get("body")) for r in results],
          [(400, REFUSED_PAGE), (200, ACCEPTED_PAGE)], "the endpoint's answers")
    equal(dict(results[1]["headers"]),
          {"Content-Type": "text/html; charset=utf-8",
           "Content-Length": str(len(ACCEPTED_PAGE.encode())), "Connection": "close"},
          "headers of the answer")
    equal(page.result(second_step, timeout=20)["outcome"], {"ok": token}, "the token")
    equal(browser.closed(second["port"]), "Zenvora girişi tamamlandı",
          "the browser window of the success page, asked to close")
    check("_NET_WM_STATE_HIDDEN" not in run.x.states(window),
          f"window state after the sign-in: {run.x.states(window)}")
    with socket.socket() as probe:
        probe.settimeout(5)
        check(probe.connect_ex(("127.0.0.1", second["port"])) != 0, "the port still accepts")

    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")

    # A browser that cannot be started ends the attempt at once.
    for program, why in (("", "program not found"),
                         (os.path.join(run.scratch, "yok", "tarayıcı"),
                          "No such file or directory (os error 2)")):
        run.site.reports.clear()
        run.site.controls.clear()
        z, page = start_on_page(run, "signin", env={**browser.env, "ZV_DESKTOP_BROWSER": program})
        equal(page.call("zv_google_sign_in")[0], {"err": "Tarayıcı açılamadı: " + why},
              f"sign-in with the browser {program!r}")
        z.close_window()
        equal(z.wait_exit(), 0, "exit code after closing the window")


def case_install_update(run):
    """The installer update with curl.exe found beside the program: a stand-in
    that writes what the test gives it, then the real curl against the test
    site; every refusal keeps the program running. The download goes into a
    folder of its own in the shared temporary folder, gone after each attempt."""
    log = StubLog(os.path.join(run.scratch, "curl.log"))
    source = os.path.join(run.scratch, "installer.bin")
    run.place("curl.exe")
    z, page = start_on_page(run, "update",
                            env={"ZV_STUB_LOG": log.path, "ZV_STUB_WRITE_COPY": source})
    address = f"{SITE}/app/update/indir/Zenvora-Kurulum.exe"
    not_installer = {"err": "İndirilen dosya bir kurulum dosyası değil."}
    unsigned = {"err": "Kurulum dosyasının imzası doğrulanamadı: "
                       "no code signature verifier on this system"}
    download_failed = {"err": "Kurulum dosyası indirilemedi. İnternet bağlantınızı kontrol edin."}

    def curl_call(what):
        """curl.exe's six arguments, the output in a fresh folder of the
        temporary folder that is gone again."""
        args = log.take(7)
        output = args[5]
        equal(args, ["curl.exe", "--fail", "--silent", "--location", "--output", output, address],
              f"curl.exe's arguments for {what}")
        folder = os.path.dirname(output)
        equal(os.path.basename(output), "Zenvora-Kurulum.exe", f"the file's name for {what}")
        equal(os.path.dirname(folder), run.tmp, f"the folder's place for {what}")
        check(not os.path.lexists(folder), f"the folder stayed after {what}")
        return folder

    html = b"<!doctype html><html><body>" + b"x" * 600000
    folders = set()
    for what, content, expected in (
            ("499,999 bytes starting with MZ", b"MZ" + b"\0" * 499997, not_installer),
            ("an HTML page", html, not_installer),
            ("500,000 bytes starting with MZ", b"MZ" + b"\0" * 499998, unsigned)):
        with open(source, "wb") as f:
            f.write(content)
        equal(page.call("zv_install_update", {"x": 1})[0], expected, what)
        folders.add(curl_call(what))
    equal(len(folders), 3, "a folder made afresh for every attempt")

    # The stand-in fails (nothing to copy) before it records: a non-zero exit.
    os.remove(source)
    equal(page.call("zv_install_update")[0], download_failed, "curl.exe ending with 98")
    check(os.listdir(run.tmp) == [], f"left in the temporary folder: {os.listdir(run.tmp)}")

    # The real curl: redirects followed, a missing file reported.
    curl = shutil.which("curl")
    if curl:
        os.remove(os.path.join(run.bin, "curl.exe"))
        os.symlink(curl, os.path.join(run.bin, "curl.exe"))
        run.site.responses["/app/update/indir/Zenvora-Kurulum.exe"] = (
            302, b"", [("Location", "/dosyalar/k.exe")])
        run.site.responses["/dosyalar/k.exe"] = (200, b"MZ" + b"\x90" * 600000, [])
        equal(page.call("zv_install_update")[0], unsigned, "a redirected, unsigned installer")
        equal([r for r in run.site.requests if r != "/control"][-2:],
              ["/app/update/indir/Zenvora-Kurulum.exe", "/dosyalar/k.exe"],
              "what curl asked the site for")
        run.site.responses.clear()
        equal(page.call("zv_install_update")[0], download_failed, "no installer on the site")
        check(os.listdir(run.tmp) == [], f"left in the temporary folder: {os.listdir(run.tmp)}")
        os.remove(os.path.join(run.bin, "curl.exe"))

    equal(page.call("zv_install_update")[0], {"err": "İndirme başlatılamadı: program not found"},
          "no curl.exe anywhere")
    check(z.proc.poll() is None, "the program ended after a refused update")
    equal(page.call("zv_app_info")[0], {"ok": {"version": "3.9.4"}}, "the page after the updates")
    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")


MENU_EXTENSIONS = (".pdf", ".jpg", ".jpeg", ".png", ".webp", ".xlsx", ".xls", ".csv", ".docx",
                   ".doc")


def menu_key(run, extension):
    """The folder of the context-menu entry in the host's registry store."""
    return os.path.join(run.home, "config", "zenvora-registry", "HKEY_CURRENT_USER", "Software",
                        "Classes", "SystemFileAssociations", extension, "shell", "Zenvora")


def registry_text(folder, name):
    with open(os.path.join(folder, "%values"), encoding="utf-8") as f:
        for value in json.load(f)["values"]:
            if value["name"] == name:
                return bytes.fromhex(value["data"]).decode("utf-16-le").rstrip("\0")
    return None


def case_modes(run):
    """The two maintenance modes run in their own process, open no window
    and tell a running program nothing; the registered menu command, run as
    the file browser runs it, reaches the running program as a launch."""
    files = os.path.join(run.scratch, "dosyalar")
    os.makedirs(files)
    pdf = os.path.join(files, "a b.pdf")
    with open(pdf, "wb") as f:
        f.write(b"%PDF-1.4")
    z, page = start_on_page(run, "launches")

    def mode(*args):
        later = run.start(f"{SITE}/app/launches/", *args, cwd=files)
        code = later.wait_exit(30)
        equal(later.windows(), [], f"windows of {args}")
        return code

    def registered():
        return [os.path.isdir(menu_key(run, e)) for e in MENU_EXTENSIONS]

    equal(mode("--register-shell", "--action", "pdf-merge", pdf), 0, "--register-shell")
    equal(registered(), [True] * len(MENU_EXTENSIONS), "menu entries after --register-shell")
    equal(registry_text(menu_key(run, ".pdf"), "Icon"), run.program + ",0", "the entry's icon")
    equal(mode("--unregister-shell", pdf), 0, "--unregister-shell")
    equal(registered(), [False] * len(MENU_EXTENSIONS), "menu entries after --unregister-shell")
    equal(mode("--unregister-shell", "--register-shell"), 0, "both modes")
    equal(registered(), [True] * len(MENU_EXTENSIONS), "both modes: only registering runs")
    time.sleep(0.5)
    equal(page.events(), [], "zv-launch events from the modes")

    # Explorer runs the stored command with the chosen file for %1.
    command = registry_text(os.path.join(menu_key(run, ".pdf"), "shell", "01-pdf-merge",
                                         "command"), "")
    equal(command, f'"{run.program}" --action pdf-merge "%1"', "the pdf-merge command")
    explorer = run.start(None, *shlex.split(command.replace("%1", pdf))[1:], cwd=files)
    equal(explorer.wait_exit(30), 0, "exit code of the start from the menu")
    page.event(1)
    equal(page.call("zv_take_launches")[0],
          {"ok": [{"action": "pdf-merge", "files": [{"path": pdf, "name": "a b.pdf"}]}]},
          "the launch from the menu")

    # Another letter case is no mode: an ordinary start, handed over.
    equal(mode("--Register-Shell", "a b.pdf"), 0, "--Register-Shell")
    page.event(2)
    equal(page.call("zv_take_launches")[0],
          {"ok": [{"action": "open", "files": [{"path": pdf, "name": "a b.pdf"}]}]},
          "the launch of --Register-Shell")

    equal(mode("--unregister-shell"), 0, "--unregister-shell")
    equal(page.call("zv_register_shell", {"path": 1})[0], {"ok": None}, "zv_register_shell")
    equal(registered(), [True] * len(MENU_EXTENSIONS), "menu entries after zv_register_shell")
    z.close_window()
    equal(z.wait_exit(), 0, "exit code after closing the window")


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


if __name__ == "__main__":
    sys.exit(harness.main(sys.modules[__name__], lambda args: Run(args.program, args.stub),
                          ["program", "stub"]))
