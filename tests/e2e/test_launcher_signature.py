"""A launcher jar its publisher signs: the program built with a signing key keeps and starts
only a jar whose signature matches; a build whose signing fields can't serve stops at start;
a build without them asks for no signature."""
import os
import random
import subprocess

import harness
from harness import E2ETest, FIRST_RUN, LATER_RUN, LOG_FILES

SIGNED_PROGRAM = os.environ.get("QUORL_E2E_SIGNED_PROGRAM", "")
KEY_WITHOUT_URL_PROGRAM = os.environ.get("QUORL_E2E_KEY_WITHOUT_URL_PROGRAM", "")
KEY_NOT_P256_PROGRAM = os.environ.get("QUORL_E2E_KEY_NOT_P256_PROGRAM", "")
SIGNING_KEY = os.environ.get("QUORL_E2E_SIGNING_KEY", "")
SIGNATURE_PATH = "/QUORL.jar.sig"


def sign(jar, signature):
    subprocess.run(["openssl", "dgst", "-sha256", "-sign", SIGNING_KEY, "-out", signature, jar],
                   check=True)
    with open(signature, "rb") as f:
        return f.read()


class SignedLauncher(E2ETest):
    def setUp(self):
        super().setUp()
        self.good_signature = sign(self.jar, os.path.join(self.scratch, "good.sig"))

    def serve_signature(self, server, signature):
        path = os.path.join(self.scratch, "served.sig")
        with open(path, "wb") as f:
            f.write(signature)
        server.serve_file(SIGNATURE_PATH, path)

    def log_text(self):
        with open(os.path.join(self.data, LOG_FILES[0]), encoding="utf-8") as f:
            return f.read()

    def test_a_jar_whose_signature_matches_is_kept_and_started(self):
        server = self.start_standins()
        self.serve_signature(server, self.good_signature)
        run = self.run_to_end(SIGNED_PROGRAM)
        self.assertEqual(run.stdout, FIRST_RUN)
        self.assertEqual(run.exit_code, 0)
        self.assert_launcher_started_with_own_runtime()
        with open(os.path.join(self.data, "Launcher.jar"), "rb") as kept, \
                open(self.jar, "rb") as served:
            self.assertTrue(kept.read() == served.read(), "the kept jar differs")
        self.assertEqual(self.data_entries(), ["Launcher.jar", "launcher-jre"])
        self.assertEqual(len(server.requests_for(SIGNATURE_PATH)), 1)
        log = self.log_text()
        self.assertIn("launcher_signing_key P-256, launcher_signature_url "
                      f"\"https://localhost:{harness.PORT}{SIGNATURE_PATH}\"", log)
        self.assertIn("launcher: the signature matches the jar", log)

        # A kept jar was vouched for when it came: a later run asks for nothing.
        before = len(server.requests)
        run = self.run_to_end(SIGNED_PROGRAM)
        self.assertEqual(run.stdout, LATER_RUN)
        self.assert_launcher_started_with_own_runtime()
        self.assertEqual(len(server.requests), before)

    def test_a_jar_without_a_matching_signature_is_deleted_and_never_started(self):
        server = self.start_standins()
        other_jar = os.path.join(self.scratch, "other.jar")
        with open(other_jar, "wb") as f:
            f.write(random.Random(7).randbytes(harness.JAR_SIZE))
        changed = bytearray(self.good_signature)
        changed[-1] ^= 1  # the last byte of s: still a signature, of nothing here
        cases = {
            "a changed signature": (bytes(changed), "The launcher jar does not match its signature"),
            "another jar's signature": (sign(other_jar, os.path.join(self.scratch, "other.sig")),
                                        "The launcher jar does not match its signature"),
            "an empty signature": (b"", "is not a signature (0 bytes)"),
            "a truncated signature": (self.good_signature[:-5], "is not a signature"),
            "no signature (404)": (None, "could not be fetched (status 404)"),
            "a signature answer cut short": ("cut", "No signature for the launcher jar"),
        }
        first = True
        for case, (signature, reason) in cases.items():
            with self.subTest(case):
                server.cuts.clear()
                server.files.pop(SIGNATURE_PATH, None)
                if signature == "cut":
                    self.serve_signature(server, self.good_signature)
                    server.cuts[SIGNATURE_PATH] = 10
                elif signature is not None:
                    self.serve_signature(server, signature)
                before = len(server.requests)
                output = self.run_to_failure_report(SIGNED_PROGRAM)
                # The first run fetches the runtime too; it stays for the later ones.
                steps = "Download JRE\nCheck Download Archive\nExtract JRE\n" if first else ""
                first = False
                self.assertEqual(output, steps + "Download Launcher\nCan't download launcher\n")
                self.assertEqual(self.data_entries(), ["launcher-jre"])
                self.assertFalse(os.path.exists(self.record), "a launcher was started")
                # The signature is asked for once the jar is whole, and the jar is not kept:
                # turned down, or, where the signature could not be had, from a server whose
                # answer can't be resumed (no validator), so that nothing could vouch for it.
                self.assertEqual([path for path, _ in server.requests[before:]][-2:],
                                 ["/QUORL.jar", SIGNATURE_PATH])
                log = self.log_text().split("Start-Date: ")[-1]
                self.assertIn("Error: Can't download launcher\n", log)
                self.assertIn(reason, log)

    def test_a_signature_that_cant_be_had_keeps_the_jar_and_only_the_signature_is_asked_again(
            self):
        server = self.start_standins()
        # A file server's strong ETag: the jar's answer can be resumed, so it can be kept.
        server.etags["/QUORL.jar"] = '"jar-v1"'
        self.serve_signature(server, self.good_signature)
        steps = "Download JRE\nCheck Download Archive\nExtract JRE\n"
        faults = {
            "busy (503)": ([503], "could not be fetched (status 503)"),
            "missing (404)": ([404], "could not be fetched (status 404)"),
            "cut short": (None, "No signature for the launcher jar"),
        }
        for case, (statuses, reason) in faults.items():
            with self.subTest(case):
                server.cuts.clear()
                if statuses:
                    server.statuses[SIGNATURE_PATH] = list(statuses)
                else:
                    server.cuts[SIGNATURE_PATH] = 10
                before = len(server.requests)
                output = self.run_to_failure_report(SIGNED_PROGRAM)
                self.assertEqual(output, steps + "Download Launcher\nCan't download launcher\n")
                steps = ""
                self.assertFalse(os.path.exists(self.record), "a launcher was started")
                self.assertEqual(self.data_entries(), ["Launcher.jar.part",
                                                       "Launcher.jar.part.resume", "launcher-jre"])
                self.assertEqual(server.sent["/QUORL.jar"], harness.JAR_SIZE)
                self.assertEqual([path for path, _ in server.requests[before:]][-1],
                                 SIGNATURE_PATH)
                log = self.log_text().split("Start-Date: ")[-1]
                self.assertIn("Error: Can't download launcher\n", log)
                self.assertIn(reason, log)

        server.cuts.clear()
        before = len(server.requests)
        run = self.run_to_end(SIGNED_PROGRAM)
        self.assertEqual(run.stdout, "Download Launcher\nRun Launcher\n")
        self.assert_launcher_started_with_own_runtime()
        self.assertEqual([path for path, _ in server.requests[before:]], [SIGNATURE_PATH])
        self.assertEqual(server.sent["/QUORL.jar"], harness.JAR_SIZE, "the jar was sent again")
        self.assertEqual([path for path, _ in server.requests if path == "/QUORL.jar"],
                         ["/QUORL.jar"])
        with open(os.path.join(self.data, "Launcher.jar"), "rb") as kept, \
                open(self.jar, "rb") as served:
            self.assertTrue(kept.read() == served.read(), "the kept jar differs")
        self.assertEqual(self.data_entries(), ["Launcher.jar", "launcher-jre"])


