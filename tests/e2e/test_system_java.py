"""A system Java that carries JavaFX serves instead of a downloaded runtime."""
import os
import time

import harness
from harness import E2ETest, FIRST_RUN, JAVA_NAME, LATER_RUN, PROBE_PROGRAM, WINDOWS


class SystemJava(E2ETest):
    def install_system_java(self):
        """A java home with the JavaFX marker whose java answers the probe
        with that home."""
        home = os.path.join(self.scratch, "system java")
        env = self.install_java(home)
        os.makedirs(os.path.join(home, "lib", "ext"))
        with open(os.path.join(home, "lib", "ext", "jfxrt.jar"), "wb") as f:
            f.write(b"javafx")
        spelled_home = self.spelled(home)
        properties = os.path.join(self.scratch, "properties")
        with open(properties, "w", newline="") as f:
            f.write(f"Property settings:\r\n    java.home = {spelled_home}\r\n")
        env["FAKE_JAVA_STDERR_FILE"] = self.spelled(properties)
        return spelled_home, env

    def test_an_accepted_system_java_starts_the_launcher(self):
        home, env = self.install_system_java()
        server = self.start_standins()
        run = self.run_to_end(program=PROBE_PROGRAM, env=env)
        self.assertEqual(run.stdout, "Download Launcher\nRun Launcher\n")
        self.assertEqual(run.exit_code, 0)
        separator = "\\" if WINDOWS else "/"
        _, argv = self.launcher_record()
        self.assertEqual(argv, [home + separator + "bin" + separator + JAVA_NAME, "-jar",
                                self.native("Launcher.jar")])
        self.assertEqual(server.requests_for("/v1/"), [], "the release API was asked")

        run = self.run_to_end(program=PROBE_PROGRAM, env=env)
        self.assertEqual(run.stdout, LATER_RUN)
        self.assertEqual(self.launcher_record()[1][0], argv[0])
        self.assertFalse(os.path.exists(os.path.join(self.data, "launcher-jre")))

    def test_a_java_that_never_answers_holds_up_neither_this_copy_nor_another(self):
        self.start_standins()
        hung_record = os.path.join(self.scratch, "record-hung")
        env = self.system_java_waiting_for(os.path.join(self.scratch, "never made"))
        hung = self.start(program=PROBE_PROGRAM,
                          env={**env, "FAKE_JAVA_RECORD": self.spelled(hung_record)})
        self.addCleanup(harness.kill, hung)
        self.wait_for_log("-XshowSettings:properties")

        # Another copy does the whole first run meanwhile, without waiting for this one.
        other = self.run_to_end()
        self.assertEqual(other.stdout, FIRST_RUN)
        self.assert_launcher_started_with_own_runtime()
        self.assertNotIn("another copy holds launcher.lock", self.log_text())

        # The probe is stopped after thirty seconds and the own runtime serves.
        stdout, _ = hung.communicate(timeout=120)
        self.assertEqual((stdout.decode(), hung.returncode), (LATER_RUN, 0))
        with open(hung_record, encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines()[1:], [
                self.native("launcher-jre", "bin", JAVA_NAME), "-jar", self.native("Launcher.jar")])

    def test_a_java_that_closes_its_output_and_lives_on_is_stopped_with_what_it_started(self):
        self.start_standins()
        self.assertEqual(self.run_to_end().stdout, FIRST_RUN)
        self.launcher_record()
        lines = os.path.join(self.scratch, "lingering")
        env = self.install_java(os.path.join(self.scratch, "lingering java"))
        env["FAKE_JAVA_PROBE_LINGER"] = self.spelled(lines)

        # The probe's thirty seconds bound the java's life, not only its output.
        run = self.run_to_end(program=PROBE_PROGRAM, env=env, timeout=90)
        self.assertEqual((run.stdout, run.exit_code), (LATER_RUN, 0))
        self.assert_launcher_started_with_own_runtime()
        self.assertRegex(self.log_text(), r"system java not usable: No end within 30\.\d+ s")
        with open(lines) as f:
            self.assertEqual(set(f.read().split()), {"java", "child"})
        # Neither the java nor the child it started writes on.
        size = os.path.getsize(lines)
        time.sleep(1)
        self.assertEqual(os.path.getsize(lines), size, "a process of the probe lives on")


if __name__ == "__main__":
    harness.main()
