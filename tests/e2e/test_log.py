"""The run log in the data directory: what each failure line stands on, its bound, and
runs whose log can't be written."""
import hashlib
import os
import pty
import re
import shutil
import subprocess
import time
import unittest
import zipfile

import harness
from test_healing import derived_archive
from harness import (E2ETest, FIRST_RUN, JAVA_NAME, LATER_RUN, NEXT_PROGRAM, PORT, PROBE_PROGRAM,
                     PROGRAM, WINDOWS)

LOG_LIMIT = 512 * 1024


def system_error(native, windows_code=""):
    """How the chain shows a system error: the system's own message natively, the Windows
    code followed by the message Windows gives for it."""
    return f"error {windows_code}" if WINDOWS else native


class FailureKinds(E2ETest):
    def assert_block(self, log, shown, expected):
        """The block opens with its header, names what is expected, and closes with the
        failure line shown, all from one process."""
        lines = [line for line in log.splitlines() if line]
        pid = lines[0].split("]")[0] + "]"
        self.assertTrue(lines[0].startswith(pid + " Start-Date: "), lines[0])
        for text in expected:
            self.assertIn(text, log)
        self.assertIn(f"{pid} Error: {shown}\n", log)
        self.assertIn(f"{pid} Shown: {shown}\n", log)
        self.assertRegex(lines[-1], r"^\[\d+\] End-Date: .* \(failed after \d+\.\d{3} s\)$")

    def refused_archive(self):
        path = os.path.join(self.scratch, "escaping.zip")
        with zipfile.ZipFile(path, "w") as archive:
            archive.writestr("jre-e2e/bin/" + JAVA_NAME, b"java")
            archive.writestr("jre-e2e/../../escaped.txt", b"outside")
        return path

    def test_each_failure_line_has_its_step_address_and_system_error_in_the_log(self):
        origin = f"https://localhost:{PORT}"
        release_query = f"net: GET {origin}/v1/liberica/releases?"
        cases = {
            "refused connection": (
                lambda: None, "Download JRE\nCan't download jre\n",
                ["-> download_jre", release_query,
                 f"caused by: Can't connect to localhost:{PORT}: " +
                 system_error("Connection refused [os error 111]",
                              "10061 (")]),
            "TLS refusal": (
                lambda: self.start_standins(cert="untrusted"),
                "Download JRE\nCan't download jre\n",
                ["-> download_jre", release_query,
                 "caused by: TLS certificate of localhost refused: " if WINDOWS else
                 "caused by: TLS handshake with localhost failed: unable to get local issuer"]),
            "digest mismatch": (
                lambda: setattr(self.start_standins(), "sha1_answer", "0" * 40),
                "Download JRE\nCheck Download Archive\n" * 3 + "Can't start launcher\n",
                ["-> check_download_archive", f"net: GET {origin}/launcher-jre.zip",
                 "archive SHA-1 expected " + "0" * 40 + ", found ",
                 "archive rejected (Files don't equal), deleting it"]),
            "refused archive": (
                lambda: self.start_standins(archive=self.refused_archive()),
                "Download JRE\nCheck Download Archive\nExtract JRE\nCan't extract jre\n",
                ["-> check_download_archive", "jre: extracting 2 entries",
                 "caused by: Invalid file path"]),
            "java missing": (
                lambda: self.start_standins(archive=derived_archive(
                    "runtime-without-java.zip", drop=[f"bin/{JAVA_NAME}"])),
                "Download JRE\nCheck Download Archive\nExtract JRE\nDownload Launcher\n"
                "Run Launcher\nCan't run launcher\n",
                ["-> download_launcher", f"net: GET {origin}/QUORL.jar",
                 "HTTP/1.1 200 ", ", content-length 18000000\n",
                 "18000000 body bytes received",
                 "caused by: start " + self.native("launcher-jre", "bin", JAVA_NAME) + ": " +
                 system_error("No such file or directory [os error 2]")]),
        }
        for kind, (prepare, output, expected) in cases.items():
            with self.subTest(kind):
                self.setUp()
                try:
                    prepare()
                    self.assertEqual(self.run_to_failure_report(), output)
                    self.assert_block(self.log_text(), output.splitlines()[-1], expected)
                finally:
                    self.doCleanups()

    def test_a_jar_too_small_is_logged_with_its_size_and_the_later_run_appends(self):
        self.start_standins()
        self.assertEqual(self.run_to_end().exit_code, 0)
        self.launcher_record()
        with open(os.path.join(self.data, "Launcher.jar"), "r+b") as jar:
            jar.truncate(harness.JAR_SIZE - 1)
        self.assertEqual(self.run_to_end().exit_code, 0)
        # Each block begins after a blank line, the first one's at the top of the file.
        blocks = self.log_text().split("\n\n")
        self.assertEqual(len(blocks), 2, self.log_text())
        self.assertIn("-> verify_launcher", blocks[1])
        self.assertIn(f"launcher: jar size {harness.JAR_SIZE - 1} bytes, at least "
                      f"{harness.JAR_SIZE} needed", blocks[1])
        self.assertIn("jar rejected (Invalid launcher size), deleting it", blocks[1])
        self.assertRegex(blocks[1], r"process: started .*" + JAVA_NAME.replace(".", r"\.") +
                         r"\"? -jar .* as process \d+")
        self.assertRegex(blocks[1], r"End-Date: .* \(launcher started after \d+\.\d{3} s\)\n$")

    def test_a_copy_waiting_for_another_logs_its_wait(self):
        server = self.start_standins()
        server.stalls["/launcher-jre.zip"] = os.path.getsize(self.archive) // 2
        holder = self.start()
        self.addCleanup(harness.kill, holder)
        deadline = time.monotonic() + 60
        while not server.requests_for("/launcher-jre.zip"):
            self.assertLess(time.monotonic(), deadline, "the archive was never asked for")
            time.sleep(0.05)
        waiter = self.start()
        self.addCleanup(harness.kill, waiter)
        time.sleep(2)
        server.stalls.clear()
        harness.kill(holder)
        stdout, _ = waiter.communicate(timeout=300)
        self.assertEqual(stdout.decode(), FIRST_RUN)
        log = self.log_text()
        # The killed holder's block stops where it was, without a closing line.
        holder_tag = log.split("]")[0] + "]"
        self.assertIn(f"{holder_tag}   ", log)
        self.assertNotIn(f"{holder_tag} End-Date", log)
        self.assertRegex(log, r"\[(\d+)\]   \+\d+\.\d{3} s lock: another copy holds "
                              r"launcher\.lock, waiting\n(.*\n)*\[\1\]   \+\d+\.\d{3} s lock: "
                              r"waited [1-9]\d*\.\d{3} s for the other copy\n")


