"""What a player relies on, checked from outside after every run: the output, the exit
status, the data folder, the servers' byte counts and the started java. `Expectations`
carries across a history's runs what earlier runs and the plan promise about later ones."""
import os
import zipfile

import harness
from harness import JAR_SIZE, RUNTIME_MANIFEST, RUNTIME_RECORD

import plan as P
from world import configured_archive, native, on_disk

KNOWN = {"Launcher.jar", "launcher-jre", "launcher-jre.zip", "launcher-jre.new",
         "launcher-jre.new.zip", "launcher-jre.old", "launcher-jre.repaired",
         "launcher-jre.removed", "launcher.lock", "launcher.log", "launcher.log.1"}
DOWNLOADS = {"Launcher.jar", "launcher-jre.zip", "launcher-jre.new.zip"}
KNOWN |= {name + ".part" for name in DOWNLOADS} | {name + ".part.resume" for name in DOWNLOADS}
KNOWN |= {name + ".tmp" for name in set(KNOWN)}
# What a whole run may leave: the rest is temporary.
LASTING = {"Launcher.jar", "launcher-jre", "launcher-jre.repaired", "launcher.lock",
           "launcher.log", "launcher.log.1"}
RUNTIME_TEMPORARIES = {RUNTIME_RECORD + ".tmp", RUNTIME_MANIFEST + ".tmp"}
BYTES_SLACK = 64 * 1024  # per interruption: what was in flight when a connection ended
BUFFERED = 8 << 20  # what loopback's socket buffers may hold that a killed program never read
FRUITLESS_TRIES = 5  # a download's tries in a row that bring nothing, the last a plain request


