#!/usr/bin/env python3
"""End-to-end tests of the shell: the probe program in the real engine on the
X server named by DISPLAY, pages from the test site on localhost:8099.

Usage: e2e.py --probe PATH CASE     (exit 0 passed, 1 failed, 77 skipped)
Every wait is bounded; a probe still running at the end is killed.
"""

import fcntl
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import testsite  # noqa: E402
from harness import SITE, check, equal  # noqa: E402


class Probe(harness.Process):
    """One run of the probe with a private home, data and runtime folder."""

    name = "probe"

    def __init__(self, exe, scratch, identifier, args=(), cwd=None, unset=(), env_over=None):
        env = dict(os.environ)
        env.update(harness.private_env(scratch))
        env.update(env_over or {})
        self.home = env["HOME"]
        self.runtime = env.get("XDG_RUNTIME_DIR")
        for name in unset:
            env.pop(name, None)
        super().__init__([exe, "--id", identifier, *args], cwd or scratch, env, stdin=True)

    def commands(self):
        with self.cond:
            return [l for l in self.lines if l.startswith("command ")]


class Run:
    def __init__(self, exe):
        self.exe = os.path.abspath(exe)
        self.scratch = tempfile.mkdtemp(prefix="zv-e2e-")
        self.site = harness.start_site()
        self.started = []

    def probe(self, url, *args, identifier=None, cwd=None, every_frame=False, unset=(),
              env_over=None):
        """every_frame: the probe whose extension gives the page API to every
        frame of every page, to make the calls that the real one never sends.
        unset: variables of the private environment that the probe goes without;
        env_over: variables that replace those of the private environment."""
        identifier = identifier or f"com.zenvora.probe.e2e{os.getpid()}"
        exe = self.exe
        if every_frame:
            exe = os.path.join(os.path.dirname(exe), "every-frame", os.path.basename(exe))
        p = Probe(exe, self.scratch, identifier, ["--url", url, *args], cwd, unset, env_over)
        self.started.append(p)
        return p

    def close(self):
        for p in self.started:
            p.kill()
        self.site.stop()
        shutil.rmtree(self.scratch, ignore_errors=True)


def page_report(run, page, step=None, timeout=30.0):
    return run.site.wait_report(
        lambda r: r.get("page") == page and (step is None or r.get("step") == step),
        timeout, f"report of {page} {step or ''}")


# --- cases ------------------------------------------------------------------------


def case_replies(run):
    """JSON, bytes and error replies, the bytes of an opened file, an async
    reply, argument refusals, managed state, refused names, and events to a
    listening page."""
    content = os.urandom(3 * 1024 * 1024 + 5)
    folder = os.path.join(run.scratch, "dosyalar")
    os.makedirs(folder)
    with open(os.path.join(folder, "a.bin"), "wb") as f:
        f.write(content)
    open(os.path.join(folder, "empty.bin"), "wb").close()
    query = urllib.parse.urlencode({"file": os.path.join(folder, "a.bin"),
                                    "empty": os.path.join(folder, "empty.bin"), "folder": folder})
    probe = run.probe(f"{SITE}/calls.html?{query}")
    r = page_report(run, "calls")
    check(r["has_api"], "the page API is missing")
    equal(r["api_keys"], ["core", "event"], "what the page API holds")
    equal(r["json"], {"ok": {"answer": 42, "text": "çığ \"q\" \\ /"}}, "JSON reply")
    equal(r["json_with_args"], r["json"], "JSON reply with extra arguments")
    equal(r["bytes"], {"bytes": 1000, "first": [0, 1, 2, 3],
                       "sum": sum(i & 0xFF for i in range(1000)) % 65536}, "bytes reply")
    equal(r["empty_bytes"], {"bytes": 0, "first": [], "sum": 0}, "empty bytes reply")
    equal(r["file"], len(content), "length of the file's bytes")
    check(run.site.uploads.get("file") == content, "the file's bytes differ")
    equal(r["empty_file"], {"bytes": 0, "first": [], "sum": 0}, "an empty file")
    # Opened here, read by the engine: its read error, with the command's text.
    equal(r["folder_file"], {"err": "probe: okunamadı: Is a directory (os error 21)"},
          "a folder read as a file")
    equal(r["missing_file"], {"err": "probe: açılamadı: No such file or directory (os error 2)"},
          "a missing file")
    equal(r["error"], {"err": "probe: bir hata oluştu"}, "error reply")
    equal(r["async"], {"ok": {"blocking_off_ui": True, "task_off_ui": True, "reply_off_ui": True}},
          "reply from a worker thread")
    equal(r["path"], {"ok": "/tmp/a b/ç.pdf"}, "text argument")
    equal(r["path_missing"],
          {"err": "invalid args `path` for command `probe_path`: missing required key path"},
          "missing argument")
    equal(r["path_number"],
          {"err": "invalid args `path` for command `probe_path`: expected a string, found number"},
          "mistyped argument")
    equal(r["not_object"],
          {"err": "invalid args `path` for command `probe_path`: the arguments must be a JSON object"},
          "array arguments where an argument is taken")
    equal(r["json_not_object"], r["json"], "array arguments where none is taken")
    equal((r["state1"], r["state2"]), ({"ok": 1}, {"ok": 2}), "managed state")
    equal(r["unmanaged"], {"err": "invalid args `state` for command `probe_unmanaged`: "
                                  "state Probe::NeverManaged is not managed"}, "unmanaged state")
    equal(r["hidden"], {"err": "command probe_hidden not allowed"}, "name outside the table")
    equal(r["unknown"], {"err": "command probe_nothing not allowed"}, "unknown name")
    equal(r["case_differs"], {"err": "command PROBE_JSON not allowed"}, "name in other case")
    equal(r["builtin"], {"err": "command window:close not allowed"}, "other built-in command")

    equal(r["listen_result"], "function", "listen resolves with an unlisten function")
    equal(r["emit_by_program"], {"ok": None}, "program emit")
    equal(r["emit_by_page"], {"ok": None}, "page emit")
    equal(r["emit_to_other"], {"ok": None}, "emit to another target")
    check("invalid event name" in r["bad_event_name"].get("err", ""), f"bad name: {r['bad_event_name']}")
    payloads = [e["payload"] for e in r["events"]]
    equal(payloads, [{"n": 1}, {"n": 2}, {"n": 3}], "events reaching the listening page")
    for e in r["events"]:
        equal(e["event"], "probe-event", "event name in the message")
        check(isinstance(e["id"], int), f"event id: {e}")
    # The page's own emission reaches the native listener as well.
    probe.wait_line(lambda l: l == 'event probe-event {"n":2}', what="native event of the page")
    probe.wait_line(lambda l: l == 'event probe-event {"n":5}', what="native event after unlisten")

    ran = {c.split()[1] for c in probe.commands()}
    for refused in ("probe_hidden", "probe_nothing", "PROBE_JSON"):
        check(refused not in ran, f"{refused} reached the command handler")
    # No arguments, and an array in place of the object: both reach it as {}.
    equal(sum(1 for c in probe.commands() if c.startswith("command probe_json {}")), 2,
          "calls of probe_json without an argument object reaching the handler")
    for c in probe.commands():
        check(c.endswith("origin=http://localhost:8099 window=main"), f"call details: {c}")


