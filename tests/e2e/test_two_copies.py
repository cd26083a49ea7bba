"""Copies started together on one data directory take turns, a run that can't have the
lock starts only what lies ready and stops before it touches anything else, and other
programs that hold its files open for a moment don't break a run."""
import os
import shutil
import subprocess
import time
import unittest

import harness
from harness import E2ETest, FIRST_RUN, JAVA_NAME, LATER_RUN, NEXT_PROGRAM, PROGRAM, WINDOWS


class TwoCopies(E2ETest):
    def start_copy(self, name):
        """A copy with a launcher record of its own."""
        record = os.path.join(self.scratch, f"record-{name}")
        process = self.start(env={"FAKE_JAVA_RECORD": self.spelled(record)})
        self.addCleanup(harness.kill, process)
        return process, record

    def finish(self, process, timeout=300):
        """The copy's output once it ends cleanly: by exiting 0, or with its failure
        line printed and the process still alive."""
        try:
            stdout, _ = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            harness.kill(process)
            self.fail("a copy neither exited nor reported a failure")
        self.assertEqual(process.returncode, 0, stdout.decode())
        return stdout.decode()

    def assert_data_directory_whole(self):
        self.assert_runtime_equals_archive()
        with open(os.path.join(self.data, "Launcher.jar"), "rb") as ours, \
                open(self.jar, "rb") as served:
            self.assertTrue(ours.read() == served.read(), "the launcher jar differs")
        self.assertEqual(self.data_entries(), ["Launcher.jar", "launcher-jre"])
        self.assertEqual(self.run_to_end().stdout, LATER_RUN)

    def assert_started(self, record):
        self.assertTrue(os.path.exists(record), "this copy never started the launcher")

    def assert_two_copies_take_turns(self):
        self.start_standins()
        copies = [self.start_copy(name) for name in ("a", "b")]
        outputs = [self.finish(process) for process, _ in copies]
        # One provisions everything; the other waits silently, then finds it done.
        self.assertEqual(sorted(outputs), sorted([FIRST_RUN, LATER_RUN]))
        for _, record in copies:
            self.assert_started(record)
        self.assert_data_directory_whole()

    def test_two_copies_started_together_on_an_empty_data_directory(self):
        self.assert_two_copies_take_turns()

    def test_a_lock_file_that_nobody_may_write_still_locks(self):
        lock = os.path.join(self.data, harness.LOCK_FILE)
        os.makedirs(self.data)
        open(lock, "w").close()
        try:
            chattr = subprocess.run(["chattr", "+i", lock], capture_output=True)
        except FileNotFoundError:
            self.skipTest("chattr is not installed")
        if chattr.returncode != 0:
            self.skipTest(f"no immutable files here: {chattr.stderr.decode().strip()}")
        self.addCleanup(subprocess.run, ["chattr", "-i", lock], check=True)
        with self.assertRaises(OSError, msg="the lock file can still be written"):
            open(lock, "r+b").close()
        self.assert_two_copies_take_turns()

    def test_a_second_copy_started_while_the_first_extracts_many_files(self):
        self.archive = harness.make_runtime_archive(small_files=4000)
        self.start_standins()
        first, first_record = self.start_copy("first")
        while first.stdout.readline() not in (b"Extract JRE\n", b""):
            pass
        second, second_record = self.start_copy("second")
        self.assertEqual(self.finish(first), "Download Launcher\nRun Launcher\n")
        self.assertEqual(self.finish(second), LATER_RUN)
        self.assert_started(first_record)
        self.assert_started(second_record)
        self.assert_data_directory_whole()

    def test_a_copy_showing_its_failure_does_not_block_the_next(self):
        server = self.start_standins()
        server.cuts["/launcher-jre.zip"] = 1000
        failed, _ = self.start_copy("failed")
        output = b""
        while b"Can't" not in output:
            line = failed.stdout.readline()
            self.assertTrue(line, f"the first copy ended without a report: {output!r}")
            output += line
        self.assertEqual(output, b"Download JRE\nCan't download jre\n")
        server.cuts.clear()
        run = self.run_to_end()
        self.assertEqual(run.stdout, FIRST_RUN)
        self.assertIsNone(failed.poll(), "the failed copy stopped waiting")
        self.assert_launcher_started_with_own_runtime()
        self.assert_data_directory_whole()

    def test_a_copy_killed_while_holding_the_lock_lets_a_waiting_copy_go_on(self):
        server = self.start_standins()
        server.stalls["/launcher-jre.zip"] = os.path.getsize(self.archive) // 2
        holder, _ = self.start_copy("holder")
        deadline = time.monotonic() + 60
        while not server.requests_for("/launcher-jre.zip"):
            self.assertLess(time.monotonic(), deadline, "the archive was never asked for")
            time.sleep(0.05)
        waiter, waiter_record = self.start_copy("waiter")
        time.sleep(2)
        self.assertIsNone(waiter.poll(), "the second copy did not wait for the first")
        server.stalls.clear()
        harness.kill(holder)
        self.assertEqual(self.finish(waiter), FIRST_RUN)
        self.assert_started(waiter_record)
        self.assert_data_directory_whole()


