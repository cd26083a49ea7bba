"""A runtime its publisher pins: a build with jre_sha256 extracts only the archive of that
SHA-256, whatever SHA-1 the release API vouches for, on a first run and on an upgrade; a pin
that can't be one stops the build at start; scripts/release gives the value to pin."""
import hashlib
import os
import subprocess

import harness
from harness import E2ETest, FIRST_RUN, LATER_RUN, PROGRAM, WINDOWS
from test_upgrade import (NEW_ARCHIVE_PATH, NEW_VERSION, OLD_VERSION, UPGRADE_RUN,
                          make_new_runtime_archive, serve_both_versions)

PINNED_PROGRAM = os.environ.get("QUORL_E2E_PINNED_PROGRAM", "")
NEXT_PINNED_PROGRAM = os.environ.get("QUORL_E2E_NEXT_PINNED_PROGRAM", "")
PIN_UPPER_CASE_PROGRAM = os.environ.get("QUORL_E2E_PIN_UPPER_CASE_PROGRAM", "")
RELEASE_SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "release")
REJECTED = "jre: archive rejected (Files don't equal: the SHA-256 is not the pinned one)"


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def another_archive():
    """A runtime archive other than the pinned one, which the release API vouches for."""
    return harness.make_runtime_archive(small_files=3)


class PinnedRuntime(E2ETest):
    def test_the_pinned_archive_is_extracted_and_the_launcher_started(self):
        self.start_standins()
        run = self.run_to_end(PINNED_PROGRAM)
        self.assertEqual(run.stdout, FIRST_RUN)
        self.assertEqual(run.exit_code, 0)
        self.assert_launcher_started_with_own_runtime()
        self.assert_runtime_equals_archive()
        pin = sha256_of(self.archive)
        log = self.log_text()
        self.assertIn(f"jre_sha256 {pin}", log)
        self.assertIn(f"jre: archive SHA-256 pinned {pin}, found {pin}\n", log)

    def test_another_archive_the_release_api_vouches_for_is_never_extracted(self):
        server = self.start_standins(archive=another_archive())
        output = self.run_to_failure_report(PINNED_PROGRAM)
        self.assertEqual(output, "Download JRE\nCheck Download Archive\n" * 3 +
                         "Can't start launcher\n")
        self.assertEqual(self.data_entries(), [])
        self.assertEqual(len(server.requests_for("/launcher-jre.zip")), 3)
        log = self.log_text()
        self.assertIn(f"jre: archive SHA-1 expected {server.archive_sha1()}, found "
                      f"{server.archive_sha1()}\n", log)
        self.assertEqual(log.count(REJECTED), 3)

    def test_a_pin_that_is_not_lower_case_stops_the_program_at_start(self):
        server = self.start_standins()
        run = subprocess.run(self.command(PIN_UPPER_CASE_PROGRAM), capture_output=True,
                             timeout=120, stdin=subprocess.DEVNULL, env=self.environment(),
                             cwd=self.scratch)
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stdout, b"")
        self.assertIn(b"field 'jre_sha256' must be a SHA-256 written as 64 lower-case "
                      b"hexadecimal digits", run.stderr)
        self.assertEqual(server.requests, [])
        self.assertFalse(os.path.exists(self.data))


class PinnedUpgrade(E2ETest):
    """The newer build pins its version's archive: the upgrade checks it the same way."""

    def upgrade_served(self, new_archive):
        server = self.start_standins()
        serve_both_versions(server, new_archive)
        run = self.run_to_end(PROGRAM)
        self.assertEqual(run.stdout, FIRST_RUN)
        self.assert_launcher_started_with_own_runtime()
        return self.run_to_end(NEXT_PINNED_PROGRAM)

    def test_the_pinned_archive_of_the_newer_version_is_installed(self):
        new_archive = make_new_runtime_archive()
        run = self.upgrade_served(new_archive)
        self.assertEqual(run.stdout, UPGRADE_RUN)
        self.assert_launcher_started_with_own_runtime()
        self.assert_runtime_equals_archive(new_archive)
        pin = sha256_of(new_archive)
        self.assertIn(f"jre: archive SHA-256 pinned {pin}, found {pin}\n", self.log_text())

    def test_another_archive_of_the_newer_version_leaves_the_old_runtime_in_use(self):
        run = self.upgrade_served(another_archive())
        self.assertEqual(run.stdout, "Download JRE\nCheck Download Archive\n" * 2 + LATER_RUN)
        self.assert_launcher_started_with_own_runtime()
        self.assert_runtime_equals_archive(self.archive)
        self.assertEqual(self.data_entries(), ["Launcher.jar", "launcher-jre"])
        self.assertEqual(self.log_text().split("Start-Date: ")[-1].count(REJECTED), 2)


class PinValue(E2ETest):
    """scripts/release prints the value to pin: of an archive at hand, or of the one the release
    API names, fetched through the queries the program makes."""

    def pin_value(self, *arguments):
        env = dict(os.environ, QUORL_RELEASE_API=f"https://localhost:{harness.PORT}",
                   SSL_CERT_FILE=os.path.join(harness.CA_DIR, "ca.pem"))
        return subprocess.run([RELEASE_SCRIPT, *arguments], capture_output=True, text=True,
                              timeout=120, env=env, stdin=subprocess.DEVNULL)

    def release_queries(self, server):
        return sorted(path for path, _ in server.requests
                      if path.startswith("/v1/liberica/releases"))

    def test_the_value_is_the_served_archives_sha256_the_program_was_pinned_with(self):
        server = self.start_standins()
        self.assertEqual(self.run_to_end(PINNED_PROGRAM).stdout, FIRST_RUN)
        programs_queries = self.release_queries(server)
        server.requests.clear()

        printed = self.pin_value("--pin-value", OLD_VERSION)
        self.assertEqual(printed.returncode, 0, printed.stderr)
        self.assertEqual(printed.stdout, sha256_of(self.archive) + "\n")
        self.assertIn(f"jre_sha256 {sha256_of(self.archive)}", self.log_text())
        # The released program is the Windows one.
        scripts_queries = self.release_queries(server)
        if not WINDOWS:
            programs_queries = [q.replace("&os=linux&", "&os=windows&") for q in programs_queries]
        self.assertEqual(scripts_queries, programs_queries)

        printed = self.pin_value("--pin-value-of", self.archive)
        self.assertEqual(printed.stdout, sha256_of(self.archive) + "\n")

    def test_an_archive_the_release_api_does_not_vouch_for_gives_no_value(self):
        server = self.start_standins()
        server.sha1_answer = "0" * 40
        printed = self.pin_value("--pin-value", NEW_VERSION)
        self.assertEqual(printed.returncode, 1)
        self.assertEqual(printed.stdout, "")
        self.assertIn("is not the one the release API publishes", printed.stderr)


if __name__ == "__main__":
    harness.main()
