"""A build with a newer runtime version brings it to a player who has the old one."""
import os
import shutil
import unittest
import zipfile

import harness
from harness import E2ETest, FIRST_RUN, LATER_RUN, NEXT_PROGRAM, RUNTIME_RECORD, WINDOWS
from test_healing import net_properties_archive

OLD_VERSION = "8u232+10"
NEW_VERSION = "8u242+7"
NEW_ARCHIVE_PATH = "/launcher-jre-8u242.zip"
UPGRADE_RUN = "Download JRE\nCheck Download Archive\nExtract JRE\n" + LATER_RUN
POSTPONED_RUN = "Download JRE\n" + LATER_RUN


def make_new_runtime_archive(**kwargs):
    return harness.make_runtime_archive(java_version="1.8.0_242", **kwargs)


def serve_both_versions(server, new_archive):
    """Each version's release answers name its own archive."""
    server.serve_file(NEW_ARCHIVE_PATH, new_archive)
    server.releases = {OLD_VERSION: "/launcher-jre.zip", NEW_VERSION: NEW_ARCHIVE_PATH}


class Upgrade(E2ETest):
    def setUp(self):
        super().setUp()
        self.new_archive = make_new_runtime_archive()

    def start_standins(self, **kwargs):
        server = super().start_standins(**kwargs)
        serve_both_versions(server, self.new_archive)
        return server

    def runtime(self, *parts):
        return os.path.join(self.data, "launcher-jre", *parts)

    def first_run_of_the_old_build(self):
        server = self.start_standins()
        run = self.run_to_end()
        self.assertEqual(run.stdout, FIRST_RUN)
        self.assert_launcher_started_with_own_runtime()
        return server

    def run_next_build(self, expected_stdout, archive):
        """A run of the newer build that starts the launcher, exit code 0, with a
        runtime folder that is whole: `archive`'s files, nothing missing."""
        run = self.run_to_end(program=NEXT_PROGRAM)
        self.assertEqual(run.stdout, expected_stdout)
        self.assertEqual(run.exit_code, 0)
        self.assert_launcher_started_with_own_runtime()
        self.assert_runtime_equals_archive(archive)
        return run

    def assert_upgraded(self):
        """The new runtime in place, recorded, and nothing of the upgrade left."""
        self.assert_runtime_equals_archive(self.new_archive)
        with open(self.runtime(RUNTIME_RECORD)) as f:
            self.assertEqual(f.read(), f"jre_version: {NEW_VERSION}\n")
        self.assertEqual(self.data_entries(), ["Launcher.jar", "launcher-jre"])

    def test_the_next_build_upgrades_and_the_run_after_only_starts(self):
        server = self.first_run_of_the_old_build()
        self.run_next_build(UPGRADE_RUN, self.new_archive)
        self.assert_upgraded()
        self.assertEqual(len(server.requests_for(NEW_ARCHIVE_PATH)), 1)

        before = len(server.requests)
        self.run_next_build(LATER_RUN, self.new_archive)
        self.assertEqual(len(server.requests), before, "a later run made a request")

    def test_a_cut_download_starts_the_old_runtime_and_the_next_run_goes_on(self):
        server = self.first_run_of_the_old_build()
        server.cuts[NEW_ARCHIVE_PATH] = os.path.getsize(self.new_archive) // 2
        self.run_next_build(POSTPONED_RUN, self.archive)
        server.cuts.clear()
        self.run_next_build(UPGRADE_RUN, self.new_archive)
        self.assert_upgraded()

    def test_a_refused_release_starts_the_old_runtime(self):
        server = self.first_run_of_the_old_build()
        del server.releases[NEW_VERSION]
        self.run_next_build(POSTPONED_RUN, self.archive)
        self.assertEqual(server.requests_for(NEW_ARCHIVE_PATH), [])

    def test_a_release_api_that_never_answers_holds_the_game_back_seconds_only(self):
        server = self.first_run_of_the_old_build()
        server.unanswered.add(NEW_VERSION)
        # A first run would wait two minutes for a byte; an upgrade gives up after fifteen
        # seconds, which the run's time-out leaves room for, Wine's start included.
        run = self.run_to_end(program=NEXT_PROGRAM, timeout=20 + (10 if WINDOWS else 0))
        self.assertEqual(run.stdout, POSTPONED_RUN)
        self.assert_launcher_started_with_own_runtime()
        self.assert_runtime_equals_archive(self.archive)
        with open(os.path.join(self.data, "launcher.log"), encoding="utf-8") as log:
            self.assertRegex(log.read(), r"upgrade: step failed: Can't download jre: .*"
                                         r"Connection timed out\n")
        server.unanswered.clear()
        self.run_next_build(UPGRADE_RUN, self.new_archive)
        self.assert_upgraded()

    def test_an_upgrade_behind_a_trickle_holds_the_game_a_minute_at_most_and_goes_on_next_run(
            self):
        self.new_archive = make_new_runtime_archive(filler_bytes=12_000_000)
        server = self.first_run_of_the_old_build()
        server.etags[NEW_ARCHIVE_PATH] = '"new-archive"'
        # 64 KiB every half second: 128 KiB/s, which brings about 7.5 MiB in a minute.
        server.pauses[NEW_ARCHIVE_PATH] = 0.5
        # The run's time-out leaves room for the minute's budget and Wine's start.
        run = self.run_to_end(program=NEXT_PROGRAM, timeout=60 + 30)
        self.assertEqual(run.stdout, POSTPONED_RUN)
        self.assert_launcher_started_with_own_runtime()
        self.assert_runtime_equals_archive(self.archive)
        staging = os.path.join(self.data, "launcher-jre.new.zip.part")
        with open(staging + ".resume") as f:
            record = dict(line.split(": ", 1) for line in f.read().splitlines())
        kept, size = int(record["on-disk"]), os.path.getsize(self.new_archive)
        self.assertEqual(int(record["length"]), size)
        self.assertTrue(0 < kept < size, kept)
        self.assertIn(f"jre: upgrade to {NEW_VERSION}: {kept >> 20} of {size >> 20} MiB, "
                      "continues next run\n", self.log_text())

        server.pauses.clear()
        before = len(server.requests_for(NEW_ARCHIVE_PATH))
        self.run_next_build(UPGRADE_RUN, self.new_archive)
        self.assert_upgraded()
        later = server.requests_for(NEW_ARCHIVE_PATH)[before:]
        self.assertEqual(len(later), 1)
        self.assertIn(f"\r\nRange: bytes={kept}-\r\n".encode(), later[0][1])

    @unittest.skipIf(WINDOWS, "a pseudo terminal is no Windows console")
    def test_a_postponed_upgrade_says_so_on_a_terminal_only(self):
        server = self.first_run_of_the_old_build()
        del server.releases[NEW_VERSION]
        stdout, terminal = self.run_with_terminal(stdout_on_terminal=False,
                                                  program=NEXT_PROGRAM)
        self.assertEqual(stdout, POSTPONED_RUN)
        self.assertIn("\rJava update postponed (Can't download jre); starting with the "
                      "installed one\r", terminal)
        self.assert_launcher_started_with_own_runtime()

    def test_a_digest_that_cant_be_had_postpones_the_upgrade_and_keeps_its_archive(self):
        server = self.first_run_of_the_old_build()
        server.statuses["sha1"] = [503]
        self.run_next_build("Download JRE\nCheck Download Archive\n" + LATER_RUN, self.archive)
        self.assertEqual(self.data_entries(),
                         ["Launcher.jar", "launcher-jre", "launcher-jre.new.zip"])
        self.assertRegex(self.log_text(), r"upgrade: step failed: Can't download jre: "
                                          r".*status 503")
        self.run_next_build("Check Download Archive\nExtract JRE\n" + LATER_RUN,
                            self.new_archive)
        self.assert_upgraded()
        self.assertEqual(server.sent[NEW_ARCHIVE_PATH], os.path.getsize(self.new_archive),
                         "the new archive was sent more than once")

    def test_an_archive_that_never_matches_leaves_the_old_runtime_in_use(self):
        server = self.first_run_of_the_old_build()
        server.sha1_answer = "0" * 40
        self.run_next_build("Download JRE\nCheck Download Archive\n" * 2 + LATER_RUN,
                            self.archive)
        self.assertEqual(self.data_entries(), ["Launcher.jar", "launcher-jre"])

    def test_killed_while_extracting_the_new_runtime(self):
        self.new_archive = make_new_runtime_archive(filler_bytes=200_000_000)
        self.first_run_of_the_old_build()
        self.kill_while_extracting(
            self.start(program=NEXT_PROGRAM),
            os.path.join(self.data, "launcher-jre.new", "lib", "filler.bin"))
        self.assertTrue(os.path.exists(os.path.join(self.data, "launcher-jre.new.zip")))
        self.assert_runtime_equals_archive(self.archive)

        self.run_next_build("Check Extracted JRE\nCheck Download Archive\nExtract JRE\n" +
                            LATER_RUN, self.new_archive)
        self.assert_upgraded()

    def half_made_new_runtime(self, target):
        """What an upgrade's extraction stopped early leaves: little more than the `release`
        file, which comes early in the archive."""
        with zipfile.ZipFile(self.new_archive) as archive:
            os.makedirs(os.path.join(target, "bin"))
            with open(os.path.join(target, "release"), "wb") as f:
                f.write(archive.read("jre-e2e/release"))

    def test_a_half_made_new_runtime_whose_archive_went_is_fetched_again(self):
        """A cleaner deleted the archive of a stopped extraction: the old runtime serves on,
        and the upgrade is made again from the start."""
        server = self.first_run_of_the_old_build()
        self.half_made_new_runtime(os.path.join(self.data, "launcher-jre.new"))
        del server.releases[NEW_VERSION]
        self.run_next_build(POSTPONED_RUN, self.archive)
        self.assertEqual(self.data_entries(), ["Launcher.jar", "launcher-jre"])

        server.releases[NEW_VERSION] = NEW_ARCHIVE_PATH
        self.run_next_build(UPGRADE_RUN, self.new_archive)
        self.assert_upgraded()

    def test_a_run_stopped_around_the_swap_is_finished_by_the_next(self):
        """The states a kill at each step of an upgrade leaves (download, extraction, record,
        before, between and after the swap's renames, the old runtime's removal), made on disk
        from the two runtimes of real runs: the next run starts the launcher with a complete
        runtime and ends with the new one in place."""
        self.first_run_of_the_old_build()
        old = os.path.join(self.scratch, "old-runtime")
        shutil.copytree(self.runtime(), old, symlinks=True)
        self.run_next_build(UPGRADE_RUN, self.new_archive)
        new = os.path.join(self.scratch, "new-runtime")
        shutil.copytree(self.runtime(), new, symlinks=True)
        with open(self.new_archive, "rb") as f:
            new_archive_bytes = f.read()

        def unfinished_new(target):
            shutil.copytree(new, target, symlinks=True)
            os.remove(os.path.join(target, "lib", "rt.jar"))
            shutil.copy(self.new_archive, target + ".zip")

        def new_without_record(target, archive=True, temporary=b""):
            """Every file extracted and on disk; the run stopped before its record was in
            place, perhaps inside the record's write (its temporary begun)."""
            shutil.copytree(new, target, symlinks=True)
            os.remove(os.path.join(target, RUNTIME_RECORD))
            if temporary:
                with open(os.path.join(target, RUNTIME_RECORD + ".tmp"), "wb") as f:
                    f.write(temporary)
            if archive:
                shutil.copy(self.new_archive, target + ".zip")

        def new_with_its_archive(target):
            shutil.copytree(new, target, symlinks=True)
            shutil.copy(self.new_archive, target + ".zip")

        def half_downloaded(target):
            with open(target + ".zip.part", "wb") as f:
                f.write(new_archive_bytes[: len(new_archive_bytes) // 2])

        def old_half_removed(target):
            shutil.copytree(old, target, symlinks=True)
            shutil.rmtree(os.path.join(target, "lib"))

        extracted_again = "Check Extracted JRE\nCheck Download Archive\nExtract JRE\n" + LATER_RUN
        states = {
            "during the download": (
                {"launcher-jre": old, "launcher-jre.new": half_downloaded}, UPGRADE_RUN),
            "during the extraction": (
                {"launcher-jre": old, "launcher-jre.new": unfinished_new}, extracted_again),
            "during the extraction, its archive deleted since": (
                {"launcher-jre": old, "launcher-jre.new": self.half_made_new_runtime},
                UPGRADE_RUN),
            "before the record": (
                {"launcher-jre": old, "launcher-jre.new": new_without_record}, extracted_again),
            "inside the record's write": (
                {"launcher-jre": old,
                 "launcher-jre.new": lambda t: new_without_record(t, temporary=b"jre_ver")},
                extracted_again),
            "before the record, its archive deleted since": (
                {"launcher-jre": old,
                 "launcher-jre.new": lambda t: new_without_record(t, archive=False)},
                UPGRADE_RUN),
            "before the archive's deletion": (
                {"launcher-jre": old, "launcher-jre.new": new_with_its_archive},
                "Check Extracted JRE\n" + LATER_RUN),
            "before the first rename": ({"launcher-jre": old, "launcher-jre.new": new},
                                        LATER_RUN),
            "between the renames": ({"launcher-jre.old": old, "launcher-jre.new": new},
                                    LATER_RUN),
            "after the renames": ({"launcher-jre": new, "launcher-jre.old": old}, LATER_RUN),
            "during the old runtime's removal": (
                {"launcher-jre": new, "launcher-jre.old": old_half_removed}, LATER_RUN),
            "old aside, new unfinished": (
                {"launcher-jre.old": old, "launcher-jre.new": unfinished_new}, extracted_again),
            "old aside, new half made and its archive deleted since": (
                {"launcher-jre.old": old, "launcher-jre.new": self.half_made_new_runtime},
                UPGRADE_RUN),
        }
        for name, (folders, stdout) in states.items():
            with self.subTest(state=name):
                for entry in self.data_entries():
                    if entry.startswith("launcher-jre"):
                        path = os.path.join(self.data, entry)
                        if os.path.isdir(path):
                            shutil.rmtree(path)
                        else:
                            os.remove(path)
                for folder, source in folders.items():
                    target = os.path.join(self.data, folder)
                    if callable(source):
                        source(target)
                    else:
                        shutil.copytree(source, target, symlinks=True)
                self.run_next_build(stdout, self.new_archive)
                self.assert_upgraded()

    def test_an_upgrade_starts_from_its_own_settings_and_names_those_left_behind(self):
        self.archive = net_properties_archive("lib/net.properties")
        self.first_run_of_the_old_build()
        with open(self.runtime("lib", "net.properties"), "ab") as f:
            f.write(b"http.proxyPort=3128\n")
        self.run_next_build(UPGRADE_RUN, self.new_archive)
        self.assert_upgraded()
        with open(os.path.join(self.data, "launcher.log"), encoding="utf-8") as log:
            self.assertIn(f"settings changed from the archive's and not carried into version "
                          f"{NEW_VERSION}: lib/net.properties", log.read())

    def test_a_runtime_without_a_record_is_judged_by_its_release_file(self):
        server = self.first_run_of_the_old_build()
        # As an earlier build of the program left it.
        os.remove(self.runtime(RUNTIME_RECORD))
        before = len(server.requests)
        run = self.run_to_end()
        self.assertEqual(run.stdout, LATER_RUN)
        self.assert_launcher_started_with_own_runtime()
        self.assertEqual(len(server.requests), before, "the same update was fetched again")

        self.run_next_build(UPGRADE_RUN, self.new_archive)
        self.assert_upgraded()


if __name__ == "__main__":
    harness.main()
