"""What vouches for finished work comes only once that work is on disk.

The native program runs under strace; the trace of its file calls must show each download
flushed before its rename puts it into place and the folder flushed after it, and every file
and folder of the runtime flushed before the archive's deletion marks the runtime complete.
A flush is what puts data on disk: fsync or fdatasync of the file itself, or syncfs (or sync)
of its file system. Starting write-back (sync_file_range) alone is not one: it neither waits
for the file's metadata nor empties the disk's cache.
"""
import os
import re
import shutil
import subprocess
import zipfile

import harness
from harness import E2ETest, FIRST_RUN, NEXT_PROGRAM, RUNTIME_RECORD, WINDOWS
from nginx_files import start_nginx
from test_resume import Relay
from test_upgrade import UPGRADE_RUN, make_new_runtime_archive, serve_both_versions

TRACED = ("openat,write,pwrite64,writev,fsync,fdatasync,syncfs,sync,sync_file_range,"
          "rename,renameat,renameat2,unlink,unlinkat,rmdir,mkdir,mkdirat")
CALL = re.compile(r"^(\d+) +(\w+)\((.*)\) += (-?\d+)")
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')
DECORATED_FD = re.compile(r"^(?:-?\d+|AT_FDCWD)<(.*?)>")
FILE_FLUSHES = {"fsync", "fdatasync"}
SYSTEM_FLUSHES = {"syncfs", "sync"}
PATH_CALLS = {"openat", "rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir", "mkdir",
              "mkdirat"}


class Event:
    def __init__(self, call, fd_path, paths, arguments):
        self.call, self.fd_path, self.paths, self.arguments = call, fd_path, paths, arguments


def parse_trace(text):
    """The successful calls of a trace written with -f -y, in order; a call that one thread
    left unfinished while another ran is joined with its resumption."""
    unfinished, events = {}, []
    for line in text.splitlines():
        pid = line.split(" ", 1)[0]
        if line.endswith("<unfinished ...>"):
            unfinished[pid] = line[: -len("<unfinished ...>")].rstrip()
            continue
        resumed = re.match(r"^(\d+) +<\.\.\. \w+ resumed>(.*)$", line)
        if resumed:
            line = unfinished.pop(pid) + resumed.group(2)
        match = CALL.match(line)
        if not match or int(match.group(4)) < 0:
            continue
        _, call, arguments, _ = match.groups()
        fd = DECORATED_FD.match(arguments)
        paths = []
        if call in PATH_CALLS:
            paths = [absolute(bytes(p, "utf-8").decode("unicode_escape"), fd and fd.group(1))
                     for p in QUOTED.findall(arguments)]
        events.append(Event(call, fd and fd.group(1), paths, arguments))
    return events


def absolute(path, folder):
    return os.path.realpath(os.path.join(folder or "/", path))


class Trace:
    def __init__(self, events):
        self.events = events

    def indices(self, test):
        return [i for i, event in enumerate(self.events) if test(event)]

    def last_write(self, path, before):
        writes = self.indices(lambda e: e.call in ("write", "pwrite64", "writev")
                              and e.fd_path == path)
        return max((i for i in writes if i < before), default=-1)

    def last_entry_change(self, folder, before):
        """The last call before `before` that created, renamed or deleted a name in the folder."""
        def changes(event):
            if event.call in ("mkdir", "mkdirat", "rename", "renameat", "renameat2", "unlink",
                              "unlinkat"):
                return any(os.path.dirname(p) == folder for p in event.paths)
            return event.call == "openat" and "O_CREAT" in event.arguments and \
                any(os.path.dirname(p) == folder for p in event.paths)
        return max((i for i in self.indices(changes) if i < before), default=-1)

    def flushed_between(self, path, after, before):
        """Whether a flush that covers the path ran after one event and before another."""
        return any(after < i < before for i in self.indices(
            lambda e: e.call in SYSTEM_FLUSHES or (e.call in FILE_FLUSHES and e.fd_path == path)))

    def renames(self):
        return [(i, e.paths[0], e.paths[-1]) for i, e in enumerate(self.events)
                if e.call.startswith("rename")]

    def deletion_of(self, path):
        found = self.indices(lambda e: e.call in ("unlink", "unlinkat") and e.paths == [path])
        return found[0] if found else None

    def creation_of(self, path):
        found = self.indices(lambda e: e.call == "openat" and "O_CREAT" in e.arguments
                             and e.paths == [path])
        return found[0] if found else None

    def first_deletion_below(self, folder):
        found = self.indices(lambda e: e.call in ("unlink", "unlinkat", "rmdir") and any(
            p.startswith(folder + os.sep) or p == folder for p in e.paths))
        return found[0] if found else None


