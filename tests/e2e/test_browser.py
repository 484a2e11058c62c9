#!/usr/bin/env python3
"""A stand-in for the user's browser in sign-in tests, started by Zenvora as
ZV_DESKTOP_BROWSER with "--app=<sign-in page address>" and a window size.

Like an app-mode browser window it shows one top-level window titled with
the page's title, "Zenvora Google Girişi" first, when there is a display. It
records how it was started in $ZV_TEST_BROWSER_DIR/started-<pid>.json
(arguments, the port and state of the address, the window), then waits up to
120 s for the test to write posts-<port>.json: a list of forms, each a list
of [name, value] fields. It posts each form, URL-encoded, to
http://127.0.0.1:<port>/zv-auth as the site's sign-in page does, takes the
title of each answer as its window title, and writes what came back to
done-<port>.json. A close request for its window, before or after the
posts, ends it; it writes closed-<port>.json with the title the window had
then. Files appear in one step (written aside, then renamed).
"""

import http.client
import json
import os
import re
import sys
import time
from urllib.parse import parse_qs, urlencode, urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SIGN_IN_TITLE = "Zenvora Google Girişi"


def write_json(path, value):
    aside = path + ".part"
    with open(aside, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False)
    os.replace(aside, path)


def post(port, fields):
    body = urlencode(fields).encode()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    try:
        connection.request("POST", "/zv-auth", body,
                           {"Content-Type": "application/x-www-form-urlencoded"})
        response = connection.getresponse()
        return {"status": response.status, "headers": response.getheaders(),
                "body": response.read().decode("utf-8", "replace")}
    except OSError as e:
        return {"error": type(e).__name__}
    finally:
        connection.close()


class Window:
    def __init__(self):
        self.display = None
        self.id = None
        self.title = SIGN_IN_TITLE
        if os.environ.get("DISPLAY"):
            import xwindows
            self.display = xwindows.Display()
            self.id = self.display.create_window(SIGN_IN_TITLE, 480, 640)

    def retitle(self, title):
        self.title = title
        if self.display:
            self.display.set_title(self.id, title)

    def close_requested(self):
        return bool(self.display) and self.display.close_requested(self.id)

    def destroy(self):
        if self.display:
            self.display.destroy(self.id)
            self.display.close()


def main():
    folder = os.environ.get("ZV_TEST_BROWSER_DIR")
    if not folder:
        return 2
    args = sys.argv[1:]
    address = next((a[len("--app="):] for a in args if a.startswith("--app=")), "")
    query = parse_qs(urlsplit(address).query)
    port = int(query.get("zv-desktop-login", ["0"])[0])
    state = query.get("state", [""])[0]
    window = Window()
    write_json(os.path.join(folder, f"started-{os.getpid()}.json"),
               {"args": args, "port": port, "state": state, "window": window.id})

    def closed():
        write_json(os.path.join(folder, f"closed-{port}.json"), {"title": window.title})
        window.destroy()
        return 0

    orders = os.path.join(folder, f"posts-{port}.json")
    deadline = time.monotonic() + 120
    while not os.path.exists(orders):
        if window.close_requested():
            return closed()
        if time.monotonic() > deadline:
            return 3
        time.sleep(0.05)
    with open(orders, encoding="utf-8") as f:
        forms = json.load(f)
    results = []
    for form in forms:
        results.append(post(port, [tuple(field) for field in form]))
        title = re.search(r"<title>(.*?)</title>", results[-1].get("body", ""))
        if title:
            window.retitle(title.group(1))
    write_json(os.path.join(folder, f"done-{port}.json"), results)
    deadline = time.monotonic() + (10 if forms else 0)
    while time.monotonic() < deadline:
        if window.close_requested():
            return closed()
        time.sleep(0.05)
    window.destroy()
    return 0


if __name__ == "__main__":
    sys.exit(main())
