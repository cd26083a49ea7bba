"""Servers the program must not trust, and a real server no one here wrote."""
import os
import shutil
import socket
import subprocess
import tempfile
import textwrap
import time

import harness
from harness import CA_DIR, E2ETest, FIRST_RUN


class RefusedServers(E2ETest):
    def test_untrusted_expired_and_wrong_host_certificates_are_refused(self):
        for cert in ("untrusted", "expired", "wrong-host"):
            with self.subTest(cert=cert):
                server = self.start_standins(cert=cert)
                try:
                    output = self.run_to_failure_report()
                    self.assertEqual(output, "Download JRE\nCan't download jre\n")
                    self.assertEqual(server.requests, [], "a request went through")
                finally:
                    server.stop()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nginx(E2ETest):
    """nginx from Debian serves the archive over TLS behind a redirect."""

    def start_nginx(self):
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        root = tempfile.mkdtemp(prefix="nginx-", dir=harness.WORK)
        self.addCleanup(shutil.rmtree, root, True)
        # nginx's workers drop to an unprivileged user, who must be able to read the files.
        os.chmod(root, 0o755)
        os.makedirs(os.path.join(root, "files"))
        shutil.copy(self.archive, os.path.join(root, "files", "launcher-jre.zip"))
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
                        location = /latest/runtime.zip {{ return 302 /launcher-jre.zip; }}
                    }}
                }}
                """))
        process = subprocess.Popen([nginx, "-p", root, "-c", os.path.join(root, "nginx.conf")],
                                   stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(harness.kill, process)
        deadline = time.monotonic() + 20
        while True:
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    break
            if process.poll() is not None:
                self.fail(f"nginx ended: {process.stderr.read().decode()}")
            self.assertLess(time.monotonic(), deadline, "nginx did not start")
            time.sleep(0.1)
        return port, root

    def test_the_archive_comes_from_nginx_through_a_redirect(self):
        port, root = self.start_nginx()
        server = self.start_standins()
        server.download_url = f"https://localhost:{port}/latest/runtime.zip"
        run = self.run_to_end()
        self.assertEqual(run.stdout, FIRST_RUN)
        self.assertEqual(run.exit_code, 0)
        self.assert_launcher_started_with_own_runtime()
        self.assert_runtime_equals_archive()
        with open(os.path.join(root, "access.log")) as log:
            statuses = [line.split('"')[2].split()[0] for line in log]
        self.assertEqual(statuses, ["302", "200"])


if __name__ == "__main__":
    harness.main()