def case_file_grown_after_open(run):
    """A file opened for the page and grown before the engine reads it: the
    page gets the bytes it had when it was opened, no more."""
    path = os.path.join(run.scratch, "büyüyen.log")
    content = bytes(range(256)) * 4
    with open(path, "wb") as f:
        f.write(content)
    query = urllib.parse.urlencode({"file": path, "append": "x" * 5000})
    run.probe(f"{SITE}/grown.html?{query}")
    r = page_report(run, "grown")
    equal(r["grown"], {"bytes": len(content), "first": [0, 1, 2, 3], "sum": sum(content) % 65536},
          "the bytes of the file as it was opened")
    equal(os.path.getsize(path), len(content) + 5000, "the file's size once grown")


def case_refused_window(run):
    """The same admitted page in a window whose label the table does not name."""
    probe = run.probe(f"{SITE}/calls.html", "--label", "Main")
    r = page_report(run, "calls")
    check(r["has_api"], "the page script is missing")
    for key in ("json", "bytes", "error", "async", "path", "state1"):
        check("err" in r[key], f"{key} was not refused: {r[key]}")
    # Not an admitted page here: the engine may not even show the refusal.
    check("ok" not in r["emit_by_program"], "emit admitted")
    equal(r["events"], [], "events in a refused window")
    time.sleep(0.5)
    equal(probe.commands(), [], "commands that reached the handler")


def frame_reports(run):
    return {name: run.site.wait_report(lambda r, n=name: r.get("page") == "frame" and
                                       r.get("name") == n, 30, f"frame {name}")
            for name in ("cross", "same", "sandboxed")}


def handler_froms(probe):
    froms = [c for c in probe.commands() if c.startswith("command probe_json")]
    return sorted(json.loads(c.split(" ", 2)[2].split(" origin=")[0])["from"] for c in froms)


def case_frames(run):
    """Only the page's main frame has the page API. A frame of the page's
    own origin can use the parent's; a frame of another port or of an
    opaque origin cannot reach it. Given an API of their own (the test
    extension), their calls are still refused by the shell, while a frame
    of the page's origin is served like the page."""
    probe = run.probe(f"{SITE}/frames.html")
    parent = page_report(run, "frames")
    equal(parent["parent"]["ok"]["answer"], 42, "parent's call")
    frames = frame_reports(run)
    for f in frames.values():
        check(not f["has_api"], f"page API in a frame: {f}")
    equal(frames["cross"]["origin"], "http://localhost:8098", "cross frame origin")
    equal(frames["sandboxed"]["origin"], "null", "sandboxed frame origin")
    equal((frames["cross"]["parent_api"], frames["sandboxed"]["parent_api"]), ("blocked", "blocked"),
          "the parent's API from the cross-origin and the sandboxed frame")
    equal(frames["same"]["parent_api"], "object", "the parent's API from a frame of its origin")
    equal(frames["same"]["call"]["ok"]["answer"], 42, "same-origin frame call")
    time.sleep(0.3)
    equal(handler_froms(probe), ["parent", "same"], "calls that reached the handler")
    probe.kill()
    run.site.reports.clear()

    probe = run.probe(f"{SITE}/frames.html", every_frame=True)
    equal(page_report(run, "frames")["parent"]["ok"]["answer"], 42, "parent's call")
    frames = frame_reports(run)
    for f in frames.values():
        check(f["has_api"], f"no page API in a frame of the test extension: {f}")
    equal(frames["cross"]["call"], {"err": "command probe_json not allowed"}, "cross-origin call")
    equal(frames["cross"]["listen"], {"err": "command event:listen not allowed"},
          "cross-origin frame listen")
    equal(frames["sandboxed"]["call"], {"err": "request without an origin"}, "opaque origin call")
    equal(frames["sandboxed"]["listen"], {"err": "request without an origin"},
          "sandboxed frame listen")
    equal(frames["same"]["call"]["ok"]["answer"], 42, "same-origin frame call")
    time.sleep(0.3)
    equal(handler_froms(probe), ["parent", "same"], "calls that reached the handler")


