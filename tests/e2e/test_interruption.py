"""A run that stops anywhere is repaired by the next one."""
import os
import time

import harness
from harness import E2ETest, FIRST_RUN


class CutBodies(E2ETest):
    def test_a_cut_archive_leaves_nothing_and_the_next_run_heals(self):
        size = os.path.getsize(self.archive)
        for offset in (0, 1, size // 2, size - 1):
            with self.subTest(offset=offset):
                self.setUp()
                server = self.start_standins()
                try:
                    server.cuts["/launcher-jre.zip"] = offset
                    output = self.run_to_failure_report()
                    self.assertEqual(output, "Download JRE\nCan't download jre\n")
                    self.assertEqual(self.data_entries(), [])
                    self.assertEqual(self.assert_heals(server).stdout, FIRST_RUN)
                finally:
                    server.stop()

    def test_a_cut_jar_leaves_nothing_and_the_next_run_heals(self):
        server = self.start_standins()
        server.cuts["/QUORL.jar"] = harness.JAR_SIZE // 3
        output = self.run_to_failure_report()
        self.assertEqual(output, FIRST_RUN.replace("Run Launcher\n", "Can't download launcher\n"))
        self.assertFalse(os.path.exists(os.path.join(self.data, "Launcher.jar")))
        self.assertEqual(self.assert_heals(server).stdout, "Download Launcher\nRun Launcher\n")


class KilledRuns(E2ETest):
    def wait_for_bytes(self, server, path):
        deadline = time.monotonic() + 60
        while not server.requests_for(path):
            self.assertLess(time.monotonic(), deadline, f"{path} was never asked for")
            time.sleep(0.05)
        time.sleep(0.5)

    def test_killed_while_downloading_the_archive(self):
        server = self.start_standins()
        server.stalls["/launcher-jre.zip"] = os.path.getsize(self.archive) // 2
        process = self.start()
        self.wait_for_bytes(server, "/launcher-jre.zip")
        harness.kill(process)
        self.assertFalse(os.path.exists(os.path.join(self.data, "launcher-jre.zip")))
        self.assert_heals(server)

    def test_killed_while_downloading_the_jar(self):
        server = self.start_standins()
        server.stalls["/QUORL.jar"] = harness.JAR_SIZE // 2
        process = self.start()
        self.wait_for_bytes(server, "/QUORL.jar")
        harness.kill(process)
        self.assertFalse(os.path.exists(os.path.join(self.data, "Launcher.jar")))
        self.assertEqual(self.assert_heals(server).stdout, "Download Launcher\nRun Launcher\n")

    def test_killed_while_extracting(self):
        self.archive = harness.make_runtime_archive(filler_bytes=200_000_000)
        server = self.start_standins()
        self.kill_while_extracting(self.start(),
                                   os.path.join(self.data, "launcher-jre", "lib", "filler.bin"))
        self.assertTrue(os.path.exists(os.path.join(self.data, "launcher-jre.zip")))
        run = self.assert_heals(server)
        self.assertEqual(run.stdout, "Check Extracted JRE\n" + FIRST_RUN.split("\n", 1)[1])


class DamagedRuntime(E2ETest):
    def prepare_unfinished_extraction(self, damage):
        """A complete first run, then the archive put back as if its deletion
        never happened, and the runtime folder damaged."""
        server = self.start_standins()
        self.assertEqual(self.run_to_end().exit_code, 0)
        self.launcher_record()
        with open(self.archive, "rb") as source, \
                open(os.path.join(self.data, "launcher-jre.zip"), "wb") as target:
            target.write(source.read())
        damage(os.path.join(self.data, "launcher-jre"))
        return server

    def test_a_missing_file_makes_the_check_extract_again(self):
        server = self.prepare_unfinished_extraction(
            lambda runtime: os.remove(os.path.join(runtime, "lib", "rt.jar")))
        run = self.assert_heals(server)
        self.assertEqual(run.stdout, "Check Extracted JRE\nCheck Download Archive\nExtract JRE\n"
                                     "Verify Launcher\nRun Launcher\n")

    def test_a_corrupted_file_makes_the_check_extract_again(self):
        def corrupt(runtime):
            with open(os.path.join(runtime, "lib", "rt.jar"), "r+b") as f:
                f.seek(1000)
                f.write(b"\0corrupt\0")
        server = self.prepare_unfinished_extraction(corrupt)
        run = self.assert_heals(server)
        self.assertEqual(run.stdout, "Check Extracted JRE\nCheck Download Archive\nExtract JRE\n"
                                     "Verify Launcher\nRun Launcher\n")

    def test_a_complete_folder_only_loses_the_leftover_archive(self):
        server = self.prepare_unfinished_extraction(lambda runtime: None)
        run = self.assert_heals(server)
        self.assertEqual(run.stdout, "Check Extracted JRE\nVerify Launcher\nRun Launcher\n")


if __name__ == "__main__":
    harness.main()
