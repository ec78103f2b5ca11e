#!/usr/bin/env python3
"""A static host at its plainest, for the browser test: Python's file server, which ignores
Range requests (every answer is the whole file, 200) and compresses nothing. With
--unpacks-gz it sends a .gz file as its content with Content-Encoding: gzip, as a host set
to unpack .gz files does, so the browser receives the plain bytes.

Usage: plain_host.py DIR [--unpacks-gz]; prints http://localhost:PORT/ and serves until killed."""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    unpacks_gz = False
    fails_first = False
    asked = set()

    def do_GET(self):
        path = self.path.split("?")[0]
        if self.fails_first and path.startswith("/data/") and path not in self.asked:
            self.asked.add(path)
            self.send_error(503, "busy")
            return
        super().do_GET()

    def guess_type(self, path):
        return "application/octet-stream" if path.endswith(".gz") else super().guess_type(path)

    def end_headers(self):
        if self.unpacks_gz and self.path.split("?")[0].endswith(".gz"):
            self.send_header("Content-Encoding", "gzip")
        super().end_headers()

    def log_message(self, *args):
        pass


def main():
    folder = sys.argv[1]
    Handler.unpacks_gz = "--unpacks-gz" in sys.argv[2:]
    Handler.fails_first = "--fails-first" in sys.argv[2:]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
    print(f"http://localhost:{server.server_address[1]}/", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
