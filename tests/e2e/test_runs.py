"""Whole runs: the first and later runs, the failure report, rejected inputs."""
import os
import shutil

import harness
from harness import E2ETest, FIRST_RUN, LATER_RUN, WINDOWS


class TypicalRuns(E2ETest):
    def test_first_run_provisions_everything_and_a_later_run_only_starts(self):
        server = self.start_standins()
        run = self.run_to_end()
        self.assertEqual(run.stdout, FIRST_RUN)
        self.assertEqual(run.exit_code, 0)
        folder = self.assert_launcher_started_with_own_runtime()
        self.assertEqual(folder if WINDOWS else os.path.realpath(folder),
                         self.spelled(os.path.realpath(self.scratch)))
        self.assert_runtime_equals_archive()
        jar_requests = server.requests_for("/QUORL.jar")
        self.assertEqual(len(jar_requests), 1)
        self.assertIn(b"\r\nUser-Agent: QUORL e2e\r\n", jar_requests[0][1])
        query = server.requests_for("/v1/")[0][1]
        self.assertNotIn(b"User-Agent", query)

        before = len(server.requests)
        run = self.run_to_end()
        self.assertEqual(run.stdout, LATER_RUN)
        self.assertEqual(run.exit_code, 0)
        self.assert_launcher_started_with_own_runtime()
        self.assertEqual(len(server.requests), before, "a later run made a request")

    def test_a_jar_below_the_minimum_size_is_fetched_again(self):
        server = self.start_standins()
        self.assertEqual(self.run_to_end().exit_code, 0)
        self.launcher_record()
        with open(os.path.join(self.data, "Launcher.jar"), "r+b") as jar:
            jar.truncate(harness.JAR_SIZE - 1)
        run = self.run_to_end()
        self.assertEqual(run.stdout, "Verify Launcher\nDownload Launcher\nRun Launcher\n")
        self.assert_launcher_started_with_own_runtime()
        self.assertEqual(os.path.getsize(os.path.join(self.data, "Launcher.jar")), harness.JAR_SIZE)
        self.assertEqual(len(server.requests_for("/QUORL.jar")), 2)

    def test_an_error_page_for_the_launcher_is_no_launcher_and_nothing_starts(self):
        server = self.start_standins()
        del server.files["/QUORL.jar"]
        output = self.run_to_failure_report()
        self.assertEqual(output, FIRST_RUN.replace("Run Launcher\n", "Can't download launcher\n"))
        self.assertEqual(self.data_entries(), ["launcher-jre"])
        self.assertFalse(os.path.exists(self.record), "a launcher was started")
        log = self.log_text()
        self.assertIn("22 body bytes received, final status 404 (not a success)", log)
        self.assertIn("launcher: jar size 22 bytes, at least 18000000 needed", log)

        server.serve_file("/QUORL.jar", self.jar)
        run = self.run_to_end()
        self.assertEqual(run.stdout, "Download Launcher\nRun Launcher\n")
        self.assert_launcher_started_with_own_runtime()

    def test_a_digest_answer_with_a_line_break_never_matches(self):
        server = self.start_standins()
        server.sha1_answer = server.archive_sha1() + "\n"
        output = self.run_to_failure_report()
        self.assertEqual(output, "Download JRE\nCheck Download Archive\n" * 3 +
                         "Can't start launcher\n")
        self.assertFalse(os.path.exists(os.path.join(self.data, "launcher-jre.zip")))

    def test_a_digest_that_cant_be_had_keeps_the_archive_for_the_next_run(self):
        # Only a success of the SHA-1 query judges the archive: a busy or missing answer leaves
        # it whole, the run ends with the runtime's download line, and the next run checks it
        # again without fetching it.
        server = self.start_standins()
        size = os.path.getsize(self.archive)
        for status in (503, 404):
            with self.subTest(status=status):
                shutil.rmtree(self.data, ignore_errors=True)
                server.sent.clear()
                server.statuses["sha1"] = [status]
                output = self.run_to_failure_report()
                self.assertEqual(output, "Download JRE\nCheck Download Archive\n"
                                         "Can't download jre\n")
                self.assertEqual(self.data_entries(), ["launcher-jre.zip"])
                self.assertIn("jre: archive kept for a later check: its SHA-1 could not be "
                              "fetched", self.log_text())
                run = self.run_to_end()
                self.assertEqual(run.stdout, FIRST_RUN.replace("Download JRE\n", ""))
                self.assert_launcher_started_with_own_runtime()
                self.assert_runtime_equals_archive()
                self.assertEqual(server.sent["/launcher-jre.zip"], size,
                                 "the archive was sent more than once")

    def test_an_empty_runtime_folder_is_fetched_again_and_starts_the_launcher(self):
        # As a runtime of an earlier build that lost its java: nothing there can start.
        self.start_standins()
        os.makedirs(os.path.join(self.data, "launcher-jre"))
        self.assertEqual(self.run_to_end().stdout, FIRST_RUN)
        self.assert_launcher_started_with_own_runtime()
        self.assert_runtime_equals_archive()


class FailureReport(E2ETest):
    def test_no_server_ends_with_one_line_and_the_process_waits(self):
        output = self.run_to_failure_report()
        self.assertEqual(output, "Download JRE\nCan't download jre\n")

    def test_a_file_at_the_runtime_folder_cannot_be_removed(self):
        self.start_standins()
        os.makedirs(self.data)
        with open(os.path.join(self.data, "launcher-jre"), "w") as f:
            f.write("not a folder")
        output = self.run_to_failure_report()
        self.assertEqual(output, "Download JRE\nCheck Extracted JRE\nCan't delete file\n")

    def test_without_a_home_there_is_no_data_directory(self):
        if WINDOWS:
            self.skipTest("the roaming folder always exists in a Wine prefix")
        env = {"HOME": "", "XDG_DATA_HOME": ""}
        output = self.run_to_failure_report(env=env)
        self.assertEqual(output, "Can't get launcher path\n")


if __name__ == "__main__":
    harness.main()
