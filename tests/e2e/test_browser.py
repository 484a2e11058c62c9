#!/usr/bin/env python3
"""A stand-in for the user's browser in sign-in tests, started by Zenvora as
ZV_DESKTOP_BROWSER with "--app=<sign-in page address>" and a window size.

It records how it was started in $ZV_TEST_BROWSER_DIR/started-<pid>.json
(arguments, the port and state of the address), then waits up to 120 s for
the test to write posts-<port>.json: a list of forms, each a list of
[name, value] fields. It posts each form, URL-encoded, to
http://127.0.0.1:<port>/zv-auth as the site's sign-in page would, writes what
came back to done-<port>.json and ends. Files appear in one step (written
aside, then renamed).
"""

import http.client
import json
import os
import sys
import time
from urllib.parse import parse_qs, urlencode, urlsplit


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


def main():
    folder = os.environ.get("ZV_TEST_BROWSER_DIR")
    if not folder:
        return 2
    args = sys.argv[1:]
    address = next((a[len("--app="):] for a in args if a.startswith("--app=")), "")
    query = parse_qs(urlsplit(address).query)
    port = int(query.get("zv-desktop-login", ["0"])[0])
    state = query.get("state", [""])[0]
    write_json(os.path.join(folder, f"started-{os.getpid()}.json"),
               {"args": args, "port": port, "state": state})

    orders = os.path.join(folder, f"posts-{port}.json")
    deadline = time.monotonic() + 120
    while not os.path.exists(orders):
        if time.monotonic() > deadline:
            return 3
        time.sleep(0.05)
    with open(orders, encoding="utf-8") as f:
        forms = json.load(f)
    results = [post(port, [tuple(field) for field in form]) for form in forms]
    write_json(os.path.join(folder, f"done-{port}.json"), results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