class Expectations:
    def __init__(self, history, files):
        self.history = history
        self.files = files
        self.sizes = {path: os.path.getsize(name) for path, name in files.items()}
        self.core_sizes = _core_sizes(files[P.ARCHIVE])
        self.startable = False      # the own runtime started the launcher, whole
        self.settings = None        # (runtime version, its settings file's bytes) once edited
        self.unusable = {}          # path -> times the plan made its kept bytes unusable
        self.slack = {}             # path -> bytes of slack for interruptions

    def before_run(self, index, applied, data):
        """Takes in what was done to the data folder before run `index`, and its plan."""
        run = self.history.runs[index]
        archive = configured_archive(self.history, index)
        for event in applied:
            if event[0] in ("remove", "truncate", "drop-manifest-and-java"):
                self.startable = False
                self._add(self.unusable, archive, 1)
            if event[0] == "edit-settings":
                with open(os.path.join(data, "launcher-jre", P.SETTINGS_FILE), "rb") as f:
                    self.settings = (_runtime_version(data), f.read())
        for fault in run.server:
            if fault[0] == "wrong-sha1":
                # Each pair of the run's six attempts may fetch the archive, and lose it again.
                self._add(self.unusable, archive, 3)
            if fault[0] in ("ignore-ranges", "wrong-range"):
                self._add(self.unusable, fault[1], 1)
            if fault[0] == "status" and fault[1] in self.sizes and \
                    len(fault[2]) % FRUITLESS_TRIES == FRUITLESS_TRIES - 1:
                # The last of a busy server's tries asks for the whole file, to tell it from one
                # that refuses ranges; answered, it replaces the kept bytes.
                self._add(self.unusable, fault[1], 1)
        # A cut or a failed answer loses at most what was on its way; a killed program, or a
        # download stopped by its disk, also what the connection's buffers held unread. (A
        # refused rename stops no download: its record is then only older.)
        interruptions = len(run.server)
        renames_only = run.disk and (run.disk[0] == "hold-runtimes" or
                                     run.disk[1:2] == ("rename",))
        losses = bool(run.kill) + bool(run.disk and not renames_only)
        for path, size in self.sizes.items():
            self._add(self.slack, path, interruptions * (BYTES_SLACK + size // 20) +
                      losses * min(size, BUFFERED))

    def _add(self, table, path, amount):
        table[path] = table.get(path, 0) + amount

    def check(self, index, record, world):
        """The invariants after run `index`; gives the broken ones as (number, text)."""
        run = self.history.runs[index]
        broken = []
        for copy, outcome in enumerate(record.outcomes):
            broken += [(n, f"copy {copy + 1}: {text}" if len(record.outcomes) > 1 else text)
                       for n, text in self._check_outcome(run, outcome, record, world)]
        broken += self._check_bytes(world)
        broken += self._check_settings(world)
        broken += self._check_folder(run, record, world)
        started = [o for o in record.outcomes if o.exit_code == 0]
        if started and all(o.exit_code == 0 for o in record.outcomes) and \
                self._runtime_whole(world.data):
            self.startable = True
        return broken

    def _check_outcome(self, run, outcome, record, world):
        if outcome.killed:
            return
        if outcome.timed_out:
            yield 2, f"still running after {record.bound:.0f} s, the bound of this run's plan"
            return
        if outcome.exit_code == 127 and "error while loading shared libraries" in outcome.stderr:
            return  # the injected fault hit the loader before the program began
        if outcome.seconds > record.bound:
            yield 2, f"took {outcome.seconds:.1f} s, beyond this run's bound {record.bound:.0f} s"
        failures = [line for line in outcome.stdout.splitlines() if line.startswith("Can't")]
        if outcome.exit_code == 0:
            yield from self._check_started(outcome, world)
            if failures:
                yield 1, f"exit 0 after a failure line: {failures}"
        else:
            if len(failures) != 1 or not outcome.stdout.endswith(failures[-1] + "\n"):
                yield 1, f"ended (code {outcome.exit_code}) without one failure line last"
            elif not outcome.stayed and not _unwinder_unreadable(run, outcome):
                yield 1, f"exited (code {outcome.exit_code}) after its failure line"
        if outcome.exit_code != 0 and self.startable and self._could_start(run):
            yield 4, ("a runtime that started the launcher before, untouched since, did not "
                      "start it")
        if outcome.exit_code != 0 and run.healthy():
            yield 6, "a run in a healthy world did not start the launcher"

    def _could_start(self, run):
        """Whether nothing in this run's plan may stop a ready runtime from starting."""
        return not (run.kill or run.second_copy or run.under_strace() or
                    any(event[0] == "hold" for event in run.machine))

    def _check_started(self, outcome, world):
        if not outcome.stdout.endswith("Run Launcher\n"):
            yield 1, "exit 0 without \"Run Launcher\" last"
        if outcome.launched is None:
            # A runtime of an earlier build (no manifest) is trusted while its java is there: a
            # core file it lost since shows only when that java dies at once.
            if not self._listed(world.data) and not self._runtime_damage(world.data):
                return
            yield 1, "exit 0, but java was never started"
            return
        java, jar = outcome.launched[0], outcome.launched[-1]
        kept = os.path.join(world.data, "Launcher.jar")
        if jar != native("Launcher.jar"):
            yield 1, f"java started on another jar: {jar}"
        elif not os.path.isfile(kept) or os.path.getsize(kept) < JAR_SIZE:
            yield 1, f"java started on a jar that fails the size rule: {jar}"
        elif P.SIGNATURE in self.files and not _same_file(kept, self.files[P.JAR]):
            yield 1, "java started on a jar other than the signed one"
        if java != native("launcher-jre", "bin", harness.JAVA_NAME):
            yield 1, f"java started from an unexpected place: {java}"
        elif not self._runtime_whole(world.data):
            yield 1, ("java started from a runtime that can't run: "
                      f"{', '.join(self._runtime_damage(world.data))}")

    @staticmethod
    def _listed(data):
        return os.path.exists(os.path.join(data, "launcher-jre", RUNTIME_MANIFEST))

    def _runtime_damage(self, data):
        runtime = os.path.join(data, "launcher-jre")
        damage = []
        # Without a manifest, only its java tells a runtime's damage, to the program too.
        names = self.core_sizes if self._listed(data) \
            else {"bin/java": self.core_sizes["bin/java"]}
        for name, size in names.items():
            path = os.path.join(runtime, on_disk(name))
            if not os.path.isfile(path):
                damage.append(f"{name} missing")
            elif os.path.getsize(path) != size:
                damage.append(f"{name} of {os.path.getsize(path)} bytes, not {size}")
        return damage

    def _runtime_whole(self, data):
        return not self._runtime_damage(data)

    def _check_bytes(self, world):
        for (path, etag), sent in sorted(world.sent.items()):
            size = self.sizes[path]
            unusable = self.unusable.get(path, 0)
            limit = size * (1 + unusable) + self.slack.get(path, 0) + BYTES_SLACK
            if sent > limit:
                yield 3, (f"{sent} bytes of {path} ({etag}) sent, more than {limit}: its size "
                          f"{size} x (1 + {unusable} times made unusable) and slack")

    def _check_settings(self, world):
        if not self.settings:
            return
        version, content = self.settings
        if _runtime_version(world.data) != version:
            if os.path.isdir(os.path.join(world.data, "launcher-jre")) and \
                    _runtime_version(world.data) is not None:
                self.settings = None  # another version brings its own settings
            return
        path = os.path.join(world.data, "launcher-jre", P.SETTINGS_FILE)
        try:
            with open(path, "rb") as f:
                now = f.read()
        except OSError:
            now = None
        if now != content:
            yield 5, f"the player's edit of {P.SETTINGS_FILE} is gone"

    def _check_folder(self, run, record, world):
        unknown = [name for name in record.entries if name not in KNOWN]
        if unknown:
            yield 7, f"unknown names in the data folder: {unknown}"
        runtime = os.path.join(world.data, "launcher-jre")
        whole_run = run.healthy() and all(o.exit_code == 0 for o in record.outcomes)
        if not whole_run:
            return
        left = [name for name in record.entries if name not in LASTING and not (
            name == "launcher-jre.removed" and not os.listdir(os.path.join(world.data, name)))]
        if os.path.isdir(runtime):
            left += [f"launcher-jre/{name}" for name in os.listdir(runtime)
                     if name in RUNTIME_TEMPORARIES]
        if left:
            yield 7, f"temporary files outlived a whole run: {left}"


def _core_sizes(archive):
    sizes = {}
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            rest = info.filename.split("/", 1)[1]
            for name in P.JAVA_NEEDS:
                if on_disk(name) == rest:
                    sizes[name] = info.file_size
    return sizes


def _unwinder_unreadable(run, outcome):
    """A lasting read fault keeps the C library from loading libgcc_s, which it does only when
    a name lookup's helper thread ends; it then aborts the process, after its failure line. The
    system can't read its own libraries there: a known limit of the native build."""
    return (run.disk is not None and run.disk[:2] == ("inject", "read") and
            run.disk[3].endswith("+") and outcome.exit_code == -6 and
            "libgcc_s.so.1 must be installed for pthread_exit to work" in outcome.stderr)


def _runtime_version(data):
    try:
        with open(os.path.join(data, "launcher-jre", RUNTIME_RECORD), encoding="utf-8") as f:
            return f.read().strip()
    except OSError:
        return None


def _same_file(first, second):
    with open(first, "rb") as a, open(second, "rb") as b:
        return a.read() == b.read()