class Durability(E2ETest):
    def setUp(self):
        if WINDOWS:
            self.skipTest("the trace of file calls is read natively")
        super().setUp()
        self.assertIsNotNone(shutil.which("strace"), "strace is missing; scripts/setup installs it")

    def traced_run(self, program=None):
        """Runs to the started launcher under strace and gives the trace; strace lets go of
        the launcher when it becomes java."""
        log = os.path.join(self.scratch, "trace")
        strace = ["strace", "-f", "-qq", "-y", "-s", "512", "-b", "execve", "-o", log,
                  "-e", "trace=" + TRACED, "-e", "signal=none"]
        # LeakSanitizer can't work under ptrace: in the sanitizer build it would fail the run.
        env = self.environment({"ASAN_OPTIONS": "detect_leaks=0"})
        process = subprocess.run(strace + self.command(program), stdout=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL, env=env,
                                 cwd=self.scratch, timeout=300)
        self.assertEqual(process.returncode, 0, process.stdout)
        self.assert_launcher_started_with_own_runtime()
        with open(log, encoding="utf-8", errors="replace") as f:
            return process.stdout.decode(), Trace(parse_trace(f.read()))

    def data_path(self, *parts):
        return os.path.realpath(os.path.join(self.data, *parts))

    def assert_files_flushed_before_their_rename(self, trace, expected_targets, renames=None):
        """Downloads (staged as .part) and records (written as .tmp or .new) are renamed into
        place only once their bytes are on disk."""
        end = len(trace.events)
        targets = []
        for at, staging, target in trace.renames() if renames is None else renames:
            targets.append(os.path.basename(target))
            self.assertIn(staging, [target + suffix for suffix in (".part", ".tmp", ".new")])
            self.assertTrue(trace.flushed_between(staging, trace.last_write(staging, at), at),
                            f"{staging} was not flushed after its last write and before its rename")
            self.assertTrue(trace.flushed_between(os.path.dirname(target), at, end),
                            f"the folder of {target} was not flushed after the rename")
        self.assertEqual(targets, expected_targets)

    def assert_record_counts_only_flushed_bytes(self, trace, staging):
        """Each resume record put into place vouches only for bytes of the staging file that
        a flush has put on disk before it."""
        record = staging + ".resume"
        renames = [at for at, _, target in trace.renames() if target == record]
        self.assertGreater(len(renames), 2, "the record was not updated as the download went")
        for at in renames:
            last = trace.last_write(staging, at)
            if last >= 0:
                self.assertTrue(trace.flushed_between(staging, last, at),
                                f"the record counted bytes of {staging} before their flush")
        return len(renames)

    def assert_tree_flushed_before(self, trace, before, what, traced_as=None, leaving=()):
        """Every file and folder of the runtime folder, named `traced_as` while the trace was
        taken (but for the names in `leaving`), is on disk before the event at `before`."""
        runtime = self.data_path("launcher-jre")
        checked = 0
        for folder, _, files in os.walk(runtime):
            for path in [folder] + [os.path.join(folder, name) for name in files
                                    if name not in leaving]:
                traced = os.path.normpath(os.path.join(traced_as or runtime,
                                                       os.path.relpath(path, runtime)))
                last = trace.last_entry_change(traced, before) if path == folder else \
                    trace.last_write(traced, before)
                self.assertTrue(trace.flushed_between(traced, last, before),
                                f"{traced} was not on disk before {what}")
                checked += 1
        self.assertGreater(checked, 5)

    def assert_runtime_flushed_before_the_archive_is_deleted(self, trace):
        deleted = trace.deletion_of(self.data_path("launcher-jre.zip"))
        self.assertIsNotNone(deleted, "the archive was never deleted")
        self.assert_tree_flushed_before(trace, deleted, "the archive's deletion")
        # The runtime folder's own name in the data directory is vouched for too.
        self.assertTrue(trace.flushed_between(self.data_path(),
                                              trace.last_entry_change(self.data_path(), deleted),
                                              deleted))

    def test_a_first_run_flushes_what_it_vouches_for(self):
        self.start_standins()
        os.makedirs(self.data)
        stdout, trace = self.traced_run()
        self.assertEqual(stdout, FIRST_RUN)
        self.assert_runtime_equals_archive()
        self.assert_files_flushed_before_their_rename(
            trace, ["launcher-jre.zip", "quorl-runtime-manifest", "quorl-runtime-version",
                    "Launcher.jar"])
        self.assert_runtime_flushed_before_the_archive_is_deleted(trace)

    def test_a_resumed_download_counts_and_records_only_what_is_on_disk(self):
        # Large enough for counts every 8 MiB; served by nginx (a strong ETag) behind a relay
        # that cuts it half-way, so that the record is written, counted and resumed from.
        self.archive = harness.make_runtime_archive(filler_bytes=20_000_000)
        nginx_port, _ = start_nginx(self, {"launcher-jre.zip": self.archive})
        relay = Relay(self, nginx_port, "--cut-after", os.path.getsize(self.archive) // 2)
        server = self.start_standins()
        server.download_url = f"https://localhost:{relay.port}/launcher-jre.zip"
        os.makedirs(self.data)
        stdout, trace = self.traced_run()
        self.assertEqual(stdout, FIRST_RUN)
        self.assert_runtime_equals_archive()
        record_updates = self.assert_record_counts_only_flushed_bytes(
            trace, self.data_path("launcher-jre.zip.part"))
        self.assert_files_flushed_before_their_rename(
            trace, ["launcher-jre.zip.part.resume"] * record_updates +
            ["launcher-jre.zip", "quorl-runtime-manifest", "quorl-runtime-version",
             "Launcher.jar"])

    def test_a_runtime_left_whole_by_another_run_is_flushed_before_the_archive_goes(self):
        """A killed run may have left its files in the system's cache only."""
        self.start_standins()
        runtime = os.path.join(self.data, "launcher-jre")
        with zipfile.ZipFile(self.archive) as archive:
            for info in archive.infolist():
                rest = info.filename.split("/", 1)[1]
                target = os.path.join(runtime, rest)
                if info.is_dir():
                    os.makedirs(target, exist_ok=True)
                    continue
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    f.write(archive.read(info))
                os.chmod(target, info.external_attr >> 16 or 0o644)
        shutil.copyfile(self.archive, os.path.join(self.data, "launcher-jre.zip"))
        stdout, trace = self.traced_run()
        self.assertEqual(stdout, "Check Extracted JRE\nDownload Launcher\nRun Launcher\n")
        # The check completes the extraction with the records its end writes.
        self.assert_files_flushed_before_their_rename(
            trace, ["quorl-runtime-manifest", "quorl-runtime-version", "Launcher.jar"])
        self.assert_runtime_flushed_before_the_archive_is_deleted(trace)

    def test_an_upgrade_records_its_runtime_last_and_flushes_between_the_swaps_renames(self):
        """The new runtime's record, which alone makes it complete, is begun only once its files
        are on disk; each of the swap's renames is on disk before the next, so that a power
        cut can't keep the second and lose the first (no runtime at all), and the old runtime
        goes only once the new one is in its place on disk."""
        new_archive = make_new_runtime_archive()
        serve_both_versions(self.start_standins(), new_archive)
        self.assertEqual(self.run_to_end().stdout, FIRST_RUN)
        self.launcher_record()
        stdout, trace = self.traced_run(NEXT_PROGRAM)
        self.assertEqual(stdout, UPGRADE_RUN)
        self.assert_runtime_equals_archive(new_archive)

        runtime, new, old, removed = (self.data_path(name) for name in
                                      ("launcher-jre", "launcher-jre.new", "launcher-jre.old",
                                       "launcher-jre.removed"))
        swap = [r for r in trace.renames() if r[1] in (runtime, new)]
        self.assertEqual([(source, target) for _, source, target in swap],
                         [(runtime, old), (new, runtime)])
        set_aside = [r for r in trace.renames() if r[1] == old]
        self.assertEqual([(source, target) for _, source, target in set_aside],
                         [(old, os.path.join(removed, "1"))])
        self.assert_files_flushed_before_their_rename(
            trace, ["launcher-jre.new.zip", "quorl-runtime-manifest", RUNTIME_RECORD],
            [r for r in trace.renames() if r not in swap + set_aside])

        record_begun = trace.creation_of(os.path.join(new, RUNTIME_RECORD + ".tmp"))
        self.assertIsNotNone(record_begun, "the new runtime's record was never written")
        self.assert_tree_flushed_before(trace, record_begun, "its record was begun",
                                        traced_as=new, leaving=(RUNTIME_RECORD,))

        (first, _, _), (second, _, _) = swap
        self.assertTrue(trace.flushed_between(self.data_path(), first, second),
                        "the data directory was not flushed between the swap's renames")
        # The old runtime goes whole, set aside, and is deleted only once that is on disk.
        old_set_aside = set_aside[0][0]
        self.assertTrue(trace.flushed_between(self.data_path(), second, old_set_aside),
                        "the old runtime went before the new one's rename was on disk")
        old_removed = trace.first_deletion_below(os.path.join(removed, "1"))
        self.assertIsNotNone(old_removed, "the old runtime was never removed")
        self.assertTrue(trace.flushed_between(self.data_path(), old_set_aside, old_removed),
                        "the old runtime was deleted before its move aside was on disk")


if __name__ == "__main__":
    harness.main()
