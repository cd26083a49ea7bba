"""Debian's nginx serving files over TLS with the test CA's localhost certificate: a real
static file server (strong ETags, Range and If-Range answered as servers do)."""
import os
import shutil
import socket
import subprocess
import tempfile
import textwrap
import time

import harness
from harness import CA_DIR


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_listening_server(test, name, command, port):
    """Starts a server program until the test ends, and returns once it listens on `port` of
    loopback."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               start_new_session=True)
    test.addCleanup(process.stderr.close)
    test.addCleanup(harness.kill, process)
    deadline = time.monotonic() + 20
    while True:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        if process.poll() is not None:
            test.fail(f"{name} ended: {process.stderr.read().decode()}")
        test.assertLess(time.monotonic(), deadline, f"{name} did not start")
        time.sleep(0.1)


def start_nginx(test, files, locations=""):
    """Serves `files` (served name -> file on disk) until the test ends, with the extra
    `locations` lines in its server block; gives its port and root (which holds access.log)."""
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    root = tempfile.mkdtemp(prefix="nginx-", dir=harness.WORK)
    test.addCleanup(shutil.rmtree, root, True)
    # nginx's workers drop to an unprivileged user, who must be able to read the files.
    os.chmod(root, 0o755)
    os.makedirs(os.path.join(root, "files"))
    for name, source in files.items():
        shutil.copy(source, os.path.join(root, "files", name))
    port = free_port()
    with open(os.path.join(root, "nginx.conf"), "w") as f:
        f.write(textwrap.dedent(f"""\
            daemon off;
            pid {root}/nginx.pid;
            error_log {root}/error.log;
            worker_processes 1;
            events {{ worker_connections 64; }}
            http {{
                access_log {root}/access.log;
                client_body_temp_path {root}/tmp;
                proxy_temp_path {root}/tmp;
                fastcgi_temp_path {root}/tmp;
                uwsgi_temp_path {root}/tmp;
                scgi_temp_path {root}/tmp;
                server {{
                    listen 127.0.0.1:{port} ssl;
                    server_name localhost;
                    ssl_certificate {CA_DIR}/localhost.pem;
                    ssl_certificate_key {CA_DIR}/localhost.key;
                    root {root}/files;
                    {locations}
                }}
            }}
            """))
    start_listening_server(test, "nginx",
                           [nginx, "-p", root, "-c", os.path.join(root, "nginx.conf")], port)
    return port, root


def access_log(root):
    """(status, bytes sent, request line) of each request nginx answered."""
    entries = []
    with open(os.path.join(root, "access.log")) as log:
        for line in log:
            parts = line.split('"')
            status, sent = parts[2].split()[:2]
            entries.append((status, int(sent), parts[1]))
    return entries
