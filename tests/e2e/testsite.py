"""The test site: static pages from site/ on http://localhost:8099 (and the
ports 8098 and 8100 for frames of other origins), a report endpoint that
pages post their results to, an upload endpoint for raw bytes, a control
endpoint that pages poll for the next step, a few download resources, and
fixed responses that a test sets for a path. A path that names a folder of
site/ serves its index.html.

Run as a program (`testsite.py --root FOLDER`), it serves FOLDER the same
way until it is stopped; scripts/demo.sh serves the demo page so.

Every port listens on 127.0.0.1 and ::1 only (the name localhost may resolve
to either).
"""

import gzip
import json
import os
import random
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs

SITE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "site")
PORTS = (8099, 8098, 8100)

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".bin": "application/octet-stream"}


class Site:
    def __init__(self, root=SITE_DIR):
        self.root = root
        self.reports = []
        self.controls = {}  # name -> value the page asked for
        self.cond = threading.Condition()
        self.servers = []
        self.big = b""
        self.uploads = {}    # name -> bytes a page posted to /upload?name=...
        self.cuts = []       # names of downloads whose connection was cut
        self.responses = {}  # path -> (status, body, extra headers), served first
        self.requests = []   # paths of every GET, in order

    # --- what tests call ----------------------------------------------------

    def start(self):
        for port in PORTS:
            for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
                server = _make_server(family, host, port, self)
                threading.Thread(target=server.serve_forever, daemon=True).start()
                self.servers.append(server)
        return self

    def stop(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()

    def wait_report(self, predicate, timeout=30.0, what="a report"):
        """The first report for which predicate holds; fails after timeout."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for report in self.reports:
                    if predicate(report):
                        return report
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"timed out waiting for {what}; reports: {self.reports}")
                self.cond.wait(left)

    def wait_for(self, predicate, timeout=30.0, what="a condition"):
        """Waits until predicate() holds (checked whenever the site hears
        something); fails after timeout."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"timed out waiting for {what}")
                self.cond.wait(min(left, 0.5))

    def set_control(self, name, value):
        with self.cond:
            self.controls[name] = value
            self.cond.notify_all()

    # --- handlers -------------------------------------------------------------

    def add_report(self, report):
        with self.cond:
            self.reports.append(report)
            self.cond.notify_all()

    def control(self, name, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while name not in self.controls:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)
            return self.controls[name]


def download_bytes(size):
    """The content of /download/<name>?size=N."""
    return bytes(i % 251 for i in range(size))


def coded_bytes(size):
    """The content of /coded/<name>?size=N: bytes that gzip cannot shrink."""
    return random.Random(size).randbytes(size)


def _make_server(family, host, port, site):
    class Server(ThreadingHTTPServer):
        address_family = family
        allow_reuse_address = True
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # pages going away mid-request are expected

        def server_bind(self):
            if family == socket.AF_INET6:
                self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            super().server_bind()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Headers and body go out in two writes: without this, a kept-alive
        # connection waits for the peer's delayed ACK (40 ms) on every reply.
        disable_nagle_algorithm = True

        def log_message(self, *args):
            pass

        def send_body(self, status, body, content_type="text/plain; charset=utf-8", extra=()):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Cache-Control", "no-store")
            for name, value in extra:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)

        def do_OPTIONS(self):
            self.send_response(204)
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Access-Control-Allow-Headers", "*")
            self.send_header("Access-Control-Allow-Methods", "POST, GET")
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            if urlsplit(self.path).path == "/report":
                try:
                    report = json.loads(body)
                except ValueError:
                    report = {"unparsed": body.decode("utf-8", "replace")}
                report["_port"] = port
                report["_origin"] = self.headers.get("Origin")
                site.add_report(report)
                return self.send_body(200, b"ok")
            if urlsplit(self.path).path == "/upload":
                name = parse_qs(urlsplit(self.path).query).get("name", [""])[0]
                with site.cond:
                    site.uploads[name] = body
                    site.cond.notify_all()
                return self.send_body(200, b"ok")
            self.send_body(404, b"no such endpoint")

        def do_GET(self):
            url = urlsplit(self.path)
            query = parse_qs(url.query)
            with site.cond:
                site.requests.append(url.path)
                fixed = site.responses.get(url.path)
            if fixed is not None:
                status, body, extra = fixed
                return self.send_body(status, body, "application/octet-stream", extra)
            if url.path == "/control":
                value = site.control(query.get("name", [""])[0], float(query.get("wait", ["5"])[0]))
                return self.send_body(200, json.dumps(value).encode(), "application/json")
            if url.path.startswith("/download/"):
                return self.download(url.path[len("/download/"):], query)
            if url.path.startswith("/cut/"):
                return self.cut_download(url.path[len("/cut/"):], query)
            if url.path.startswith("/coded/"):
                return self.coded_download(url.path[len("/coded/"):], query)
            if url.path.startswith("/unsized/"):
                return self.unsized_download(url.path[len("/unsized/"):], query)
            if url.path == "/big.bin":
                return self.send_body(200, site.big, "application/octet-stream")
            name = url.path.lstrip("/") or "index.html"
            path = os.path.normpath(os.path.join(site.root, name))
            if os.path.isdir(path) and url.path.endswith("/"):
                path = os.path.join(path, "index.html")
            if not path.startswith(site.root + os.sep) or not os.path.isfile(path):
                return self.send_body(404, b"not found")
            with open(path, "rb") as f:
                body = f.read()
            self.send_body(200, body, TYPES.get(os.path.splitext(path)[1], "application/octet-stream"))

        def download(self, name, query):
            size = int(query.get("size", ["1000"])[0])
            disposition = ("Content-Disposition", f'attachment; filename="{name}"')
            if "broken" in name:
                # Promise more than is sent, then drop the connection.
                return self.send_cut(name, size * 10, b"x" * size)
            # plain=1: no Content-Disposition, for links with a download attribute.
            extra = () if query.get("plain") == ["1"] else (disposition,)
            content_type = query.get("type", ["application/octet-stream"])[0]
            self.send_body(200, download_bytes(size), content_type, extra)

        def cut_download(self, name, query):
            """/cut/<name>?announce=N&size=M: announces N bytes, sends the
            first M of download_bytes, then drops the connection; http=1.0
            answers as an HTTP/1.0 server."""
            announce = int(query.get("announce", ["1000000"])[0])
            size = int(query.get("size", ["1000"])[0])
            if query.get("http") == ["1.0"]:
                self.protocol_version = "HTTP/1.0"
            self.send_cut(name, announce, download_bytes(size))

        def send_cut(self, name, announce, body):
            """Announces `announce` bytes, sends `body`, drops the connection
            and notes the cut."""
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(announce))
            self.send_header("Content-Disposition", f'attachment; filename="{name}"')
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            with site.cond:
                site.cuts.append(name)
                site.cond.notify_all()

        def coded_download(self, name, query):
            """/coded/<name>?size=N: coded_bytes(N) sent gzip-coded; the
            announced length is that of the coded bytes, which is larger."""
            body = gzip.compress(coded_bytes(int(query.get("size", ["1000"])[0])))
            self.send_body(200, body, "application/octet-stream",
                           (("Content-Encoding", "gzip"),
                            ("Content-Disposition", f'attachment; filename="{name}"')))

        def unsized_download(self, name, query):
            """/unsized/<name>?size=N: download_bytes(N) with no length
            announced; the body ends where the server closes the connection,
            or with the last chunk when chunked=1."""
            size = int(query.get("size", ["1000"])[0])
            chunked = query.get("chunked") == ["1"]
            body = download_bytes(size)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", f'attachment; filename="{name}"')
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Connection", "close")
            self.end_headers()
            if chunked:
                for start in range(0, size, 4096):
                    part = body[start:start + 4096]
                    self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            else:
                self.wfile.write(body)
                self.close_connection = True
            self.wfile.flush()

    return Server((host, port), Handler)


def main():
    import argparse
    import signal
    parser = argparse.ArgumentParser(description="Serves a folder as the test site does.")
    parser.add_argument("--root", default=SITE_DIR, help="the folder to serve")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        site = Site(os.path.abspath(args.root)).start()
    except OSError as e:
        print(f"testsite: cannot listen on ports {PORTS}: {e}", file=sys.stderr)
        return 1
    print(f"serving {site.root} on http://localhost:{PORTS[0]}/", flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
