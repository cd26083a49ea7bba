"""Downloads on a bad network: nginx behind a relay that cuts or stalls its connections."""
import os
import re
import subprocess
import sys
import time
import unittest

import harness
import test_progress
from harness import E2ETest, FIRST_RUN, WINDOWS
from nginx_files import access_log, start_nginx

RELAY = os.path.join(os.path.dirname(__file__), "..", "support", "cut_relay.py")
COUNT_INTERVAL = 8 << 20  # bytes between two counts in the record


class Relay:
    """tests/support/cut_relay.py in front of a port, until the test ends."""

    def __init__(self, test, target_port, *arguments):
        self.count_file = os.path.join(test.scratch, "relay-count")
        self.process = subprocess.Popen(
            [sys.executable, RELAY, "--listen", "0", "--target", str(target_port),
             "--count-file", self.count_file, *map(str, arguments)],
            stdout=subprocess.PIPE, start_new_session=True)
        test.addCleanup(harness.kill, self.process)
        self.port = int(self.process.stdout.readline().split()[1])

    def forwarded(self):
        with open(self.count_file) as f:
            return int(f.read())


class BadNetwork(E2ETest):
    def setUp(self):
        super().setUp()
        # Large enough for the record to count some of it before a kill.
        self.archive = harness.make_runtime_archive(filler_bytes=20_000_000)
        self.size = os.path.getsize(self.archive)
        self.staging = os.path.join(self.data, "launcher-jre.zip.part")
        self.record_file = self.staging + ".resume"

    def serve_archive_through_relay(self, *relay_arguments):
        """nginx serves the archive behind the relay; the stand-ins name it and serve the rest."""
        nginx_port, self.nginx_root = start_nginx(self, {"launcher-jre.zip": self.archive})
        relay = Relay(self, nginx_port, *relay_arguments)
        server = self.start_standins()
        server.download_url = f"https://localhost:{relay.port}/launcher-jre.zip"
        return server, relay

    def archive_answers(self):
        return [(status, sent) for status, sent, request in access_log(self.nginx_root)
                if "/launcher-jre.zip" in request]

    def assert_first_run_completes(self):
        run = self.run_to_end()
        self.assertEqual(run.stdout, FIRST_RUN)
        self.assertEqual(run.exit_code, 0)
        self.assert_launcher_started_with_own_runtime()
        self.assert_runtime_equals_archive()
        self.assertEqual(self.data_entries(), ["Launcher.jar", "launcher-jre"])

    def test_an_archive_cut_three_times_arrives_in_one_run(self):
        _, relay = self.serve_archive_through_relay("--cut-after", *[self.size // 4] * 3)
        self.assert_first_run_completes()
        self.assertEqual([status for status, _ in self.archive_answers()],
                         ["200", "206", "206", "206"])
        self.assertLessEqual(relay.forwarded(), 1.05 * self.size)

    @unittest.skipIf(WINDOWS, "a pseudo terminal is no Windows console")
    def test_the_status_line_says_where_the_download_goes_on(self):
        self.serve_archive_through_relay("--cut-after", self.size // 2)
        stdout, terminal = test_progress.ProgressTest.run_with_terminal(self, False)
        self.assertEqual(stdout, FIRST_RUN)
        total = f"{self.size / 1e6:.1f} MB"
        self.assertRegex(terminal, r"\r  Resuming at 10\.\d MB of " + re.escape(total))
        self.assertNotIn("Resuming", "".join(test_progress.rendered(terminal)),
                         "the status line was not erased")

    def test_a_killed_run_leaves_its_bytes_and_the_next_asks_only_for_the_rest(self):
        stall = 2 * COUNT_INTERVAL + 300_000
        _, relay = self.serve_archive_through_relay("--stall-after", stall)
        process = self.start()
        deadline = time.monotonic() + 120
        while relay.forwarded() < stall:
            self.assertLess(time.monotonic(), deadline, "the download never got that far")
            time.sleep(0.05)
        time.sleep(1)
        harness.kill(process)

        with open(self.record_file) as f:
            record = dict(line.split(": ", 1) for line in f.read().splitlines())
        kept = int(record["on-disk"])
        self.assertEqual(int(record["length"]), self.size)
        self.assertTrue(2 * COUNT_INTERVAL <= kept <= stall, kept)
        self.assertGreaterEqual(os.path.getsize(self.staging), kept)

        self.assert_first_run_completes()
        # The killed run's answer is logged only once nginx has sent it all, which the stalled
        # relay may hold up: the last answer is the next run's.
        status, sent = self.archive_answers()[-1]
        self.assertEqual(status, "206")
        self.assertLess(sent, self.size - kept + 1000, "more than the rest was sent")
        self.assertLessEqual(relay.forwarded(), 1.05 * self.size)

    @unittest.skipUnless(WINDOWS, "programs that open files without delete sharing are Windows'")
    def test_a_whole_archive_whose_rename_stays_blocked_is_renamed_by_the_next_run(self):
        self.serve_archive_through_relay()
        os.makedirs(self.data)
        # Held from the first byte written until well after the rename's retries.
        holder = self.hold("launcher-jre.zip.part", 30_000)
        self.assertEqual(self.run_to_failure_report(), "Download JRE\nCan't download jre\n")
        harness.kill(holder)
        with open(self.record_file) as f:
            record = dict(line.split(": ", 1) for line in f.read().splitlines())
        self.assertEqual(int(record["on-disk"]), self.size)
        self.assertEqual(os.path.getsize(self.staging), self.size)

        self.assert_first_run_completes()
        self.assertEqual(len(self.archive_answers()), 1, "the next run asked the server again")

    def test_a_full_disk_during_a_resumed_download_gives_the_space_back(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        os.makedirs(self.data)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=12m", "tmpfs", self.data], check=True)
        self.addCleanup(subprocess.run, ["umount", self.data], check=True)
        server, _ = self.serve_archive_through_relay("--cut-after", 4_000_000)
        self.assertEqual(self.run_to_failure_report(), "Download JRE\nCan't download jre\n")
        self.assertEqual(self.data_entries(), [])
        self.assertEqual(len(self.archive_answers()), 2, "the download was not resumed")

        subprocess.run(["mount", "-o", "remount,size=80m", self.data], check=True)
        self.assert_first_run_completes()


class BusyServer(E2ETest):
    def setUp(self):
        super().setUp()
        # Half of it is more than a try must bring to count as progress (1 MB): the busy
        # answers after the cut are the only fruitless tries.
        self.archive = harness.make_runtime_archive(filler_bytes=3_000_000)
        self.path = "/launcher-jre.zip"
        self.size = os.path.getsize(self.archive)
        self.rest = f"\r\nRange: bytes={self.size // 2}-\r\n".encode()

    def cut_then_answered(self, statuses):
        """Stand-ins whose archive is cut half-way, then answered with `statuses`."""
        server = self.start_standins()
        server.etags[self.path] = '"archive-v1"'
        server.cuts[self.path] = self.size // 2
        server.statuses[self.path] = [None] + statuses
        return server

    def assert_kept_half(self):
        self.assertEqual(self.data_entries(),
                         ["launcher-jre.zip.part", "launcher-jre.zip.part.resume"])
        with open(os.path.join(self.data, "launcher-jre.zip.part"), "rb") as kept, \
                open(self.archive, "rb") as served:
            self.assertTrue(kept.read() == served.read(self.size // 2),
                            "the kept bytes are not the archive's")

    def test_a_busy_server_leaves_the_kept_bytes_and_a_later_run_asks_for_the_rest(self):
        # Cut half-way, then busy: for the requests for the rest, and for the plain one that
        # tells a busy server from one that refuses ranges.
        server = self.cut_then_answered([503] * 20)
        self.assertEqual(self.run_to_failure_report(), "Download JRE\nCan't download jre\n")
        self.assert_kept_half()
        heads = [head for _, head in server.requests_for(self.path)]
        # Five busy answers in a row, the last of them to the plain request.
        self.assertEqual(len(heads), 1 + 5)
        self.assertTrue(all(self.rest in head for head in heads[1:-1]),
                        "a request was not for the rest")
        self.assertNotIn(b"\r\nRange:", heads[-1], "the last request was not a plain one")

        # Still busy for the next run's first request: waited for, and the rest follows.
        server.cuts.clear()
        server.statuses[self.path] = [503]
        self.assert_next_run_resumes(server, requests=2)

    def test_an_error_page_after_a_busy_server_never_replaces_the_kept_bytes(self):
        # Busy for the requests for the rest, then a page not found for the plain one.
        server = self.cut_then_answered([503] * 4 + [404])
        self.assertEqual(self.run_to_failure_report(), "Download JRE\nCan't download jre\n")
        self.assert_kept_half()
        self.assertIn("The answer is not the file (status 404); the kept bytes stay",
                      self.log_text())

        server.cuts.clear()
        self.assert_next_run_resumes(server, requests=1)

    def assert_next_run_resumes(self, server, requests):
        """The next run starts the launcher after `requests` requests, each for the rest."""
        before = len(server.requests_for(self.path))
        run = self.run_to_end()
        self.assertEqual(run.stdout, FIRST_RUN)
        self.assert_launcher_started_with_own_runtime()
        self.assert_runtime_equals_archive()
        later = server.requests_for(self.path)[before:]
        self.assertEqual(len(later), requests)
        for _, head in later:
            self.assertIn(self.rest, head)


if __name__ == "__main__":
    harness.main()