class SigningConfiguration(E2ETest):
    def test_signing_fields_that_cant_serve_stop_the_program_at_start(self):
        server = self.start_standins()
        cases = {
            KEY_WITHOUT_URL_PROGRAM: "fields 'launcher_signing_key' and 'launcher_signature_url' "
                                     "must be given together",
            KEY_NOT_P256_PROGRAM: "field 'launcher_signing_key': not a P-256 key",
        }
        for program, diagnostic in cases.items():
            with self.subTest(os.path.basename(program)):
                run = subprocess.run(self.command(program), capture_output=True, timeout=120,
                                     stdin=subprocess.DEVNULL, env=self.environment(),
                                     cwd=self.scratch)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, b"")
                self.assertIn(diagnostic.encode(), run.stderr)
        self.assertEqual(server.requests, [])
        self.assertFalse(os.path.exists(self.data))

    def test_without_signing_fields_no_signature_is_asked_for(self):
        server = self.start_standins()
        run = self.run_to_end()
        self.assertEqual(run.stdout, FIRST_RUN)
        self.assert_launcher_started_with_own_runtime()
        paths = [path.split("?")[0] for path, _ in server.requests]
        self.assertEqual(paths, ["/v1/liberica/releases", "/launcher-jre.zip",
                                 "/v1/liberica/releases", "/QUORL.jar"])
        with open(os.path.join(self.data, LOG_FILES[0]), encoding="utf-8") as f:
            log = f.read()
        self.assertRegex(log, r"Config: .*, user_agent \"QUORL e2e\"\n")
        self.assertNotIn("signature", log)


if __name__ == "__main__":
    harness.main()
