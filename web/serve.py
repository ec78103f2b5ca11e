#!/usr/bin/env python3
"""Serves a folder (default build/web) on 127.0.0.1 with Debian's nginx, as a web host
serves the published site: Range requests, gzip for the page, the script and the
WebAssembly module (with its media type, for streaming compilation), no caching. Only
regular files inside the folder are served, to requests for localhost or 127.0.0.1: no
symbolic link, no folder listing, no dotfile; connections are bounded in number and closed
when idle.

nginx runs as the user who starts this, from a configuration written into a temporary
folder that also holds its pid file, its logs and its temporary files; the folder is removed
when the server stops (Ctrl+C, SIGTERM or SIGHUP), and nginx ends with this process.

Usage: serve.py [--timeout SECONDS] [DIR] [PORT]
  PORT 0 (or none given) takes a free one. Prints the address once it listens."""
import argparse
import ctypes
import grp
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

NGINX = "/usr/sbin/nginx"

# The media types of what the site holds; anything else goes out as bytes.
TYPES = {
    "text/html": "html htm", "text/javascript": "js mjs", "application/wasm": "wasm", "text/css": "css",
    "application/json": "json", "image/png": "png", "image/jpeg": "jpg jpeg", "image/svg+xml": "svg",
    "image/x-icon": "ico", "text/plain": "txt", "application/octet-stream": "tvx",
}

CONFIG = """\
{user}
worker_processes 1;
daemon off;
master_process on;
pid {pid};
error_log {error_log} warn;

events {{
    worker_connections {connections};
}}

http {{
    types {{
{types}
    }}
    default_type application/octet-stream;
    charset utf-8;
    charset_types text/javascript text/css text/plain application/json;

    access_log {access_log};
    client_body_temp_path {body};
    proxy_temp_path {proxy};
    fastcgi_temp_path {fastcgi};
    uwsgi_temp_path {uwsgi};
    scgi_temp_path {scgi};

    sendfile on;
    server_tokens off;
    # An idle or slow connection is closed after the timeout, and its memory freed at once.
    client_header_timeout {timeout}s;
    client_body_timeout {timeout}s;
    send_timeout {timeout}s;
    keepalive_timeout {timeout}s;
    reset_timedout_connection on;
    client_max_body_size 1k;

    # Packed as the files go out; the fastest level packs the module nearly as small as the
    # default one does, at a third of the time (bench/web/server_bench.py).
    gzip on;
    gzip_types text/javascript application/wasm text/css application/json image/svg+xml;
    gzip_min_length 256;
    gzip_vary on;
    gzip_comp_level 1;

    # A request naming another host: a page of another site reaching the preview through a
    # name of its own that resolves to 127.0.0.1. Answered with nothing of the site.
    server {{
        listen 127.0.0.1:{port} default_server backlog=511;
        server_name _;
        return 421;
    }}

    server {{
        listen 127.0.0.1:{port};
        server_name localhost 127.0.0.1;
        root {root};
        index index.html;
        autoindex off;
        # No symbolic link anywhere below the folder: a link could lead out of it.
        disable_symlinks on from=$document_root;
        add_header Cache-Control no-cache always;
        add_header X-Content-Type-Options nosniff always;

        # Dotfiles and dot folders (.git, .env, ...) are not part of the site.
        location ~ /\\. {{
            return 404;
        }}
        location / {{
            limit_except GET {{
                deny all;
            }}
        }}
    }}
}}
"""


class ServeError(Exception):
    pass


class Stopped(Exception):
    pass