class LockThatCannotBeHad(E2ETest):
    """A run without the lock could share its staging files with another copy: it starts only
    what lies ready, and stops before it writes or fetches anything else."""
    wrapper = []

    def command(self, program=None):
        return self.wrapper + super().command(program)

    def environment(self, extra=None):
        # LeakSanitizer can't work under strace: the sanitizer build leaves its leak check out.
        traced = {"ASAN_OPTIONS": "detect_leaks=0"} if self.wrapper else {}
        return super().environment({**traced, **(extra or {})})

    def ready(self):
        server = self.start_standins()
        self.assertEqual(self.run_to_end().stdout, FIRST_RUN)
        self.launcher_record()
        return server

    def disk_states(self):
        """What the data directory holds: how to make it, the build that runs on it, what
        that run prints without the lock, and whether it starts the launcher."""
        def nothing():
            os.makedirs(self.data)
            return self.start_standins()

        def jar_too_small():
            server = self.ready()
            with open(os.path.join(self.data, "Launcher.jar"), "r+b") as jar:
                jar.truncate(harness.JAR_SIZE - 1)
            return server

        def losing(*parts):
            def prepare():
                server = self.ready()
                os.remove(os.path.join(self.data, "launcher-jre", *parts))
                return server
            return prepare

        refused = "Can't lock data directory\n"
        return {
            "nothing": (nothing, PROGRAM, refused, False),
            "all the launcher needs": (self.ready, PROGRAM, LATER_RUN, True),
            "a jar too small": (jar_too_small, PROGRAM, "Verify Launcher\n" + refused, False),
            # The runtime as it is serves; its upgrade or repair waits for a run with the lock.
            "a runtime the build upgrades": (self.ready, NEXT_PROGRAM, LATER_RUN, True),
            "a damaged runtime whose java starts": (losing("lib", "ext", "jfxrt.jar"), PROGRAM,
                                                    LATER_RUN, True),
            "a runtime whose java can't start": (losing("lib", "rt.jar"), PROGRAM, refused, False),
            "a runtime without its java": (losing("bin", JAVA_NAME), PROGRAM, refused, False),
        }

    def files(self):
        """Every file and folder of the data directory with its size, but the lock file and
        the log, which stay."""
        found = {}
        for folder, folders, names in os.walk(self.data):
            for name in folders + names:
                path = os.path.join(folder, name)
                if name != harness.LOCK_FILE and name not in harness.LOG_FILES:
                    found[os.path.relpath(path, self.data)] = os.path.getsize(path)
        return found

    def assert_only_what_lies_ready_is_started(self, make_lock_unavailable):
        for state, (prepare, program, stdout, starts) in self.disk_states().items():
            with self.subTest(state):
                self.setUp()
                try:
                    server = prepare()
                    make_lock_unavailable()
                    before, requests = self.files(), len(server.requests)
                    if starts:
                        run = self.run_to_end(program)
                        self.assertEqual((run.stdout, run.exit_code), (stdout, 0))
                        self.assert_launcher_started_with_own_runtime()
                    else:
                        self.assertEqual(self.run_to_failure_report(program), stdout)
                    self.assertEqual(self.files(), before)
                    self.assertEqual(len(server.requests), requests)
                finally:
                    self.wrapper = []
                    self.doCleanups()

    def test_a_folder_in_the_lock_files_place(self):
        def folder():
            lock = os.path.join(self.data, harness.LOCK_FILE)
            if os.path.exists(lock):
                os.remove(lock)
            os.makedirs(lock)
        self.assert_only_what_lies_ready_is_started(folder)

    def test_a_read_only_data_directory(self):
        if os.geteuid() != 0:
            self.skipTest("a read-only mount needs root")

        def read_only():
            # Whom permissions don't stop (the tests run as root) a read-only mount does. A
            # lock file left by an earlier run would still lock: this one comes from an
            # earlier build, or was deleted.
            lock = os.path.join(self.data, harness.LOCK_FILE)
            if os.path.exists(lock):
                os.remove(lock)
            subprocess.run(["mount", "--bind", self.data, self.data], check=True)
            self.addCleanup(subprocess.run, ["umount", self.data], check=True)
            subprocess.run(["mount", "-o", "remount,bind,ro", self.data, self.data], check=True)
        self.assert_only_what_lies_ready_is_started(read_only)

    @unittest.skipIf(WINDOWS, "the refusal is injected into native runs")
    def test_a_system_that_refuses_the_lock(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")

        def refused():
            self.wrapper = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=flock",
                            "-e", "inject=flock:error=ENOLCK"]
        self.assert_only_what_lies_ready_is_started(refused)