class LogFile(E2ETest):
    def test_a_full_log_moves_aside_and_the_block_goes_on_in_a_new_file(self):
        os.makedirs(self.data)
        filler = ("x" * 99 + "\n") * (LOG_LIMIT // 100) + "y" * (LOG_LIMIT % 100)
        with open(os.path.join(self.data, "launcher.log"), "w") as f:
            f.write(filler)
        self.assertEqual(self.run_to_failure_report(), "Download JRE\nCan't download jre\n")
        with open(os.path.join(self.data, "launcher.log.1"), encoding="utf-8") as f:
            older = f.read()
        self.assertTrue(older.startswith(filler))
        self.assertLess(len(older), LOG_LIMIT + 4096, "more than the header went to the old file")
        with open(os.path.join(self.data, "launcher.log"), encoding="utf-8") as f:
            log = f.read()
        self.assertRegex(log, r"^\n\[\d+\] Start-Date: ")
        self.assertIn("Shown: Can't download jre\n", log)
        self.assertLess(len(log), LOG_LIMIT)

    def fill_log_to_the_bound(self):
        """A data directory that holds all the launcher needs and a full log."""
        self.start_standins()
        self.assertEqual(self.run_to_end().stdout, FIRST_RUN)
        self.launcher_record()
        filler = "x" * (LOG_LIMIT - 1) + "\n"
        with open(os.path.join(self.data, "launcher.log"), "w") as f:
            f.write(filler)
        return filler

    def blocks(self, log):
        """Each process's lines, in order, by its tag."""
        blocks = {}
        for line in log.splitlines():
            if line.startswith("["):
                tag, _, rest = line.partition("] ")
                blocks.setdefault(tag + "]", []).append(rest)
        return blocks

    def test_two_copies_at_the_bound_move_it_aside_once_and_keep_each_block_whole(self):
        """One copy probes the system's java while the other takes its turn and finds the log
        full: the log moves aside once, under that copy's lock, taking with it what the first
        had written; the first then goes on in the new file, from its first line again."""
        filler = self.fill_log_to_the_bound()
        gate = os.path.join(self.scratch, "answer now")
        probing = self.start(program=PROBE_PROGRAM, env={
            **self.system_java_waiting_for(gate),
            "FAKE_JAVA_RECORD": self.spelled(os.path.join(self.scratch, "record-probing"))})
        self.addCleanup(harness.kill, probing)
        self.wait_for_log("-XshowSettings:properties")
        self.assertEqual(self.run_to_end().stdout, LATER_RUN)
        open(gate, "w").close()
        stdout, _ = probing.communicate(timeout=180)
        self.assertEqual(stdout.decode(), LATER_RUN)

        logs = sorted(name for name in os.listdir(self.data) if name.startswith("launcher.log"))
        self.assertEqual(logs, ["launcher.log", "launcher.log.1"])
        with open(os.path.join(self.data, "launcher.log.1"), encoding="utf-8") as f:
            older = f.read()
        self.assertTrue(older.startswith(filler), "the older file lost the history")
        self.assertNotIn("End-Date", older)
        blocks = self.blocks(self.log_text())
        self.assertEqual(len(blocks), 2, self.log_text())
        for tag, lines in blocks.items():
            self.assertTrue(lines[0].startswith("Start-Date: "), (tag, lines))
            self.assertIn("  +", "\n".join(lines))
            self.assertRegex(lines[-1], r"^End-Date: .* \(launcher started after ")
        self.assertIn("-XshowSettings:properties", self.log_text())

    @unittest.skipUnless(WINDOWS, "programs that open files without delete sharing are Windows'")
    def test_a_log_held_by_a_viewer_without_delete_sharing_holds_up_no_line(self):
        """The full log can't be moved aside while a viewer holds it: it grows instead, and
        the run is not held up once for every line it writes."""
        filler = self.fill_log_to_the_bound()
        self.hold("launcher.log", 600_000)
        run = self.run_to_end(timeout=40)
        self.assertEqual((run.stdout, run.exit_code), (LATER_RUN, 0))
        self.assertFalse(os.path.exists(os.path.join(self.data, "launcher.log.1")))
        log = self.log_text()
        self.assertTrue(log.startswith(filler))
        self.assertRegex(log, r"End-Date: .* \(launcher started after .*\)\n$")

    def unwritable_log_cases(self):
        log = os.path.join(self.data, "launcher.log")

        def folder():
            os.makedirs(log)

        def read_only_file():
            # The tests run as root, whom permissions don't stop: a read-only mount does.
            with open(log, "w") as f:
                f.write("kept\n")
            subprocess.run(["mount", "--bind", log, log], check=True)
            self.addCleanup(subprocess.run, ["umount", log], check=True)
            subprocess.run(["mount", "-o", "remount,bind,ro", log, log], check=True)

        return {"a folder named launcher.log": folder, "a read-only launcher.log": read_only_file}

    def test_a_log_that_cant_be_written_changes_nothing_of_the_run(self):
        for kind, prepare in self.unwritable_log_cases().items():
            with self.subTest(kind):
                self.setUp()
                try:
                    os.makedirs(self.data)
                    prepare()
                    self.assertEqual(self.run_to_failure_report(),
                                     "Download JRE\nCan't download jre\n")
                    self.start_standins()
                    run = self.run_to_end()
                    self.assertEqual(run.stdout, FIRST_RUN)
                    self.assertEqual(run.exit_code, 0)
                    self.assert_launcher_started_with_own_runtime()
                finally:
                    self.doCleanups()


class WhereThePlayerFindsIt(E2ETest):
    def read_until(self, stream_fd, marker, timeout=60):
        received = b""
        deadline = time.monotonic() + timeout
        while marker not in received:
            self.assertLess(time.monotonic(), deadline, received)
            received += os.read(stream_fd, 65536)
        return received.decode()

    @unittest.skipIf(WINDOWS, "a pseudo terminal is no Windows console")
    def test_on_a_terminal_the_failure_line_is_followed_by_the_logs_path(self):
        master, slave = pty.openpty()
        process = subprocess.Popen(self.command(), stdin=subprocess.DEVNULL, stdout=slave,
                                   stderr=slave, env=self.environment(), cwd=self.scratch,
                                   start_new_session=True)
        os.close(slave)
        self.addCleanup(os.close, master)
        self.addCleanup(harness.kill, process)
        path = os.path.join(self.data, "launcher.log")
        terminal = self.read_until(master, path.encode() + b"\r\n")
        lines = [line for line in terminal.replace("\r", "").split("\n") if line.strip()]
        self.assertEqual(lines, ["Download JRE", "Can't download jre", "Details: " + path])

    def test_redirected_the_error_stream_stays_empty_after_a_failure(self):
        process = subprocess.Popen(self.command(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=self.environment(), cwd=self.scratch,
                                   start_new_session=True)
        self.addCleanup(process.stderr.close)
        self.addCleanup(harness.kill, process)
        self.assertEqual(self.read_until(process.stdout.fileno(), b"jre\n"),
                         "Download JRE\nCan't download jre\n")
        time.sleep(1)
        harness.kill(process)
        self.assertEqual(process.stderr.read(), b"")
        with open(os.path.join(self.data, "launcher.log"), encoding="utf-8") as log:
            self.assertIn("Shown: Can't download jre", log.read())


class BuildIdentity(E2ETest):
    def test_builds_with_different_configurations_name_themselves_apart(self):
        """Two builds of one commit whose configurations differ (the runtime version) each
        name the first 12 hex digits of their own configuration's SHA-256 on the Program:
        line, so support can tell them apart."""
        self.start_standins()
        lines = []
        for program in (PROGRAM, NEXT_PROGRAM):
            # Each a first run in a data folder of its own, as on two players' machines.
            shutil.rmtree(self.data, ignore_errors=True)
            run = self.run_to_end(program=program)
            self.assertEqual((run.exit_code, run.stdout), (0, FIRST_RUN))
            lines += re.findall(r"\] Program: (.*)\n", self.log_text())
        self.assertEqual(len(lines), 2, lines)
        identity = re.compile(r"QUORLLauncher 0\.1\.1 \(commit ([0-9a-f]{12}(-dirty)?|unknown), "
                              r"config ([0-9a-f]{12})\)")
        for line, program in zip(lines, (PROGRAM, NEXT_PROGRAM)):
            name = os.path.basename(program).removesuffix(".exe")
            with open(os.path.join(harness.WORK, name + ".json"), "rb") as config:
                digest = hashlib.sha256(config.read()).hexdigest()[:12]
            with self.subTest(name):
                self.assertEqual(identity.fullmatch(line).group(3), digest, line)
        self.assertNotEqual(lines[0], lines[1])


if __name__ == "__main__":
    harness.main()
