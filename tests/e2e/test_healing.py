"""A later run notices a runtime that lost or resized a file of its manifest and fetches it
again beside it; what the player or an administrator changed on purpose is left alone, and a
runtime that can still start the launcher does so whenever its repair can't be had."""
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import harness
from harness import (E2ETest, FIRST_RUN, JAVA_NAME, LATER_RUN, RUNTIME_MANIFEST, RUNTIME_RECORD,
                     WINDOWS)
from test_resume_faults import STRACE, run_under_strace

HEALING_RUN = "Download JRE\nCheck Download Archive\nExtract JRE\n" + LATER_RUN
TODAYS_FAILURE = "Verify Launcher\nRun Launcher\nCan't run launcher\n"
POSTPONED_RUN = "Download JRE\n" + LATER_RUN
CAME_BACK = "came back after a repair; an antivirus may be removing it"
# A Java 8 runtime's settings, which its tools or an administrator rewrite in place.
JAVA8_SETTINGS = ["lib/net.properties", "lib/logging.properties", "lib/jvm.cfg", "lib/tzdb.dat",
                  "lib/security/java.security", "lib/management/management.properties",
                  "lib/amd64/server/classes.jsa"]


def derived_archive(name, drop=(), add=()):
    """The tests' runtime archive without the entries `drop` names, with `add`'s entries."""
    base = harness.make_runtime_archive()
    # Named by the archive it comes from too, which changes with the fake java inside it.
    stem, extension = os.path.splitext(name)
    path = harness.fixture_path(f"{stem}-from-{os.path.splitext(os.path.basename(base))[0]}"
                                f"{extension}")
    if os.path.exists(path):
        return path
    with zipfile.ZipFile(base) as source, \
            zipfile.ZipFile(path + ".tmp", "w", zipfile.ZIP_DEFLATED) as archive:
        for info in source.infolist():
            if info.filename.split("/", 1)[1] not in drop:
                archive.writestr(info, source.read(info))
        for rest, data in add:
            archive.writestr("jre-e2e/" + rest, data)
    os.replace(path + ".tmp", path)
    return path


# Where a Java 8 runtime keeps its network settings, and where Java 9 and later do.
NET_PROPERTIES = ["lib/net.properties", "conf/net.properties"]


def net_properties_archive(setting):
    """The tests' runtime archive with the network settings at `setting`."""
    return derived_archive(f"runtime-with-{setting.replace('/', '-')}.zip",
                           add=[(setting, b"http.proxyHost=\n")])


def delete(*parts):
    return lambda runtime: os.remove(os.path.join(runtime, *parts))


def resize(size, *parts):
    def change(runtime):
        with open(os.path.join(runtime, *parts), "r+b") as f:
            f.truncate(size)
    return change


def add_file(*parts):
    def change(runtime):
        os.makedirs(os.path.join(runtime, *parts[:-1]), exist_ok=True)
        with open(os.path.join(runtime, *parts), "wb") as f:
            f.write(b"the player's own")
    return change


def as_an_earlier_build(runtime):
    """An earlier build wrote no manifest; its runtime has lost its java since."""
    os.remove(os.path.join(runtime, RUNTIME_MANIFEST))
    delete("bin", JAVA_NAME)(runtime)


def without_manifest(runtime):
    os.remove(os.path.join(runtime, RUNTIME_MANIFEST))


# What a later run meets in the runtime folder, what it prints, how many archive downloads the
# install has taken in all after it, and what its log names.
CASES = [
    ("java deleted", delete("bin", JAVA_NAME), HEALING_RUN, 2, f"missing bin/{JAVA_NAME}"),
    ("a file under lib cut short", resize(1000, "lib", "rt.jar"), HEALING_RUN, 2,
     "resized lib/rt.jar: 1000 bytes, 300000 recorded"),
    ("a file under lib grown", resize(400_000, "lib", "ext", "jfxrt.jar"), HEALING_RUN, 2,
     "resized lib/ext/jfxrt.jar: 400000 bytes, 6000 recorded"),
    ("the certificate store grown by an administrator",
     resize(5000, "lib", "security", "cacerts"), LATER_RUN, 1, None),
    ("a file the player added", add_file("lib", "mods", "mine.jar"), LATER_RUN, 1, None),
    # Without a list, its java alone can be judged.
    ("a runtime of an earlier build without its java", as_an_earlier_build, HEALING_RUN, 2,
     f"runtime folder without a manifest damaged: missing bin/{JAVA_NAME}"),
    ("a runtime of an earlier build with its java", without_manifest, LATER_RUN, 1, None),
]