def case_document_domain(run):
    """The admitted page cannot relax its origin, by assignment, by the
    setter of its realm or of another realm of its origin, and cannot put the
    setter back; a frame of another port that relaxes its own to the same
    domain cannot reach the page's API. The page's own calls and listening
    work."""
    probe = run.probe(f"{SITE}/domain.html")
    r = page_report(run, "domain", "page")
    check(r["has_api"], "the page API is missing")
    equal({k: r[k] for k in ("assign", "proto_setter", "other_realm_setter", "proto_restore")},
          {"assign": "SecurityError", "proto_setter": "SecurityError",
           "other_realm_setter": "SecurityError", "proto_restore": "TypeError"},
          "the page relaxing its origin")
    equal(r["domain"], "localhost", "document.domain as the page reads it")
    equal(r["call"]["ok"]["answer"], 42, "the page's call")
    equal(r["listen"], {"ok": "function"}, "the page listening")
    frame = page_report(run, "domain", "frame")
    equal((frame["origin"], frame["assign"]), ("http://localhost:8100", "set"),
          "the frame relaxing its own origin")
    equal(frame["parent_api"], "blocked", "the page API from the frame")
    equal(page_report(run, "domain", "after")["call"]["ok"]["answer"], 42, "the page's later call")
    time.sleep(0.3)
    equal(handler_froms(probe), ["page", "page after"], "calls that reached the handler")
    check(not any(l.startswith("event probe-event") for l in probe.lines), "the frame emitted")


def case_blob_documents(run):
    """A blob: document in the top frame has the origin of the page that made
    it: one of the admitted origin calls, listens and gets its events like
    the page; one of a foreign origin has no page API, and given one (the
    test extension), its calls and listening are refused."""
    cases = [  # maker, test extension, the document's origin
        (f"{SITE}/blob.html", False, "http://localhost:8099"),
        ("http://127.0.0.1:8099/blob.html", False, "http://127.0.0.1:8099"),
        ("http://127.0.0.1:8099/blob.html", True, "http://127.0.0.1:8099"),
    ]
    for n, (maker, every_frame, origin) in enumerate(cases, 1):
        run.site.reports.clear()
        run.site.controls.clear()
        probe = run.probe(maker, every_frame=every_frame)
        r = page_report(run, "blob", "ready")
        what = f"the blob: document of {origin}{' with the test extension' if every_frame else ''}"
        equal((r["blob"], r["origin"]), (True, origin), what)
        admitted = origin == SITE
        equal(r["has_api"], admitted or every_frame, f"the page API of {what}")
        if admitted:
            equal(r["call"]["ok"]["answer"], 42, f"the call of {what}")
            equal(r["listen"], {"ok": "function"}, f"listening in {what}")
        elif every_frame:
            equal((r["call"], r["listen"]), ({"err": "command probe_json not allowed"},
                                             {"err": "command event:listen not allowed"}),
                  f"the call and listening of {what}")
        probe.send(f'emit probe-event {{"n":{n}}}')
        probe.wait_line(lambda l: l == "emitted probe-event", what="the emission")
        run.site.set_control("blob-emitted", True)
        equal(page_report(run, "blob", "received")["got"], [{"n": n}] if admitted else [],
              f"events reaching {what}")
        froms = handler_froms(probe)
        equal(froms, ["blob"] if admitted else [], f"calls of {what} that reached the handler")
        probe.kill()


def case_foreign_top(run):
    """A foreign top page that traps Object.prototype and Array.prototype
    before anything else runs has no page API and its traps learn nothing;
    an admitted page with the same traps calls, receives bytes and events
    as always, and its traps see only its own values."""
    probe = run.probe("http://127.0.0.1:8099/traps.html")
    r = page_report(run, "traps")
    equal(r["origin"], "http://127.0.0.1:8099", "foreign page's origin")
    equal((r["has_api"], r["globals"]), (False, []), "the foreign page's API and globals")
    equal((r["c_start"], r["c_hits"]), ([], []), "what the foreign page's traps saw")
    time.sleep(0.3)
    equal(probe.commands(), [], "commands from the foreign page")
    probe.kill()
    run.site.reports.clear()

    probe = run.probe(f"{SITE}/traps.html")
    r = page_report(run, "traps")
    equal((r["has_api"], r["globals"]), (True, ["__ZV__"]), "the admitted page's API")
    equal(r["c_start"], [], "what the traps saw before the page's script")
    equal(r["c_json"]["ok"]["answer"], 42, "JSON reply under traps")
    equal(r["c_bytes"]["bytes"], 10, "bytes reply under traps")
    equal((r["c_emitted"], r["c_seen"]), ({"ok": None}, 7), "event under traps")
    # The engine reads `toJSON` of the page's own arguments and `then` of the
    # replies it resolves with; nothing else reaches a trap.
    for hit in r["c_hits"]:
        check(hit["name"] in ("then", "toJSON") and hit["kind"] == "get", f"trap hit: {hit}")
        check("__ZV__" not in hit["text"], f"trap hit: {hit}")


def case_navigation(run):
    """A page that listened, then navigated to an origin the table does not
    name: the new page has no page API and gets no events; given one (the
    test extension), its calls are refused and no event reaches it."""
    for every_frame in (False, True):
        run.site.reports.clear()
        run.site.controls.clear()
        probe = run.probe(f"{SITE}/nav.html", every_frame=every_frame)
        page_report(run, "nav", "listening")
        probe.send('emit probe-event {"n":1}')
        probe.wait_line(lambda l: l == "emitted probe-event", what="first emission")
        run.site.set_control("emitted-1", True)
        equal(page_report(run, "nav", "received")["got"], [{"n": 1}], "event before navigating")
        run.site.set_control("navigate", True)
        target = page_report(run, "nav-target", "ready")
        equal(target["origin"], "http://127.0.0.1:8099", "new page's origin")
        equal(target["has_api"], every_frame, "page API on the new page")
        if every_frame:
            equal(target["call"], {"err": "command probe_json not allowed"}, "call from the new page")
            equal(target["listen"], {"err": "command event:listen not allowed"},
                  "listen from the new page")
        probe.send('emit probe-event {"n":2}')
        probe.wait_line(lambda l: l == 'event probe-event {"n":2}', what="second emission")
        run.site.set_control("emitted-2", True)
        equal(page_report(run, "nav-target", "received")["got"], [], "events on the new page")
        check(not any("nav-target" in c for c in probe.commands()), "the new page's call ran")
        probe.kill()