@unittest.skipUnless(WINDOWS, "programs that open files without delete sharing are Windows'")
class FilesHeldByOtherPrograms(E2ETest):
    def prepare_without_jar(self):
        """A ready runtime and no launcher jar: the next run downloads the jar and renames
        its Launcher.jar.part into place."""
        self.start_standins()
        self.assertEqual(self.run_to_end().stdout, FIRST_RUN)
        self.launcher_record()
        os.remove(os.path.join(self.data, "Launcher.jar"))

    def test_a_part_file_held_for_a_moment_is_moved_into_place_once_let_go(self):
        self.prepare_without_jar()
        holder = self.hold("Launcher.jar.part", 1000)
        run = self.run_to_end()
        self.assertEqual(run.stdout, "Download Launcher\nRun Launcher\n")
        self.assertEqual(holder.stdout.readline().strip(), b"let go")
        self.assert_launcher_started_with_own_runtime()
        self.assertEqual(os.path.getsize(os.path.join(self.data, "Launcher.jar")),
                         harness.JAR_SIZE)

    def test_a_part_file_held_past_the_retries_ends_with_the_usual_failure(self):
        self.prepare_without_jar()
        self.hold("Launcher.jar.part", 60_000)
        output = self.run_to_failure_report()
        self.assertEqual(output, "Download Launcher\nCan't download launcher\n")

    def test_a_lock_file_held_for_a_moment_is_opened_once_let_go(self):
        server = self.start_standins()
        os.makedirs(self.data)
        # Wine starts the program well within the 3 s of the hold.
        holder = self.hold(harness.LOCK_FILE, 3000, "nothing")
        process = self.start()
        self.addCleanup(harness.kill, process)
        self.assertEqual(holder.stdout.readline().strip(), b"let go")
        self.assertEqual(server.requests, [], "the run went on without the lock")
        stdout, _ = process.communicate(timeout=180)
        self.assertEqual(stdout.decode(), FIRST_RUN)
        self.assert_launcher_started_with_own_runtime()

    def test_a_lock_file_held_past_the_retries_stops_the_run_untouched(self):
        server = self.start_standins()
        os.makedirs(self.data)
        self.hold(harness.LOCK_FILE, 60_000, "nothing")
        self.assertEqual(self.run_to_failure_report(), "Can't lock data directory\n")
        self.assertEqual(self.data_entries(), [])
        self.assertEqual(server.requests, [])

    def test_a_runtime_file_held_without_write_sharing_is_flushed_once_let_go(self):
        self.start_standins()
        self.assertEqual(self.run_to_end().stdout, FIRST_RUN)
        self.launcher_record()
        shutil.copyfile(self.archive, os.path.join(self.data, "launcher-jre.zip"))
        holder = self.hold("launcher-jre/lib/rt.jar", 3000, "read")
        run = self.run_to_end()
        # A failed check would have removed the runtime and extracted it again.
        self.assertEqual(run.stdout, "Check Extracted JRE\n" + LATER_RUN)
        self.assertEqual(holder.stdout.readline().strip(), b"let go")
        self.assert_launcher_started_with_own_runtime()
        self.assert_runtime_equals_archive()


if __name__ == "__main__":
    harness.main()
