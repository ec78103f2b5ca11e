#!/usr/bin/env python3
"""The preview's web server (web/serve.py) as a hostile visitor and as a browser see it: a
small site beside a secret folder, with symbolic links out of it, dotfiles and a folder
without a page; requests that must be refused, files that must come whole, in ranges and
gzipped; hundreds of idle connections; its stop by a signal.

Usage: server_test.py [SERVE_PY] [unittest's arguments] (default: web/serve.py of this tree)"""
import gzip
import http.client
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVE = os.path.join(ROOT, "web", "serve.py")

# Generous: the machine may be busy with a parallel build.
BOUND = 60


def wait_until(predicate, what, bound=BOUND):
    end = time.monotonic() + bound
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"waited {bound} s for {what}")
        time.sleep(0.02)


def descendants(pid):
    """pid and every process below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(parents.get(p, []))
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def threads(pids):
    return sum(len(os.listdir(f"/proc/{p}/task")) for p in pids if os.path.isdir(f"/proc/{p}/task"))


class Serving:
    """web/serve.py on a folder and a free port, started in a session of its own as a
    terminal would start it; stopped with SIGTERM."""

    def __init__(self, folder, *options, port=0):
        self.process = subprocess.Popen([sys.executable, SERVE, *options, folder, str(port)],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        ready, _, _ = select.select([self.process.stdout], [], [], BOUND)
        line = self.process.stdout.readline().decode() if ready else ""
        if "http://localhost:" not in line:
            self.stop()
            raise AssertionError(f"serve.py printed no address in {BOUND} s: {line!r} "
                                 f"{self.process.stderr.read().decode()!r}")
        self.port = int(line.split("http://localhost:")[1].split("/")[0])

    def connect(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=BOUND)

    def get(self, path, headers=None):
        """Status, headers (lower-case names) and body of GET path on a fresh connection."""
        connection = self.connect()
        try:
            connection.request("GET", path, headers=headers or {})
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=BOUND)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


class Site(unittest.TestCase):
    """One server for the whole class on a fixture site."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="qv-server-test-")
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)   # also when the server does not start
        outside = os.path.join(cls.work, "outside")
        site = os.path.join(cls.work, "site")
        for folder in (outside, site, os.path.join(site, "sub"), os.path.join(site, ".git")):
            os.makedirs(folder)
        cls.files = {
            "index.html": b"<!DOCTYPE html><title>site</title>" + b"<p>the page</p>\n" * 200,
            "app.js": b"'use strict';\n" + b"console.log('the script');\n" * 200,
            "app.wasm": b"\0asm\1\0\0\0" + bytes(range(256)) * 64,
            "data.tvx": os.urandom(100000),
            "sub/inner.txt": b"inner file\n",
            ".env": b"SECRET in a dotfile\n",
            ".git/config": b"SECRET in a dot folder\n",
            "sub/.hidden": b"SECRET in a folder's dotfile\n",
        }
        for name, data in cls.files.items():
            with open(os.path.join(site, name), "wb") as f:
                f.write(data)
        with open(os.path.join(outside, "secret.txt"), "wb") as f:
            f.write(b"SECRET outside the site\n")
        os.symlink(os.path.join(outside, "secret.txt"), os.path.join(site, "out-link"))
        os.symlink(outside, os.path.join(site, "out-dir"))
        os.symlink("/etc/passwd", os.path.join(site, "sub", "passwd"))
        os.symlink("index.html", os.path.join(site, "in-link"))
        cls.server = Serving(site)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_refuses_what_is_not_a_file_of_the_site(self):
        cases = [
            ("/out-link", "a symbolic link to a file outside"),
            ("/out-dir/secret.txt", "a file through a symbolic link to a folder outside"),
            ("/sub/passwd", "a symbolic link to a system file"),
            ("/in-link", "a symbolic link, even to a file of the site"),
            ("/.env", "a dotfile"),
            ("/.git/config", "a file in a dot folder"),
            ("/.git/", "a dot folder"),
            ("/sub/.hidden", "a dotfile in a folder"),
            ("/sub/", "a folder without a page (no listing)"),
            ("/sub/?C=M;O=A", "a folder with a listing's query"),
            ("/../outside/secret.txt", "the parent folder"),
            ("/%2e%2e/outside/secret.txt", "the parent folder, encoded"),
            ("/sub/../../outside/secret.txt", "the parent folder through a folder"),
            ("/%00", "a NUL byte"),
            ("/index.html%00.txt", "a NUL byte inside a name"),
            ("/missing.html", "a file that is not there"),
        ]
        for path, what in cases:
            with self.subTest(path=path, what=what):
                status, _, body = self.server.get(path)
                self.assertGreaterEqual(status, 400, f"{what}: answered {status}")
                self.assertLess(status, 500, f"{what}: answered {status}")
                self.assertNotIn(b"SECRET", body)
                self.assertNotIn(b"inner.txt", body)
                self.assertNotIn(b"root:", body)
        hosts = [("evil.example", "another site's name for 127.0.0.1"), ("evil.example:80", "the same with a port")]
        for host, what in hosts:
            with self.subTest(host=host, what=what):
                status, _, body = self.server.get("/index.html", {"Host": host})
                self.assertGreaterEqual(status, 400, f"{what}: answered {status}")
                self.assertLess(status, 500, f"{what}: answered {status}")
                self.assertNotIn(b"the page", body)
        for host in ("localhost", f"localhost:{self.server.port}", f"127.0.0.1:{self.server.port}"):
            with self.subTest(host=host):
                self.assertEqual(self.server.get("/index.html", {"Host": host})[0], 200)
        # Each refusal was an answer, and the server still serves.
        self.assertEqual(self.server.get("/index.html")[0], 200)

    def test_serves_the_files_whole_with_their_media_types(self):
        cases = [
            ("/", "index.html", "text/html", True),
            ("/index.html", "index.html", "text/html", True),
            ("/app.js", "app.js", "text/javascript", True),
            ("/app.wasm", "app.wasm", "application/wasm", True),
            ("/data.tvx", "data.tvx", "application/octet-stream", False),   # packed already; the page shows its length
            ("/sub/inner.txt", "sub/inner.txt", "text/plain", False),      # too short to pack
        ]
        for path, name, kind, packed in cases:
            data = self.files[name]
            with self.subTest(path=path, encoding="identity"):
                status, headers, body = self.server.get(path)
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"].split(";")[0], kind)
                self.assertEqual(headers.get("content-encoding"), None)
                self.assertEqual(body, data)
                self.assertEqual(headers.get("cache-control"), "no-cache")
            with self.subTest(path=path, encoding="gzip"):
                status, headers, body = self.server.get(path, {"Accept-Encoding": "gzip"})
                self.assertEqual(status, 200)
                self.assertEqual(headers.get("content-encoding"), "gzip" if packed else None)
                self.assertEqual(gzip.decompress(body) if packed else body, data)
                if not packed:
                    self.assertEqual(int(headers["content-length"]), len(data))

    def test_answers_ranges(self):
        size = len(self.files["data.tvx"])
        cases = [
            ("/data.tvx", "bytes=10-19", 206, slice(10, 20), f"bytes 10-19/{size}"),
            ("/data.tvx", "bytes=-5", 206, slice(size - 5, size), f"bytes {size - 5}-{size - 1}/{size}"),
            ("/data.tvx", f"bytes={size - 3}-", 206, slice(size - 3, size), f"bytes {size - 3}-{size - 1}/{size}"),
            ("/data.tvx", f"bytes=0-{size + 100}", 206, slice(0, size), f"bytes 0-{size - 1}/{size}"),
            ("/app.wasm", "bytes=0-3", 206, slice(0, 4), f"bytes 0-3/{len(self.files['app.wasm'])}"),
            ("/data.tvx", f"bytes={size}-", 416, None, None),
        ]
        for path, wanted, status, part, content_range in cases:
            with self.subTest(path=path, range=wanted):
                got, headers, body = self.server.get(path, {"Range": wanted})
                self.assertEqual(got, status)
                if part:
                    self.assertEqual(body, self.files[path[1:]][part])
                    self.assertEqual(headers.get("content-range"), content_range)
        self.assertEqual(self.server.get("/data.tvx")[1].get("accept-ranges"), "bytes")

    def test_idle_connections_hold_no_thread_and_do_not_block_others(self):
        tree = descendants(self.server.process.pid)
        before = threads(tree)
        idle = []
        try:
            for _ in range(300):
                idle.append(socket.create_connection(("127.0.0.1", self.server.port), timeout=BOUND))
            half = socket.create_connection(("127.0.0.1", self.server.port), timeout=BOUND)
            idle.append(half)
            half.sendall(b"GET /index.html HTTP/1.1\r\nHost: localhost\r\n")   # a request never finished
            status, _, body = self.server.get("/index.html")
            self.assertEqual((status, body), (200, self.files["index.html"]))
            self.assertEqual(threads(descendants(self.server.process.pid)), before,
                             "the server's threads grew with its idle connections")
        finally:
            for s in idle:
                s.close()

    def test_listens_on_the_loopback_only(self):
        listening = []
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            with open(table) as f:
                for line in f.readlines()[1:]:
                    local, state = line.split()[1], line.split()[3]
                    if state == "0A" and int(local.rsplit(":", 1)[1], 16) == self.server.port:
                        listening.append(local.rsplit(":", 1)[0])
        self.assertEqual(listening, ["0100007F"])   # 127.0.0.1, and no IPv6 socket