def case_local_pages(run):
    """The local scheme serves the compiled-in pages, any unknown path the
    index page, and only zenvora://localhost counts as local."""
    probe = run.probe("zenvora://localhost/no/such/page?x=1")
    r = page_report(run, "local")
    equal(r["origin"], "zenvora://localhost", "local origin")
    equal(r["json"]["answer"], 42, "call from the local page")
    probe.wait_line(lambda l: l.startswith("command probe_json {} origin=local"), what="local call")
    probe.kill()
    run.site.reports.clear()
    for url in ("zenvora://localhost:8080/", "zenvora://localhostx/"):
        probe = run.probe(url)
        r = page_report(run, "local")
        check("json" not in r and "error" in r, f"{url}: {r}")
        time.sleep(0.3)
        equal(probe.commands(), [], f"commands from {url}")
        probe.kill()
        run.site.reports.clear()


def case_downloads(run):
    """Allowed, cancelled, failed and redirected downloads as the window's
    handler sees them."""
    probe = run.probe(f"{SITE}/downloads.html")
    downloads = os.path.join(probe.home, "Downloads")

    def event(kind, name):
        line = probe.wait_line(lambda l: l.startswith("download ") and
                               json.loads(l[9:])["kind"] == kind and name in json.loads(l[9:])["url"],
                               what=f"{kind} download of {name}")
        return json.loads(line[9:])

    run.site.set_control("start-kept.bin", True)
    requested = event("requested", "kept.bin")
    equal(requested["webview"], "main", "web view of the download")
    equal(requested["destination"], os.path.join(downloads, "kept.bin"), "engine's destination")
    finished = event("finished", "kept.bin")
    equal((finished["path"], finished["success"]), (requested["destination"], True), "kept finished")
    equal(os.path.getsize(finished["path"]), 100000, "downloaded size")

    run.site.set_control("start-cancel.bin", True)
    requested = event("requested", "cancel.bin")
    run.site.set_control("start-broken.bin", True)
    event("requested", "broken.bin")
    broken = event("finished", "broken.bin")
    equal((broken["path"], broken["success"]), (None, False), "failed download")

    run.site.set_control("start-rename.bin", True)
    renamed = event("finished", "rename.bin")
    equal((renamed["path"], renamed["success"]),
          (os.path.join(downloads, "rename.bin.renamed"), True), "changed destination")
    check(os.path.isfile(renamed["path"]), "file at the changed destination")

    time.sleep(0.5)
    check(not any("cancel.bin" in l and "finished" in l for l in probe.lines),
          "a cancelled download reported an end")
    check(not os.path.exists(os.path.join(downloads, "cancel.bin")), "cancelled file written")
    finished_broken = [l for l in probe.lines if "broken.bin" in l and "finished" in l]
    equal(len(finished_broken), 1, "ends reported for the failed download")


def case_download_ends(run):
    """How downloads end as the window's handler hears it: one that the
    server cuts short, by a little or by most of what it announced, failed
    without a path, once, and left no part on disk, also from an HTTP/1.0 server (where the engine
    itself takes the connection's end for the download's); one with no
    announced length completed, whether the connection's end or the last
    chunk closes it, and so did one whose coded length is larger than its
    content."""
    probe = run.probe(f"{SITE}/clicks.html")
    downloads = os.path.join(probe.home, "Downloads")
    cases = [  # href, the bytes of a completed download or None
        ("/cut/little.bin?announce=1000000&size=999000", None),
        ("/cut/most.bin?announce=1000000&size=1000", None),
        ("/cut/little10.bin?announce=1000000&size=999000&http=1.0", None),
        ("/cut/most10.bin?announce=1000000&size=1000&http=1.0", None),
        ("/unsized/closed.bin?size=300000", testsite.download_bytes(300000)),
        ("/unsized/chunked.bin?size=300000&chunked=1", testsite.download_bytes(300000)),
        ("/coded/coded.bin?size=100000", testsite.coded_bytes(100000)),
        ("/download/whole.bin?size=1000", testsite.download_bytes(1000)),
    ]
    for n, (href, content) in enumerate(cases, 1):
        name = href.split("/")[2].split("?")[0]
        run.site.set_control(f"click-{n}", href)
        line = probe.wait_line(lambda l: l.startswith("download ") and
                               json.loads(l[9:])["kind"] == "finished" and
                               name in json.loads(l[9:])["url"],
                               what=f"the end of {href}")
        finished = json.loads(line[9:])
        if content is None:
            equal((finished["path"], finished["success"]), (None, False), href)
            check(not os.path.exists(os.path.join(downloads, name)), f"part of {href} kept")
        else:
            equal((finished["path"], finished["success"]), (os.path.join(downloads, name), True),
                  href)
            with open(finished["path"], "rb") as f:
                equal(f.read(), content, f"bytes of {href}")
    time.sleep(0.5)
    for href, _ in cases:
        name = href.split("/")[2].split("?")[0]
        ends = [l for l in probe.lines if l.startswith("download ") and name in l and
                json.loads(l[9:])["kind"] == "finished"]
        equal(len(ends), 1, f"ends reported for {href}")


