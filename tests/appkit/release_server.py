"""A tiny release server for the update checker's tests.

Listens on 127.0.0.1 (port chosen by the system, written to the port file), answers
/repos/case/<name>/releases/latest from the table below, logs every request as one JSON
line, and exits by itself after --lifetime seconds or when its parent goes away.
"""
import argparse
import json
import os
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def nested(levels, before=b""):
    """A release whose "x" holds arrays nested levels deep, after the given array items."""
    return (b'{"tag_name":"v1.0.0","name":"Release nested","x":[' + before
            + b"[" * (levels - 1) + b"]" * (levels - 1) + b"]}")


# Hostile or unusual bodies answered with status 200, by case name.
BODIES = {
    # quote styles, escapes and brackets inside strings
    "singlequoted": b'{"tag_name":\'v1.0.0\'}',
    "squotebypass": nested(1000, b"'\"',"),
    "squotecrash": nested(50000, b"'\"',"),
    "apostrophe": b'{"tag_name":"v1.0.0","name":"it\'s [[[[' + b"[" * 40 + b'"}',
    "escapedquote": b'{"tag_name":"v1.0.0","name":"say \\"' + b"[" * 40 + b'\\" twice"}',
    "backslashend": b'{"tag_name":"v1.0.0","name":"C:\\\\","x":' + b"[" * 40 + b"]" * 40 + b"}",
    "brackets": b'{"tag_name":"v1.0.0","name":"' + b"]}" * 20 + b"{[" * 40 + b'"}',
    # nesting: the outer object is the first level of 32
    "atlimit": b'{"tag_name":"v1.0.0","name":"Release atlimit","x":' + b"[" * 31 + b"]" * 31 + b"}",
    "pastlimit": b'{"tag_name":"v1.0.0","name":"Release pastlimit","x":' + b"[" * 32 + b"]" * 32 + b"}",
    # UTF-8 the framework's own check lets through, and some it does not
    "overlong2": b'{"tag_name":"v9.\xc0\xb0.\xc0\xb1"}',
    "overlong3": b'{"tag_name":"v9.\xe0\x80\xb0.1"}',
    "overlong4": b'{"tag_name":"v9.\xf0\x80\x80\xb0.1"}',
    "surrogate": b'{"tag_name":"v1.0.0","name":"\xed\xa0\x80"}',
    "beyondmax": b'{"tag_name":"v1.0.0","name":"\xf4\x90\x80\x80"}',
    "truncated": b'{"tag_name":"v1.0.0","name":"caf\xe2\x82"}',
    "wellformed": '{"tag_name":"v1.0.0","name":"Caf\u00e9 \u2014 \u2713 \U0001d11e"}'.encode(),
}


def release(port, name, tag, url=True):
    body = {"tag_name": tag, "name": "Release " + name}
    if url:
        body["html_url"] = "http://127.0.0.1:%d/case/%s/releases/tag/%s" % (port, name, tag.strip())
    return json.dumps(body).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=None):
        self.send_response(status)
        for key, value in (headers or {}).items():
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        self.wfile.write(body)

    def drip(self, data, piece=23, pause=0.2):
        try:
            for at in range(0, len(data), piece):
                self.wfile.write(data[at:at + piece])
                self.wfile.flush()
                time.sleep(pause)
        except OSError:
            pass  # the client gave up

    def redirect(self, location):
        self.send(302, b"", {"Location": location})

    def do_GET(self):
        port = self.server.server_address[1]
        with open(self.server.log_path, "a") as log:
            log.write(json.dumps({"method": self.command, "path": self.path,
                                  "headers": {k.lower(): v for k, v in self.headers.items()}}) + "\n")

        parts = self.path.split("/")
        if self.path.startswith("/hop/"):
            remaining, name = int(parts[2]), parts[3]
            if remaining > 0:
                return self.redirect("/hop/%d/%s" % (remaining - 1, name))
            return self.send(200, release(port, name, "v1.0.0"))
        if not (len(parts) == 6 and parts[1] == "repos" and parts[2] == "case"):
            return self.send(404)
        name = parts[3]

        if name == "newer":
            return self.send(200, release(port, name, " v1.0.0 "))
        if name == "same":
            return self.send(200, release(port, name, "0.9.5"))
        if name == "word":
            return self.send(200, release(port, name, "latest"))
        if name == "nohtml":
            return self.send(200, release(port, name, "v2.3.4", url=False))
        if name == "foreignurl":
            return self.send(200, json.dumps({"tag_name": "v1.0.0",
                                              "html_url": "https://elsewhere.example/case/foreignurl/releases/tag/v1.0.0"}).encode())
        if name == "otherrepo":
            return self.send(200, json.dumps({"tag_name": "v1.0.0",
                                              "html_url": "http://127.0.0.1:%d/other/repo/releases/tag/v1.0.0" % port}).encode())
        if name == "forbidden":
            return self.send(403, release(port, name, "v1.0.0"))
        if name == "missing":
            return self.send(404, release(port, name, "v1.0.0"))
        if name == "empty":
            return self.send(200, b"")
        if name == "array":
            return self.send(200, b"[" + release(port, name, "v1.0.0") + b"]")
        if name == "badutf8":
            return self.send(200, b'{"tag_name": "v1.0.0", "name": "caf\xc3\x28"}')
        if name == "huge":
            return self.send(200, b'{"tag_name": "v1.0.0", "name": "' + b"a" * (1100 * 1024) + b'"}')
        if name == "deep":
            return self.send(200, b'{"tag_name": "v1.0.0", "x": ' + b"[" * 200000 + b"]" * 200000 + b"}")
        if name in BODIES:
            return self.send(200, BODIES[name])
        if name == "redirect3":
            return self.redirect("http://127.0.0.1:%d/hop/2/%s" % (port, name))
        if name == "redirect4":
            return self.redirect("/hop/3/%s" % name)
        if name == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "5000")
            self.end_headers()
            self.wfile.write(b'{"tag_name": "v1.0.0", ')
            self.wfile.flush()
            time.sleep(60)
            return
        if name == "drip":
            # just above the transport's low-speed floor, for far longer than any check waits
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.flush()
            return self.drip(b'{"tag_name": "v1.0.0", ' + b" " * 100000)
        if name == "silent":
            time.sleep(60)
            return
        return self.send(404)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=120.0)
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log_path = args.log
    parent = os.getppid()

    def watchdog():
        end = time.time() + args.lifetime
        while time.time() < end and os.getppid() == parent:
            time.sleep(0.2)
        os._exit(0)

    threading.Thread(target=watchdog, daemon=True).start()
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
