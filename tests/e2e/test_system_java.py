"""A system Java that carries JavaFX serves instead of a downloaded runtime."""
import os
import shutil

import harness
from harness import E2ETest, JAVA_NAME, LATER_RUN, WINDOWS

PROBE_PROGRAM = os.environ.get("QUORL_E2E_PROBE_PROGRAM", "")


class SystemJava(E2ETest):
    def install_system_java(self):
        """A java home with the JavaFX marker whose java answers the probe
        with that home."""
        home = os.path.join(self.scratch, "system java")
        os.makedirs(os.path.join(home, "bin"))
        os.makedirs(os.path.join(home, "lib", "ext"))
        with open(os.path.join(home, "lib", "ext", "jfxrt.jar"), "wb") as f:
            f.write(b"javafx")
        java = os.path.join(home, "bin", JAVA_NAME)
        shutil.copy(harness.FAKE_JAVA, java)
        os.chmod(java, 0o755)
        spelled_home = self.spelled(home)
        properties = os.path.join(self.scratch, "properties")
        with open(properties, "w", newline="") as f:
            f.write(f"Property settings:\r\n    java.home = {spelled_home}\r\n")
        env = {"FAKE_JAVA_STDERR_FILE": self.spelled(properties)}
        if WINDOWS:
            env["WINEPATH"] = harness.wine_path(os.path.join(home, "bin"))
        else:
            env["PATH"] = os.path.join(home, "bin") + os.pathsep + os.environ["PATH"]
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


if __name__ == "__main__":
    harness.main()