class Connections(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qv-server-test-")
        with open(os.path.join(self.work, "index.html"), "w") as f:
            f.write("<!DOCTYPE html><title>site</title>")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_idle_and_stalled_connections_are_closed_after_the_timeout(self):
        server = Serving(self.work, "--timeout", "1")
        try:
            cases = [("idle", b""), ("a request never finished", b"GET / HTTP/1.1\r\nHost: localhost\r\n"),
                     ("idle after an answer", b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")]
            for what, sent in cases:
                with self.subTest(what=what):
                    s = socket.create_connection(("127.0.0.1", server.port), timeout=BOUND)
                    try:
                        s.sendall(sent)
                        end = time.monotonic() + BOUND
                        closed = False
                        while not closed and time.monotonic() < end:
                            try:
                                closed = s.recv(65536) == b""
                            except ConnectionResetError:
                                closed = True
                            except socket.timeout:
                                break
                        self.assertTrue(closed, f"{what}: the connection was still open after {BOUND} s")
                    finally:
                        s.close()
        finally:
            server.stop()

    def test_stops_on_a_signal_and_leaves_nothing_behind(self):
        cases = [("Ctrl+C in its terminal", signal.SIGINT, True), ("SIGTERM", signal.SIGTERM, False),
                 ("SIGHUP", signal.SIGHUP, False)]
        for what, number, whole_group in cases:
            with self.subTest(what=what):
                server = Serving(self.work)
                tree = descendants(server.process.pid)[1:]   # what serve.py started
                folders = {self.server_folder(p) for p in tree} - {None}
                self.assertTrue(all(os.path.isdir(f) for f in folders))
                if whole_group:
                    os.killpg(server.process.pid, number)
                else:
                    server.process.send_signal(number)
                try:
                    status = server.process.wait(timeout=BOUND)
                finally:
                    server.stop()
                self.assertEqual(status, 0, f"{what}: serve.py ended with status {status}")
                wait_until(lambda: not any(alive(p) for p in tree), f"{what}: every process of the server to end")
                for folder in folders:
                    self.assertFalse(os.path.exists(folder), f"{what}: {folder} is left behind")
                with self.assertRaises(ConnectionRefusedError):
                    socket.create_connection(("127.0.0.1", server.port), timeout=BOUND).close()

    def test_the_server_ends_with_serve_py_killed(self):
        server = Serving(self.work)
        tree = descendants(server.process.pid)
        folders = {self.server_folder(p) for p in tree} - {None}   # what a killed serve.py cannot remove
        self.addCleanup(lambda: [shutil.rmtree(f, ignore_errors=True) for f in folders])
        server.process.kill()
        server.process.wait()
        server.stop()
        wait_until(lambda: not any(alive(p) for p in tree), "the server's processes to end after SIGKILL")
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", server.port), timeout=BOUND).close()

    def test_what_keeps_it_from_starting_is_said(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            cases = [("a port in use", [self.work, str(taken.getsockname()[1])], "in use"),
                     ("no such folder", [os.path.join(self.work, "missing"), "0"], "not a folder"),
                     ("a file for the folder", [os.path.join(self.work, "index.html"), "0"], "not a folder")]
            for what, args, said in cases:
                with self.subTest(what=what):
                    process = subprocess.run([sys.executable, SERVE, *args], capture_output=True, text=True,
                                             timeout=BOUND)
                    self.assertNotEqual(process.returncode, 0)
                    self.assertIn(said, process.stderr)
                    self.assertNotIn("Traceback", process.stderr)
                    self.assertEqual(process.stdout, "", "no address printed")

    @staticmethod
    def server_folder(pid):
        """The temporary folder nginx was started with (-p FOLDER), if pid is nginx."""
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().decode().replace("\0", " ").split()   # nginx rewrites its title
        except OSError:
            return None
        return args[args.index("-p") + 1] if "-p" in args else None


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1].endswith(".py"):
        SERVE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