JLINK = shutil.which("jlink")


def real_runtime_archive():
    """A real Java runtime (jlink's, of the system's JDK) under one top folder."""
    path = harness.fixture_path("real-runtime.zip")
    if os.path.exists(path):
        return path
    made = tempfile.mkdtemp(dir=harness.WORK)
    try:
        runtime = os.path.join(made, "rt")
        subprocess.run([JLINK, "--add-modules", "java.base", "--strip-debug", "--no-header-files",
                        "--no-man-pages", "--output", runtime], check=True)
        with zipfile.ZipFile(path + ".tmp", "w", zipfile.ZIP_DEFLATED) as archive:
            for folder, _, files in os.walk(runtime):
                for name in sorted(files):
                    file = os.path.join(folder, name)
                    archive.write(file, "jre-e2e/" + os.path.relpath(file, runtime))
        os.replace(path + ".tmp", path)
    finally:
        shutil.rmtree(made, ignore_errors=True)
    return path


class Healing(E2ETest):
    def setUp(self):
        super().setUp()
        self.archive = derived_archive("runtime-with-cacerts.zip",
                                       add=[("lib/security/cacerts", b"certificates" * 100)])

    def runtime(self, *parts):
        return os.path.join(self.data, "launcher-jre", *parts)

    def log_text(self):
        with open(os.path.join(self.data, "launcher.log"), encoding="utf-8") as f:
            return f.read()

    def test_a_later_run_fetches_again_only_a_runtime_that_lost_what_its_manifest_lists(self):
        server = self.start_standins()
        for name, change, expected, downloads, logged in CASES:
            with self.subTest(name):
                shutil.rmtree(self.data, ignore_errors=True)
                downloaded_before = len(server.requests_for("/launcher-jre.zip"))
                run = self.run_to_end()
                self.assertEqual(run.stdout, FIRST_RUN)
                self.assert_launcher_started_with_own_runtime()
                change(self.runtime())
                before = self.runtime_entries()

                if expected.endswith("Can't run launcher\n"):
                    self.assertEqual(self.run_to_failure_report(), expected)
                else:
                    run = self.run_to_end()
                    self.assertEqual(run.stdout, expected)
                    self.assertEqual(run.exit_code, 0)
                    self.assert_launcher_started_with_own_runtime()
                self.assertEqual(
                    len(server.requests_for("/launcher-jre.zip")) - downloaded_before, downloads)
                if downloads == 2:
                    self.assert_runtime_equals_archive()
                    self.assertIn(logged, self.log_text())
                else:
                    self.assertEqual(self.runtime_entries(), before, "the runtime was changed")

    def test_an_archive_without_java_is_downloaded_once_and_fails_each_run(self):
        self.archive = derived_archive("runtime-without-java.zip", drop=[f"bin/{JAVA_NAME}"])
        server = self.start_standins()
        self.assertEqual(self.run_to_failure_report(),
                         FIRST_RUN + "Can't run launcher\n")
        for _ in range(2):
            self.assertEqual(self.run_to_failure_report(), TODAYS_FAILURE)
        self.assertEqual(len(server.requests_for("/launcher-jre.zip")), 1)

    def downloads(self, server):
        return len(server.requests_for("/launcher-jre.zip"))

    def first_run(self):
        server = self.start_standins()
        self.assertEqual(self.run_to_end().stdout, FIRST_RUN)
        self.assert_launcher_started_with_own_runtime()
        return server

    def run_starts_the_launcher(self, expected):
        run = self.run_to_end()
        self.assertEqual((run.stdout, run.exit_code), (expected, 0))
        self.assert_launcher_started_with_own_runtime()

    def test_a_damaged_runtime_whose_java_starts_starts_the_launcher_while_offline(self):
        server = self.first_run()
        os.remove(self.runtime("lib", "ext", "jfxrt.jar"))
        before = self.runtime_entries()
        server.stop()
        self.run_starts_the_launcher(POSTPONED_RUN)
        self.assertEqual(self.runtime_entries(), before, "the runtime was changed")
        self.assertIn("missing lib/ext/jfxrt.jar", self.log_text())
        self.assertIn("the damaged runtime's java still starts", self.log_text())
        self.assertIn("repair: postponed", self.log_text())

    def test_a_runtime_whose_java_cant_start_is_never_started_and_is_repaired(self):
        """Its java is there, but without the core class library it dies at once: started,
        the player would see nothing. Its repair is as needed as a first run, also when the
        same damage comes back after it."""
        server = self.first_run()
        for round in range(2):
            with self.subTest(round=round):
                os.remove(self.runtime("lib", "rt.jar"))
                server.stop()
                self.assertEqual(self.run_to_failure_report(),
                                 "Download JRE\nCan't download jre\n")
                self.assertFalse(os.path.exists(self.record), "the launcher was started")
                self.assertIn("the damaged runtime's java can't start", self.log_text())
                server = self.start_standins()
                self.run_starts_the_launcher(HEALING_RUN)
                self.assert_runtime_equals_archive()
                self.assertEqual(self.downloads(server), 1)
        self.assertNotIn(CAME_BACK, self.log_text())

    @unittest.skipIf(WINDOWS or not JLINK, "a real runtime needs jlink and the native program")
    def test_a_real_runtime_is_started_only_while_its_java_starts(self):
        """With a real java: without the file of its modules it can't start, and its repair is
        needed; without a legal notice it starts, and its repair waits."""
        self.archive = real_runtime_archive()
        server = self.start_standins()
        self.assertEqual(self.run_to_end().stdout, FIRST_RUN)
        # What the runtime loses, and whether its java still starts without it.
        losses = [(("legal", "java.base", "ADDITIONAL_LICENSE_INFO"), True),
                  (("lib", "modules"), False)]
        for lost, starts in losses:
            with self.subTest(lost="/".join(lost)):
                os.remove(self.runtime(*lost))
                server.stop()
                if starts:
                    run = self.run_to_end()
                    self.assertEqual((run.stdout, run.exit_code), (POSTPONED_RUN, 0))
                else:
                    self.assertEqual(self.run_to_failure_report(),
                                     "Download JRE\nCan't download jre\n")
                self.assertIn("the damaged runtime's java " +
                              ("still starts" if starts else "can't start"), self.log_text())
                server = self.start_standins()
                run = self.run_to_end()
                self.assertEqual((run.stdout, run.exit_code), (HEALING_RUN, 0))
                self.assert_runtime_equals_archive()

    def test_a_whole_runtime_costs_no_probe_of_its_java(self):
        self.first_run()
        self.run_starts_the_launcher(LATER_RUN)
        self.assertNotIn("runtime's java", self.log_text())

    def test_a_runtime_without_its_java_offline_fails_as_a_first_run_would(self):
        server = self.first_run()
        os.remove(self.runtime("bin", JAVA_NAME))
        server.stop()
        self.assertEqual(self.run_to_failure_report(), "Download JRE\nCan't download jre\n")

    def test_settings_resized_by_an_administrator_are_not_fetched_again(self):
        self.archive = derived_archive(
            "runtime-with-java8-settings.zip",
            add=[(name, b"setting=value\n" * 50) for name in JAVA8_SETTINGS])
        server = self.first_run()
        for name in JAVA8_SETTINGS:
            with self.subTest(name):
                resize(3, *name.split("/"))(self.runtime())
                self.run_starts_the_launcher(LATER_RUN)
                self.assertEqual(self.downloads(server), 1)
        # Presence is still judged: one gone is fetched again.
        os.remove(self.runtime("lib", "jvm.cfg"))
        self.run_starts_the_launcher(HEALING_RUN)
        self.assertEqual(self.downloads(server), 2)

    def test_settings_the_player_changed_survive_a_repair_in_either_layout(self):
        edited = b"http.proxyHost=proxy.example\nhttp.proxyPort=3128\n"
        for setting in NET_PROPERTIES:
            with self.subTest(setting):
                shutil.rmtree(self.data, ignore_errors=True)
                self.archive = net_properties_archive(setting)
                server = self.first_run()
                with open(self.runtime(*setting.split("/")), "wb") as f:
                    f.write(edited)
                # A repair for another file.
                os.remove(self.runtime("lib", "ext", "jfxrt.jar"))
                self.run_starts_the_launcher(HEALING_RUN)
                self.assertEqual(self.downloads(server), 2)
                with open(self.runtime(*setting.split("/")), "rb") as f:
                    self.assertEqual(f.read(), edited)
                self.assertTrue(os.path.exists(self.runtime("lib", "ext", "jfxrt.jar")))
                self.assertIn("carried into the repaired runtime: " + setting, self.log_text())
                server.stop()

    def test_damage_that_comes_back_after_each_repair_is_fetched_once_more_at_most(self):
        server = self.first_run()
        for round in range(3):
            with self.subTest(round=round):
                # An antivirus that takes the file whenever it finds it.
                if os.path.exists(self.runtime("lib", "ext", "jfxrt.jar")):
                    os.remove(self.runtime("lib", "ext", "jfxrt.jar"))
                self.run_starts_the_launcher(HEALING_RUN if round == 0 else LATER_RUN)
                self.assertEqual(self.downloads(server), 2)
        self.assertIn(CAME_BACK, self.log_text())
        # Damage of another file is new, and repaired.
        os.remove(self.runtime("lib", "security", "cacerts"))
        self.run_starts_the_launcher(HEALING_RUN)
        self.assertEqual(self.downloads(server), 3)
        self.assert_runtime_equals_archive()

    def test_an_unfinished_extraction_completed_later_is_repaired_like_any_other(self):
        server = self.first_run()
        # A run stopped after the last file, before its manifest, record and the archive's
        # deletion.
        shutil.copy(self.archive, os.path.join(self.data, "launcher-jre.zip"))
        os.remove(self.runtime(RUNTIME_MANIFEST))
        os.remove(self.runtime(RUNTIME_RECORD))
        self.run_starts_the_launcher("Check Extracted JRE\n" + LATER_RUN)
        self.assertTrue(os.path.exists(self.runtime(RUNTIME_MANIFEST)))
        self.assertTrue(os.path.exists(self.runtime(RUNTIME_RECORD)))

        os.remove(self.runtime("bin", JAVA_NAME))
        self.run_starts_the_launcher(HEALING_RUN)
        self.assert_runtime_equals_archive()
        self.assertEqual(self.downloads(server), 2)

    def test_a_complete_runtime_beside_an_absent_runtime_folder_is_put_back_offline(self):
        for beside in ("launcher-jre.old", "launcher-jre.new"):
            with self.subTest(beside):
                shutil.rmtree(self.data, ignore_errors=True)
                server = self.first_run()
                os.rename(self.runtime(), os.path.join(self.data, beside))
                server.stop()
                self.run_starts_the_launcher(LATER_RUN)
                self.assert_runtime_equals_archive()
                self.assertEqual(self.data_entries(), ["Launcher.jar", "launcher-jre"])

    @unittest.skipIf(WINDOWS or not STRACE, "fault injection needs strace and the native program")
    def test_a_swap_whose_new_runtime_refuses_to_move_puts_the_old_one_back_offline(self):
        """A swap stopped between its renames, finished by the next run, whose rename of the
        new runtime is refused (a program holding one of its files)."""
        server = self.first_run()
        new = os.path.join(self.data, "launcher-jre.new")
        shutil.copytree(self.runtime(), new, symlinks=True)
        os.rename(self.runtime(), os.path.join(self.data, "launcher-jre.old"))
        server.stop()
        renames = "rename,renameat,renameat2"
        output, _ = run_under_strace(self, ["-P", new, "-e", f"trace={renames}",
                                            "-e", f"inject={renames}:error=EACCES:when=1"])
        self.assertEqual(output, LATER_RUN)
        self.assert_launcher_started_with_own_runtime()
        self.assert_runtime_equals_archive()
        self.assertIn("the new runtime can't be moved into place; the old one goes back",
                      self.log_text())

    @unittest.skipUnless(WINDOWS, "a running program's files are held on Windows only")
    def test_a_runtime_whose_java_runs_is_never_half_deleted(self):
        self.first_run()
        os.remove(self.runtime("lib", "rt.jar"))
        damaged = self.runtime_entries()
        # A launcher still running from the runtime holds its java.exe as Windows holds a
        # running program: shared for reading only.
        holder = self.hold("launcher-jre/bin/java.exe", 120_000, "read")
        self.run_starts_the_launcher(HEALING_RUN)
        # Windows refuses to move the folder of a running program, so the repair waits beside
        # it; Wine moves it, and the old runtime then waits whole, set aside, for a later run.
        kept = [folder for folder in ("launcher-jre", "launcher-jre.old")
                if self.runtime_entries(folder) == damaged]
        self.assertEqual(len(kept), 1, "files of the running runtime went")
        self.assertIn("in use", self.log_text())
        harness.kill(holder)
        # Let go, what the repair left is finished and removed; the repair held, and is
        # forgotten.
        self.run_starts_the_launcher(LATER_RUN)
        self.assert_runtime_equals_archive()
        self.assertEqual(self.data_entries(), ["Launcher.jar", "launcher-jre"])

    def runtime_entries(self, name="launcher-jre"):
        """Each file of the runtime folder (or another of the data directory) with its size."""
        top = os.path.join(self.data, name)
        found = {}
        for folder, _, files in os.walk(top):
            for file in files:
                path = os.path.join(folder, file)
                found[os.path.relpath(path, top)] = os.path.getsize(path)
        return found


if __name__ == "__main__":
    harness.main()
