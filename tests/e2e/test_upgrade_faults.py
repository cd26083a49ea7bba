"""Each file call of an upgrade (its download, extraction, record and swap) fails once in turn
(strace's fault injection): the run that meets the fault still starts the launcher with a
complete runtime, old or new, and the next clean run ends the upgrade with nothing left over."""
import os
import shutil
import unittest
import zipfile

import harness
from harness import E2ETest, NEXT_PROGRAM, RUNTIME_RECORD, WINDOWS
from test_resume_faults import STRACE, calls_seen, run_under_strace, spread
from test_upgrade import (NEW_VERSION, UPGRADE_RUN, make_new_runtime_archive,
                          serve_both_versions)

# The errors each call fails with: what a full disk or a broken one gives.
FILE_ERRORS = {"write": "ENOSPC"}
# Occurrences tried of each call: its first and last, and a spread between, which keeps the
# sweep to a minute or two.
POINTS = 6
# Starting the launcher is no call of the upgrade: its failure is the run's failure line.
NOT_SWEPT = {"execve"}
RUNTIME_FOLDERS = ("launcher-jre", "launcher-jre.new", "launcher-jre.old")


@unittest.skipIf(WINDOWS or not STRACE, "fault injection needs strace and the native program")
class UpgradeFaultSweep(E2ETest):
    def setUp(self):
        super().setUp()
        self.new_archive = make_new_runtime_archive()
        serve_both_versions(self.start_standins(), self.new_archive)
        self.assertEqual(self.run_to_end().stdout, harness.FIRST_RUN)
        self.launcher_record()
        self.installed = os.path.join(self.scratch, "installed")
        shutil.copytree(self.data, self.installed, symlinks=True)

    def upgrade_paths(self):
        """Every name the upgrade reads, writes, renames or deletes, as strace's -P options: the
        runtime folders and what the archive puts into them, their records, the new archive
        and its staging files, and the data directory whose entries the swap flushes."""
        with zipfile.ZipFile(self.new_archive) as archive:
            inside = {info.filename.split("/", 1)[1].rstrip("/") for info in archive.infolist()}
        # The folders that hold them, which the archive names only by their files.
        inside |= {os.path.dirname(name) for name in inside}
        inside |= {RUNTIME_RECORD, RUNTIME_RECORD + ".tmp"}
        paths = [self.data]
        for folder in RUNTIME_FOLDERS:
            root = os.path.join(self.data, folder)
            paths += [os.path.join(root, name) if name else root for name in sorted(inside)]
        archive = os.path.join(self.data, "launcher-jre.new.zip")
        paths += [archive, archive + ".part", archive + ".part.resume",
                  archive + ".part.resume.tmp"]
        return [option for path in paths for option in ("-P", path)]

    def lay_out_installed(self):
        shutil.rmtree(self.data, ignore_errors=True)
        shutil.copytree(self.installed, self.data, symlinks=True)
        if os.path.exists(self.record):
            os.remove(self.record)

    def assert_complete_runtime(self, archives, after):
        """The runtime folder equals one of the archives and holds no temporary."""
        failures = []
        for archive in archives:
            try:
                self.assert_runtime_equals_archive(archive)
                return
            except AssertionError as failure:
                failures.append(str(failure))
        self.fail(f"after {after} the runtime is neither old nor new: {failures}")

    def test_each_file_call_of_an_upgrade_fails_once(self):
        filters = self.upgrade_paths()
        self.lay_out_installed()
        output, trace = run_under_strace(self, filters, program=NEXT_PROGRAM)
        self.assertEqual(output, UPGRADE_RUN)
        counts = calls_seen(trace)
        self.assertIn("rename", counts, "no swap was traced")
        for call, count in sorted(counts.items()):
            if call in NOT_SWEPT:
                continue
            error = FILE_ERRORS.get(call, "EIO")
            for when in spread(count, POINTS):
                fault = f"{call} #{when} failing with {error}"
                with self.subTest(fault=fault):
                    self.lay_out_installed()
                    output, _ = run_under_strace(
                        self, [*filters, "-e", f"trace={call}",
                               "-e", f"inject={call}:error={error}:when={when}"],
                        program=NEXT_PROGRAM)
                    last = output.splitlines()[-1] if output else ""
                    # A failed upgrade step is put off, never the launcher's start.
                    self.assertEqual(last, "Run Launcher", output)
                    self.assert_launcher_started_with_own_runtime()
                    self.assert_complete_runtime([self.archive, self.new_archive], fault)

                    run = self.run_to_end(program=NEXT_PROGRAM)
                    self.assertEqual(run.exit_code, 0, f"after {fault}: {run.stdout!r}")
                    self.assert_launcher_started_with_own_runtime()
                    self.assert_runtime_equals_archive(self.new_archive)
                    with open(os.path.join(self.data, "launcher-jre", RUNTIME_RECORD)) as f:
                        self.assertEqual(f.read(), f"jre_version: {NEW_VERSION}\n")
                    self.assertEqual(self.data_entries(), ["Launcher.jar", "launcher-jre"])


if __name__ == "__main__":
    harness.main()
