"""Servers the program must not trust, and a real server no one here wrote."""
import os
import unittest

import harness
from harness import E2ETest, FIRST_RUN, WINDOWS
from nginx_files import access_log, start_nginx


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


class Nginx(E2ETest):
    """nginx from Debian serves the archive over TLS behind a redirect."""

    def test_the_archive_comes_from_nginx_through_a_redirect(self):
        port, root = start_nginx(self, {"launcher-jre.zip": self.archive},
                                 "location = /latest/runtime.zip { return 302 /launcher-jre.zip; }")
        server = self.start_standins()
        server.download_url = f"https://localhost:{port}/latest/runtime.zip"
        run = self.run_to_end()
        self.assertEqual(run.stdout, FIRST_RUN)
        self.assertEqual(run.exit_code, 0)
        self.assert_launcher_started_with_own_runtime()
        self.assert_runtime_equals_archive()
        self.assertEqual([status for status, _, _ in access_log(root)], ["302", "200"])


@unittest.skipIf(WINDOWS, "the native program loads the system's OpenSSL when it first needs it")
class DamagedOpenSsl(E2ETest):
    def test_a_libssl_that_cant_be_loaded_fails_the_download_and_the_log_says_why(self):
        folder = os.path.join(self.scratch, "libraries")
        os.makedirs(folder)
        with open(os.path.join(folder, "libssl.so.3"), "w") as damaged:
            damaged.write("not a library\n")
        server = self.start_standins()
        output = self.run_to_failure_report(env={"LD_LIBRARY_PATH": folder})
        self.assertEqual(output, "Download JRE\nCan't download jre\n")
        self.assertEqual(server.requests, [], "a request went through")
        self.assertIn("Can't load libssl.so.3: " + os.path.join(folder, "libssl.so.3"),
                      self.log_text())


if __name__ == "__main__":
    harness.main()