def quoted(path):
    return '"' + path.replace("\\", "\\\\").replace('"', '\\"') + '"'


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def end_with_parent():
    """In the child before nginx starts: the kernel sends it SIGTERM when this process ends,
    however it ends, so that no server is left behind."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Nginx:
    """nginx serving root on 127.0.0.1:port (0: a free one) until stop()."""

    def __init__(self, root, port=0, timeout=15, connections=512):
        if not os.path.isfile(NGINX):
            raise ServeError(f"{NGINX} is missing: install the Debian package nginx (scripts/install-deps.sh web)")
        root = os.path.realpath(root)
        if not os.path.isdir(root):
            raise ServeError(f"{root} is not a folder")
        self.work = tempfile.mkdtemp(prefix="qv-serve-")
        self.process = None
        try:
            # A free port can be taken by someone else before nginx binds it: then another one.
            for _ in range(10 if port == 0 else 1):
                self.port = port or free_port()
                if self._start(root, timeout, connections):
                    return
            raise ServeError(f"port {self.port} is in use")
        except BaseException:
            self.stop()
            raise

    def _start(self, root, timeout, connections):
        user = ""
        if os.geteuid() == 0:   # nginx would hand its workers to nobody: keep them the caller's
            user = f"user {pwd.getpwuid(os.geteuid()).pw_name} {grp.getgrgid(os.getegid()).gr_name};"
        types = "\n".join(f"        {kind} {names};" for kind, names in TYPES.items())
        paths = {name: quoted(os.path.join(self.work, file)) for name, file in (
            ("pid", "nginx.pid"), ("error_log", "error.log"), ("access_log", "access.log"), ("body", "body"),
            ("proxy", "proxy"), ("fastcgi", "fastcgi"), ("uwsgi", "uwsgi"), ("scgi", "scgi"))}
        config = CONFIG.format(user=user, connections=connections, types=types, timeout=timeout, port=self.port,
                               root=quoted(root), **paths)
        with open(os.path.join(self.work, "nginx.conf"), "w") as f:
            f.write(config)
        log = os.path.join(self.work, "error.log")
        pidfile = os.path.join(self.work, "nginx.pid")
        for stale in (log, pidfile):
            if os.path.exists(stale):
                os.remove(stale)
        self.process = subprocess.Popen(
            [NGINX, "-p", self.work + "/", "-e", log, "-c", os.path.join(self.work, "nginx.conf")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True, preexec_fn=end_with_parent)
        # nginx writes its pid file once its socket is bound and listening.
        end = time.monotonic() + 60
        while True:
            if self.process.poll() is not None:
                text = self.log()
                self.process = None
                if "Address already in use" in text:
                    return False
                raise ServeError(f"nginx did not start: {text.strip()}")
            try:
                with open(pidfile) as f:
                    if f.read().strip() == str(self.process.pid):
                        return True
            except FileNotFoundError:
                pass
            if time.monotonic() > end:
                raise ServeError(f"nginx wrote no pid file in 60 s: {self.log().strip()}")
            time.sleep(0.02)

    def log(self):
        try:
            with open(os.path.join(self.work, "error.log"), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait(self):
        return self.process.wait()

    def stop(self):
        """Ends nginx (its fast shutdown, then SIGKILL if it lingers) and removes its folder."""
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process = None
        shutil.rmtree(self.work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description="Serves a folder on 127.0.0.1 with nginx.")
    parser.add_argument("folder", nargs="?", default="build/web")
    parser.add_argument("port", nargs="?", type=int, default=0)
    parser.add_argument("--timeout", type=int, default=15,
                        help="seconds after which an idle or stalled connection is closed (default 15)")
    args = parser.parse_args()

    def stop(signum, frame):
        raise Stopped()
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, stop)
    server = None
    try:
        server = Nginx(args.folder, args.port, args.timeout)
        print(f"The report is at http://localhost:{server.port}/ (Ctrl+C stops)", flush=True)
        status = server.wait()
        print(f"serve.py: nginx ended with status {status}: {server.log().strip()}", file=sys.stderr)
        return 1
    except ServeError as e:
        print(f"serve.py: {e}", file=sys.stderr)
        return 1
    except Stopped:
        return 0
    finally:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        if server:
            server.stop()


if __name__ == "__main__":
    sys.exit(main())