def case_download_folder_bytes(run):
    """A download folder whose name is not UTF-8, which the engine cannot
    write to: the download ends, failed, without a path, and nothing is
    written."""
    config = os.path.join(run.scratch, "home", "config")
    os.makedirs(config)
    with open(os.path.join(config, "user-dirs.dirs"), "wb") as f:
        f.write(b'XDG_DOWNLOAD_DIR="$HOME/\xc7al\xfd\xfema-\xe9"\n')
    probe = run.probe(f"{SITE}/clicks.html")
    run.site.set_control("click-1", "/download/rapor.pdf?size=5000")
    line = probe.wait_line(lambda l: l.startswith("download ") and
                           json.loads(l[9:])["kind"] == "finished",
                           what="the end of the download")
    finished = json.loads(line[9:])
    equal((finished["path"], finished["success"]), (None, False), "the end")
    folder = os.path.join(os.fsencode(probe.home), b"\xc7al\xfd\xfema-\xe9")
    check(not os.path.exists(os.path.join(folder, b"rapor.pdf")), "file written")


def case_window(run):
    """Title, maximised start, inner and minimum size, and exit(code)."""
    probe = run.probe(f"{SITE}/window.html", "--maximized", "--title", "Pencere ç")
    info = page_report(run, "window", "first")["info"]["ok"]
    equal(info["title"], "Pencere ç", "title")
    check(info["maximized"], f"maximised: {info}")
    check(info["has_icon"], "the default window icon")
    check(info["width"] > 1000 and info["height"] > 700, f"maximised size: {info}")
    run.site.set_control("again", True)
    run.site.set_control("exit", 7)
    equal(probe.wait_exit(), 7, "exit code asked for")

    run.site.reports.clear()
    run.site.controls.clear()
    probe = run.probe(f"{SITE}/window.html", "--title", "Pencere iki")
    info = page_report(run, "window", "first")["info"]["ok"]
    check(not info["maximized"], f"not maximised: {info}")
    equal((info["width"], info["height"]), (1000, 700), "inner size")
    # Ask the window manager for less than the minimum: the hints hold.
    subprocess.run(["xdotool", "search", "--name", "^Pencere iki$", "windowsize", "200", "150"],
                   timeout=20, capture_output=True)
    time.sleep(1.0)
    run.site.set_control("again", True)
    again = page_report(run, "window", "again")["info"]["ok"]
    equal((again["width"], again["height"]), (640, 480), "size after asking for 200 x 150")
    run.site.set_control("exit", 0)
    equal(probe.wait_exit(), 0, "exit code 0 asked for")


def case_close(run):
    """Closing the last window ends the program with exit code 0."""
    probe = run.probe("zenvora://localhost/")
    page_report(run, "local")
    probe.send("close main")
    equal(probe.wait_exit(), 0, "exit code after closing the window")


def case_start_failures(run):
    """A set-up hook that fails ends the start with its message; so does a
    shell that cannot be built (no display)."""
    probe = run.probe("zenvora://localhost/", "--label", "not a label")
    equal(probe.wait_exit(), 1, "exit code of a failed set-up")
    check(any('invalid window label "not a label"' in l for l in probe.stderr),
          f"set-up error on stderr: {probe.stderr}")
    check("ready" not in probe.lines, "set-up went on after the error")

    display = os.environ.pop("DISPLAY")
    try:
        probe = run.probe("zenvora://localhost/")
        equal(probe.wait_exit(), 3, "exit code without a display")
        check(any("cannot open the display" in l for l in probe.stderr), f"stderr: {probe.stderr}")
    finally:
        os.environ["DISPLAY"] = display


def case_second_start(run):
    """A second start hands its working folder and arguments to the first
    and ends with exit code 0; the first gets them on the UI thread."""
    identifier = f"com.zenvora.probe.si{os.getpid()}"
    first = run.probe("zenvora://localhost/", identifier=identifier)
    first.wait_line(lambda l: l == "ready", what="first start ready")
    folder = os.path.join(run.scratch, "çalışma klasörü")
    os.makedirs(folder)
    second = run.probe("zenvora://localhost/", "--action", "pdf-merge", "a b.pdf", "",
                       identifier=identifier, cwd=folder)
    equal(second.wait_exit(30), 0, "second start's exit code")
    check("ready" not in second.lines, "the second start opened a window")
    line = first.wait_line(lambda l: l.startswith("second "), what="handed-over start")
    message = json.loads(line[len("second "):])
    equal(message["cwd"], folder, "working folder")
    equal(message["args"], [second.proc.args[0], "--id", identifier, "--url", "zenvora://localhost/",
                            "--action", "pdf-merge", "a b.pdf", ""], "arguments")
    first.send("state main")
    first.wait_line(lambda l: l.startswith("state "), what="window state")
    socket_file = os.path.join(first.runtime, identifier + "-siw")
    equal(oct(os.stat(socket_file).st_mode & 0o777), oct(0o600), "socket mode")


