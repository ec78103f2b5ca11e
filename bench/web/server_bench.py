#!/usr/bin/env python3
"""The preview's server (web/serve.py: nginx) beside Python's own http.server, the plain
static server a preview would otherwise be, on the same site, round after round:
  - the time to fetch what a page load fetches (index.html, the program's two packed files,
    data.tvx), as a browser asks for it (gzip accepted) and as bytes on the wire;
  - the memory and threads of the server's processes while 300 connections stay idle.
Usage: server_bench.py SITE [ROUNDS]"""
import http.client
import os
import socket
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import server_test  # noqa: E402

FILES = ["/index.html", "/data.tvx"]   # and the program's files, named in the site (see main)
IDLE = 300


class Anchor:
    """python3 -m http.server on the site and a free port."""

    def __init__(self, site):
        self.port = free_port()
        self.process = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1",
                                         "--directory", site, str(self.port)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server_test.wait_until(lambda: self.accepts(), "Python's http.server to listen")

    def accepts(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def stop(self):
        self.process.terminate()
        self.process.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def page_load(port):
    """Seconds to fetch the page's files on one kept-alive connection, and the bytes received."""
    start = time.perf_counter()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=server_test.BOUND)
    received = 0
    try:
        for path in FILES:
            connection.request("GET", path, headers={"Accept-Encoding": "gzip"})
            response = connection.getresponse()
            received += len(response.read())
            if response.status != 200:
                raise RuntimeError(f"{path}: {response.status}")
    finally:
        connection.close()
    return time.perf_counter() - start, received


def idle_cost(pid, port):
    """Resident KiB and threads of the server's processes with IDLE connections open."""
    sockets = [socket.create_connection(("127.0.0.1", port), timeout=server_test.BOUND) for _ in range(IDLE)]
    try:
        # Every connection taken: a request made after them is answered.
        page_load(port)
        tree = server_test.descendants(pid)
        rss = 0
        for p in tree:
            with open(f"/proc/{p}/status") as f:
                rss += next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
        return rss, server_test.threads(tree)
    finally:
        for s in sockets:
            s.close()


def main():
    site = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "web")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    FILES.extend("/" + f for f in sorted(os.listdir(site)) if f.startswith("quorvia99.") and f.endswith(".gz"))
    ours = server_test.Serving(site)
    anchor = Anchor(site)
    try:
        times = {"ours": [], "anchor": []}
        sizes = {}
        for _ in range(rounds):   # side by side, round after round
            for name, port in (("ours", ours.port), ("anchor", anchor.port)):
                seconds, received = page_load(port)
                times[name].append(seconds * 1000)
                sizes[name] = received
        idle = {"ours": idle_cost(ours.process.pid, ours.port), "anchor": idle_cost(anchor.process.pid, anchor.port)}
    finally:
        ours.stop()
        anchor.stop()

    for name, label in (("ours", "ours: nginx (web/serve.py)"), ("anchor", "anchor: python3 -m http.server")):
        print(f"{label:<34} page's files {statistics.median(times[name]):7.1f} ms median, "
              f"{sizes[name] / 1048576:.2f} MiB received; with {IDLE} idle connections "
              f"{idle[name][0] / 1024:.1f} MiB resident, {idle[name][1]} threads")
    print(f"page's files ours / anchor: {statistics.median(times['ours']) / statistics.median(times['anchor']):.2f}x; "
          f"bytes {sizes['ours'] / sizes['anchor']:.2f}x; "
          f"memory with idle connections {idle['ours'][0] / idle['anchor'][0]:.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
