"""Debian's squid as the players' proxy: a private instance per test on a free loopback port,
with its own configuration, cache and log folders (no service of the system is used)."""
import os
import shutil
import socket
import subprocess
import tempfile
import textwrap
import time

import harness
from nginx_files import free_port, start_listening_server


class Squid:
    """A running squid; `access_log()` lists what it did for whom."""

    def __init__(self, port, root):
        self.port = port
        self.root = root

    @property
    def address(self):
        return f"127.0.0.1:{self.port}"

    def access_log(self):
        """(method, target, user, status code) of each request squid finished; a tunnel is
        logged when it closes."""
        entries = []
        try:
            with open(os.path.join(self.root, "access.log")) as log:
                for line in log:
                    fields = line.split()
                    # The start's probe connected and sent nothing.
                    if fields[5] != "-":
                        entries.append((fields[5], fields[6], fields[7],
                                        fields[3].split("/")[1]))
        except FileNotFoundError:
            pass
        return entries

    def wait_for_log_entries(self, count, timeout=20):
        """The access log once it holds `count` entries: tunnels are logged as they close,
        which may come a moment after the program is done with them."""
        deadline = time.monotonic() + timeout
        while len(self.access_log()) < count and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.access_log()


def start_squid(test, ports, hosts=None, users=None):
    """Runs squid until the test ends. It opens tunnels (CONNECT) only to `ports` on loopback
    and resolves the names in `hosts` (name -> address) besides localhost from its own hosts
    file only, so that those names reach their servers through it alone. With `users`
    (name -> password) it asks every client for Basic authentication."""
    squid = shutil.which("squid") or "/usr/sbin/squid"
    root = tempfile.mkdtemp(prefix="squid-", dir=harness.WORK)
    test.addCleanup(shutil.rmtree, root, True)
    # Run as root, squid works as the unprivileged user "proxy", which must write here.
    os.chmod(root, 0o777)
    port = free_port()
    with open(os.path.join(root, "hosts"), "w") as f:
        f.write("127.0.0.1 localhost\n")
        for name, address in (hosts or {}).items():
            f.write(f"{address} {name}\n")
    authentication = ""
    if users:
        passwords = os.path.join(root, "passwords")
        with open(passwords, "w") as f:
            for name, password in users.items():
                hashed = subprocess.run(["openssl", "passwd", "-apr1", password], check=True,
                                        capture_output=True, text=True).stdout.strip()
                f.write(f"{name}:{hashed}\n")
        os.chmod(passwords, 0o644)
        authentication = textwrap.dedent(f"""\
            auth_param basic program /usr/lib/squid/basic_ncsa_auth {passwords}
            auth_param basic realm quorl test proxy
            acl users proxy_auth REQUIRED
            http_access deny !users
            """)
    with open(os.path.join(root, "squid.conf"), "w") as f:
        f.write(textwrap.dedent(f"""\
            http_port 127.0.0.1:{port}
            pid_filename {root}/squid.pid
            cache_log {root}/cache.log
            access_log stdio:{root}/access.log
            coredump_dir {root}
            cache deny all
            visible_hostname quorl-test-proxy
            hosts_file {root}/hosts
            pinger_enable off
            netdb_filename none
            shutdown_lifetime 0 seconds
            acl test_ports port {" ".join(str(p) for p in ports)}
            acl CONNECT method CONNECT
            http_access deny CONNECT !test_ports
            """) + authentication + textwrap.dedent("""\
            http_access allow localhost
            http_access deny all
            """))
    start_listening_server(test, "squid", [squid, "-N", "-f", os.path.join(root, "squid.conf")],
                           port)
    return Squid(port, root)


def start_silent_proxy(test):
    """A proxy that never takes a connection, as behind a firewall that drops: a listener with
    the shortest accept queue, filled by connections it never accepts, so that the kernel drops
    every further SYN until the test ends (a closed port would refuse at once). Gives its
    host:port."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    test.addCleanup(listener.close)
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    address = listener.getsockname()
    for _ in range(3):
        filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        test.addCleanup(filler.close)
        filler.setblocking(False)
        filler.connect_ex(address)
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.settimeout(1)
    try:
        with test.assertRaises(socket.timeout, msg="the silent proxy took a connection"):
            probe.connect(address)
    finally:
        probe.close()
    return f"127.0.0.1:{address[1]}"