def case_second_start_no_listener(run):
    """A later start that finds the lock taken but nobody listening still ends
    with exit code 0 and opens no window."""
    identifier = f"com.zenvora.probe.lock{os.getpid()}"
    runtime = os.path.join(run.scratch, "run")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    with open(os.path.join(runtime, identifier + "-sim"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        started = time.monotonic()
        later = run.probe("zenvora://localhost/", identifier=identifier)
        equal(later.wait_exit(30), 0, "exit code without a listener")
        check("ready" not in later.lines, "a window was opened")
        check(time.monotonic() - started >= 0.9, "gave up before its 40 tries")


OTHER_UID = 65534


def as_other_user(work):
    """Runs work() in a forked child that has dropped to uid and gid 65534;
    its exit code (0 when work returned)."""
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            os.setgroups([])
            os.setresgid(OTHER_UID, OTHER_UID, OTHER_UID)
            os.setresuid(OTHER_UID, OTHER_UID, OTHER_UID)
            work()
            code = 0
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


def case_second_start_without_runtime_folder(run):
    """Without XDG_RUNTIME_DIR the socket lies in a folder of the user's cache:
    another user who made the folder of the old name in the shared temporary
    folder first keeps nobody from starting, and a later start hands over."""
    if os.geteuid() != 0:
        print("skipped: acting as another user needs root")
        sys.exit(harness.SKIP)
    identifier = f"com.zenvora.probe.noxdg{os.getpid()}"
    env = harness.private_env(run.scratch)
    tmp = env["TMPDIR"]
    os.chmod(run.scratch, 0o711)
    os.chmod(tmp, 0o1777)
    planted = os.path.join(tmp, f"zv-{os.getuid()}")
    equal(as_other_user(lambda: os.mkdir(planted, 0o700)), 0, "the other user's plant")

    first = run.probe("zenvora://localhost/", identifier=identifier, unset=["XDG_RUNTIME_DIR"])
    first.wait_line(lambda l: l == "ready", what="first start ready")
    second = run.probe("zenvora://localhost/", "--action", "x", "a.pdf", identifier=identifier,
                       unset=["XDG_RUNTIME_DIR"])
    equal(second.wait_exit(30), 0, "the later start's exit code")
    check("ready" not in second.lines, "the later start opened a window")
    line = first.wait_line(lambda l: l.startswith("second "), what="handed-over start")
    equal(json.loads(line[len("second "):])["args"][-3:], ["--action", "x", "a.pdf"],
          "the later start's arguments")

    folder = os.path.join(env["XDG_CACHE_HOME"], "zv-runtime")
    equal(oct(os.lstat(folder).st_mode & 0o7777), oct(0o700), "the socket folder's mode")
    equal(oct(os.stat(os.path.join(folder, identifier + "-siw")).st_mode & 0o777), oct(0o600),
          "socket mode")
    equal(os.lstat(planted).st_uid, OTHER_UID, "the other user's folder, left alone")

    # The new place is checked as the runtime folder is: one that others can
    # enter is refused.
    os.chmod(folder, 0o755)
    refused = run.probe("zenvora://localhost/", identifier=identifier + "b",
                        unset=["XDG_RUNTIME_DIR"])
    check(refused.wait_exit(30) != 0, "a start with a folder that others can enter")
    check(any(f"{folder} is not a private folder of this user" in l for l in refused.stderr),
          f"the refusal on stderr: {refused.stderr}")


def case_deep_json(run):
    """An admitted page emits payloads nested 100,000 and 20,000 deep: the
    shell refuses them with its own text, and the program goes on answering."""
    probe = run.probe(f"{SITE}/deep.html")
    r = page_report(run, "deep")
    check(r["has_api"], "the page script is missing")
    text = "invalid args for command event:emit: nested deeper than 512 levels"
    refusal = {"err": text}
    check(r["raw"] == refusal or r["raw"].get("err", "").startswith("the call did not reach"),
          f"100,000 levels: {r['raw']}")
    equal(r["deep"], refusal, "20,000 levels")
    equal(r["over_limit"], refusal, "one level beyond the limit")
    equal(r["at_limit"], {"ok": None}, "at the limit")
    equal(r["after"], {"ok": {"answer": 42, "text": "çığ \"q\" \\ /"}}, "a later call")
    probe.wait_line(lambda l: l == "event probe-event " + "[" * 511 + "]" * 511,
                    what="the payload at the limit")
    check(probe.proc.poll() is None, f"the probe ended with {probe.proc.returncode}")


def case_claimed_origin(run):
    """An admitted page that claims the local origin (on its window, on the
    prototypes) before its first call is judged by its real origin: a command
    granted to local pages alone is refused to it, while a local page gets it."""
    probe = run.probe(f"{SITE}/spoof.html")
    r = page_report(run, "spoof")
    check(r["has_api"], "the page API is missing")
    equal(r["seen"], "zenvora://localhost", "the origin as the page's own scripts read it")
    equal(r["local_only"], {"err": "command probe_local not allowed"},
          "the local command called by a page claiming the local origin")
    equal(r["call"]["ok"]["answer"], 42, "the page's admitted call")
    time.sleep(0.3)
    calls = probe.commands()
    equal([c.split()[1] for c in calls], ["probe_json"], "calls that reached the handler")
    check(calls[0].endswith("origin=http://localhost:8099 window=main"), f"call details: {calls}")
    probe.kill()

    probe = run.probe("zenvora://localhost/")
    equal(page_report(run, "local")["local_only"], "local only", "the local command, locally")
    probe.wait_line(lambda l: l.startswith("command probe_local {} origin=local"), what="local call")


def case_frame_in_local_page(run):
    """A frame of an origin that the table admits, inside a local page whose
    origin it does not share, is refused by the shell even with a page API of
    its own (the test extension)."""
    probe = run.probe("zenvora://localhost/framed.html", every_frame=True)
    f = run.site.wait_report(lambda r: r.get("page") == "frame" and r.get("name") == "in-local",
                             30, "the frame's report")
    equal(f["origin"], SITE, "the frame's origin")
    check(f["has_api"], f"no page API in the frame of the test extension: {f}")
    equal((f["call"], f["listen"]), ({"err": "command probe_json not allowed"},
                                      {"err": "command event:listen not allowed"}),
          "the frame's call and listening")
    time.sleep(0.3)
    equal(probe.commands(), [], "commands that reached the handler")


def case_no_local_grant(run):
    """With a table that grants nothing to local pages, a local page gets no
    page API, while an admitted remote page still does."""
    probe = run.probe("zenvora://localhost/", "--no-local-grant")
    r = page_report(run, "local")
    equal(r["has_api"], "undefined", "the page API of a local page")
    check("json" not in r and "error" in r, f"the local page's call: {r}")
    time.sleep(0.3)
    equal(probe.commands(), [], "commands from the local page")
    probe.kill()

    probe = run.probe(f"{SITE}/spoof.html", "--no-local-grant")
    r = page_report(run, "spoof")
    check(r["has_api"], "the remote page's API is missing")
    equal(r["call"]["ok"]["answer"], 42, "the remote page's call")


def _open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def _web_processes(root):
    """Pids of the engine's web processes below root."""
    parents, names = {}, {}
    for stat in os.listdir("/proc"):
        if not stat.isdigit():
            continue
        try:
            with open(f"/proc/{stat}/stat") as f:
                text = f.read()
        except OSError:
            continue
        names[int(stat)] = text[text.index("(") + 1:text.rindex(")")]
        parents[int(stat)] = int(text.rsplit(")", 1)[1].split()[1])
    below, todo = [], [root]
    while todo:
        pid = todo.pop()
        children = [p for p, parent in parents.items() if parent == pid]
        below.extend(children)
        todo.extend(children)
    return [p for p in below if names[p].startswith("WebKitWebProc")]


def case_reply_descriptors(run):
    """Byte and file replies pass descriptors to the web process: after 200
    of each, twice over, the descriptors open in the program and in its web
    process are about as many as before (both sides close theirs)."""
    path = os.path.join(run.scratch, "yanıt.bin")
    with open(path, "wb") as f:
        f.write(os.urandom(3000))
    probe = run.probe(f"{SITE}/fds.html?{urllib.parse.urlencode({'file': path})}")
    r = page_report(run, "fds", "warm")
    equal((r["bytes"], r["file"], r["failed"]), (20, 20, []), "the warm-up replies")
    web = _web_processes(probe.pid)
    check(web, "no web process found")
    before = {"program": _open_descriptors(probe.pid),
              "web process": sum(_open_descriptors(p) for p in web)}
    for step, after in (("warm", "first"), ("first", "second")):
        run.site.set_control(step, True)
        r = page_report(run, "fds", after)
        equal((r["bytes"], r["file"], r["failed"]), (200, 200, []), f"the {after} 200 replies")
        now = {"program": _open_descriptors(probe.pid),
               "web process": sum(_open_descriptors(p) for p in _web_processes(probe.pid))}
        for side in now:
            # A leak is one descriptor a reply: hundreds.
            check(now[side] - before[side] < 40,
                  f"descriptors of the {side} after the {after} round: {before[side]} before, "
                  f"{now[side]} now")
    run.site.set_control("second", True)


def _frame(kind, size, message=b""):
    """A single-instance frame: kind and length, little-endian 32-bit each."""
    return struct.pack("<II", kind, size) + message


def _rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError(f"no VmRSS for {pid}")


def _connect(path, timeout=5.0):
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    peer.settimeout(timeout)
    peer.connect(path)
    return peer


def _closed_by_peer(peer, timeout):
    """True when the first start closes the connection within timeout without
    answering that it handled a message."""
    peer.settimeout(timeout)
    try:
        return peer.recv(1) == b""
    except socket.timeout:
        return False
    except ConnectionResetError:
        return True


def case_second_start_limits(run):
    """Local peers of the single-instance socket get no more than a real later
    start would: an announcement beyond what a start can send is refused
    before anything is allocated, a message with more arguments than a command
    line carries is refused, a trickling peer is dropped at its deadline, and
    slow peers holding every place do not keep a real later start with a long
    command line from handing over."""
    identifier = f"com.zenvora.probe.limits{os.getpid()}"
    first = run.probe("zenvora://localhost/", identifier=identifier)
    first.wait_line(lambda l: l == "ready", what="first start ready")
    path = os.path.join(first.runtime, identifier + "-siw")

    before = _rss_kib(first.proc.pid)
    announced = [_connect(path) for _ in range(8)]
    for peer in announced:
        peer.sendall(_frame(1543, 64 << 20))
    for i, peer in enumerate(announced):
        check(_closed_by_peer(peer, 5), f"announcement {i} of 64 MiB was not refused")
        peer.close()
    grown = _rss_kib(first.proc.pid) - before
    check(grown < 64 * 1024, f"the first start grew by {grown} KiB for eight announcements")

    peer = _connect(path)
    peer.sendall(_frame(1543, 2 + 2_000_000, b"/w" + b"\0" * 2_000_000))
    check(_closed_by_peer(peer, 10), "a message of two million arguments was taken")
    peer.close()

    peer = _connect(path)
    message = b"/w\0" + b"x" * 37
    peer.sendall(_frame(1543, len(message)))
    cut_short = False
    for byte in message:  # 0.2 s apart: 8 s in all
        try:
            peer.send(bytes([byte]))
        except OSError:
            cut_short = True
            break
        if _closed_by_peer(peer, 0.2):
            cut_short = True
            break
    check(cut_short, "a peer trickling its message was read to its end")
    peer.close()

    # Every place taken and the queue behind them full.
    slow = []
    while len(slow) < 24:
        try:
            slow.append(_connect(path))
        except BlockingIOError:
            break
    check(len(slow) >= 17, f"only {len(slow)} slow peers got in")
    # The longest command line a start here can have, less the environment.
    env_bytes = sum(len(k) + len(v) + 2 + 8 for k, v in os.environ.items()) + 4096
    room = min(os.sysconf("SC_ARG_MAX"), 6 << 20) - env_bytes - 64 * 1024
    pieces = [f"{i:06d}" + "a" * 99_994 for i in range(room // 100_009)]
    folder = os.path.join(run.scratch, "later")
    os.makedirs(folder)
    second = run.probe("zenvora://localhost/", "--action", "x", *pieces,
                       identifier=identifier, cwd=folder)
    equal(second.wait_exit(30), 0, "the later start's exit code")
    line = first.wait_line(lambda l: l.startswith("second "), what="the later start's message")
    handed = json.loads(line[len("second "):])
    equal(handed["cwd"], folder, "working folder")
    check(handed["args"][5:] == ["--action", "x", *pieces],
          f"arguments: {len(handed['args'])} of {len(pieces) + 7}")
    equal(sum(1 for l in first.lines if l.startswith("second ")), 1, "messages handled")
    for peer in slow:
        peer.close()


def _send_unless_refused(peer, data):
    """Sends data; False when the first start already closed the connection
    (it may refuse a peer before the peer's bytes arrive)."""
    try:
        peer.sendall(data)
        return True
    except (BrokenPipeError, ConnectionResetError):
        return False


def _peer_end(peer, timeout):
    """How the first start ends a connection within timeout: "answered" (it
    handled the message), "closed" (it read everything sent and closed),
    "reset" (it closed with bytes of ours unread) or "open"."""
    peer.settimeout(timeout)
    try:
        return "answered" if peer.recv(1) == b"\x01" else "closed"
    except socket.timeout:
        return "open"
    except ConnectionResetError:
        return "reset"


def case_second_start_refusals(run):
    """An announcement beyond what a later start can send is closed at once,
    before a byte of its message is read; a peer running as another user is
    closed before anything of it is read; a later start of this user still
    hands over afterwards."""
    identifier = f"com.zenvora.probe.refuse{os.getpid()}"
    first = run.probe("zenvora://localhost/", identifier=identifier)
    first.wait_line(lambda l: l == "ready", what="first start ready")
    path = os.path.join(first.runtime, identifier + "-siw")

    for size in (64 << 20, 0xFFFFFFFF):
        peer = _connect(path)
        started = time.monotonic()
        sent = _send_unless_refused(peer, _frame(1543, size, b"/w\0" + b"x" * 4093))
        end = _peer_end(peer, 5) if sent else "reset"
        elapsed = time.monotonic() - started
        peer.close()
        equal(end, "reset", f"how an announcement of {size} bytes ended")
        check(elapsed < 0.5, f"an announcement of {size} bytes was closed after {elapsed:.2f} s")

    if os.geteuid() != 0:
        print("skipped: the peer of another user needs root")
        sys.exit(harness.SKIP)
    # Let the other user reach the socket, which the folder's mode and the
    # socket's own otherwise keep it from.
    os.chmod(run.scratch, 0o711)
    os.chmod(first.runtime, 0o711)
    os.chmod(path, 0o666)
    outcome = {"answered": 2, "closed": 3, "open": 4}

    def other_peer():
        peer = _connect(path)
        sent = _send_unless_refused(peer, _frame(1543, 7, b"/\0other"))
        end = _peer_end(peer, 10) if sent else "reset"
        if end != "reset":
            os._exit(outcome[end])

    code = as_other_user(other_peer)
    equal(code, 0, "the other user's peer (2 answered, 3 read and closed, 4 left open)")
    peer = _connect(path)
    peer.sendall(_frame(1543, 6, b"/\0mine"))
    equal(_peer_end(peer, 10), "answered", "this user's message after the refusals")
    peer.close()
    line = first.wait_line(lambda l: l.startswith("second "), what="this user's message")
    equal(json.loads(line[len("second "):])["args"], ["mine"], "the message handled")
    equal(sum(1 for l in first.lines if l.startswith("second ")), 1, "messages handled")


def case_second_start_waits_for_a_place(run):
    """With eight silent peers holding every place, a ninth peer's valid
    message waits until a place frees (the silent ones are dropped at their
    deadline) and is then handled."""
    identifier = f"com.zenvora.probe.place{os.getpid()}"
    first = run.probe("zenvora://localhost/", identifier=identifier)
    first.wait_line(lambda l: l == "ready", what="first start ready")
    path = os.path.join(first.runtime, identifier + "-siw")

    started = time.monotonic()
    silent = [_connect(path) for _ in range(8)]
    ninth = _connect(path)
    ninth.sendall(_frame(1543, 7, b"/\0ninth"))
    equal(_peer_end(ninth, 30), "answered", "the ninth peer's message")
    waited = time.monotonic() - started
    ninth.close()
    # No silent peer was taken before the first of them had connected, and
    # each has a second to send.
    check(waited >= 0.98, f"the ninth peer was handled after {waited:.2f} s, "
                          "while eight silent peers held every place")
    for i, peer in enumerate(silent):
        equal(_peer_end(peer, 10), "closed", f"silent peer {i}")
        peer.close()
    line = first.wait_line(lambda l: l.startswith("second "), what="the ninth peer's message")
    equal(json.loads(line[len("second "):])["args"], ["ninth"], "the message handled")


def case_second_start_shared_runtime_folder(run):
    """A runtime folder that group or others may enter is not used: the socket
    goes into the folder of the user's cache instead, and a later start finds
    it there."""
    env = harness.private_env(run.scratch)
    for mode in (0o710, 0o701):
        runtime = os.path.join(run.scratch, f"run-{mode:o}")
        os.makedirs(runtime)
        os.chmod(runtime, mode)
        identifier = f"com.zenvora.probe.shared{mode:o}x{os.getpid()}"
        first = run.probe("zenvora://localhost/", identifier=identifier,
                          env_over={"XDG_RUNTIME_DIR": runtime})
        first.wait_line(lambda l: l == "ready", what=f"first start with a {mode:o} runtime folder")
        ours = [n for n in os.listdir(runtime) if n.startswith(identifier)]
        equal(ours, [], f"what went into the {mode:o} runtime folder")
        socket_file = os.path.join(env["XDG_CACHE_HOME"], "zv-runtime", identifier + "-siw")
        check(os.path.exists(socket_file), f"no socket in the cache folder beside a {mode:o} one")
        later = run.probe("zenvora://localhost/", "--action", "x", identifier=identifier,
                          env_over={"XDG_RUNTIME_DIR": runtime})
        equal(later.wait_exit(30), 0, "the later start's exit code")
        check("ready" not in later.lines, "the later start opened a window")
        line = first.wait_line(lambda l: l.startswith("second "), what="the later start")
        equal(json.loads(line[len("second "):])["args"][-2:], ["--action", "x"], "its arguments")
        first.kill()


if __name__ == "__main__":
    sys.exit(harness.main(sys.modules[__name__], lambda args: Run(args.probe), ["probe"]))
