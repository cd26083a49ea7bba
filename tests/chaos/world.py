"""Plays one history against the real program: the data folder, the fixtures, the servers and
proxies, the player's machine, the disk's faults; runs the program (once, or two copies at
once) and gives what could be seen from outside. The build's environment (QUORL_E2E_*) must be
set before this module is imported, as for the end-to-end tests."""
import dataclasses
import os
import random
import shutil
import subprocess
import threading
import time
import types

import harness
from harness import CA_DIR, JAVA_NAME, PORT, WINDOWS
from test_healing import derived_archive
from test_launcher_signature import sign

import plan as P
from servers import ChaosServer, Cleanups, start_proxy

VERSIONS = {"8u232+10": P.ARCHIVE, "8u242+7": P.NEXT_ARCHIVE}
SETTINGS_TEXT = b"# proxy settings\nhttp.nonProxyHosts=localhost\n"
STAYS_FOR = 1.0  # how long a failure report must be followed by a living process


def fixtures(config):
    """The files the servers serve in a history of that configuration: path -> file."""
    if config == "pinned":
        archive = harness.make_runtime_archive()  # the archive the pinned build names
    else:
        archive = derived_archive("chaos-runtime.zip", add=[
            (P.SETTINGS_FILE, SETTINGS_TEXT),
            ("lib/filler.bin", _noise(2_000_000))])
    files = {P.ARCHIVE: archive, P.JAR: harness.make_jar(),
             P.NEXT_ARCHIVE: harness.make_runtime_archive(java_version="1.8.0_242")}
    if config == "signed":
        signature = harness.fixture_path("chaos-QUORL.jar.sig")
        if not os.path.exists(signature):
            sign(files[P.JAR], signature + ".tmp")
            os.replace(signature + ".tmp", signature)
        files[P.SIGNATURE] = signature
    return files


def on_disk(name):
    """A runtime file's name as the platform spells it (`bin/java` is `bin/java.exe` there)."""
    return f"bin/{JAVA_NAME}" if name == "bin/java" else name


def native(*parts):
    """A path in the data folder as the program under test spells it."""
    folder = types.SimpleNamespace(data=os.path.join(harness.data_root(), harness.PROJECT))
    return harness.E2ETest.native(folder, *parts)


def _noise(size):
    return random.Random(size).randbytes(size)


def program_for(history, index):
    env = os.environ
    if history.config == "upgrade" and index >= history.upgrade_at:
        return env["QUORL_E2E_NEXT_PROGRAM"]
    return {"signed": env.get("QUORL_E2E_SIGNED_PROGRAM"),
            "pinned": env.get("QUORL_E2E_PINNED_PROGRAM"),
            "proxy": env.get("QUORL_E2E_PROXY_PROGRAM"),
            "silent-proxy": env.get("QUORL_E2E_PROXY_PROGRAM")}.get(history.config,
                                                                    harness.PROGRAM)


def configured_archive(history, index):
    return P.NEXT_ARCHIVE if program_for(history, index) == os.environ.get(
        "QUORL_E2E_NEXT_PROGRAM") else P.ARCHIVE


@dataclasses.dataclass
class Outcome:
    """One process of a run as seen from outside."""
    stdout: str = ""
    stderr: str = ""
    exit_code: int = None   # None: it did not exit by itself
    stayed: bool = False    # it showed a failure report and was still there after it
    killed: bool = False    # the plan killed it
    timed_out: bool = False  # still running at the run's bound
    seconds: float = 0.0
    launched: list = None   # argv the fake java was started with, when it was


@dataclasses.dataclass
class RunRecord:
    """What one run did, for the invariants and for the report."""
    index: int
    outcomes: list
    bound: float
    log: str
    entries: list  # names in the data folder after the run


class World:
    def __init__(self, history, work):
        self.history = history
        self.work = work
        self.data = os.path.join(harness.data_root(), harness.PROJECT)
        shutil.rmtree(self.data, ignore_errors=True)
        os.makedirs(harness.data_root(), exist_ok=True)
        self.files = fixtures(history.config)
        self.sent = {}           # (path, ETag) -> body bytes sent over the whole history
        self.generation = {}     # path -> how often it was redeployed
        self.cleanups = Cleanups()
        self.holders = []        # other programs holding files during the current run
        self.proxy = None
        if history.config in ("proxy", "silent-proxy"):
            self.proxy = start_proxy(history.config, PORT, self.cleanups)

    def close(self):
        self.cleanups.close()

    def runtime(self, name):
        return os.path.join(self.data, "launcher-jre", on_disk(name))

    # Before the run: the player's machine ------------------------------------------------

    def apply_machine(self, event):
        """Does to the data folder what the event says; gives whether it found its target."""
        kind = event[0]
        if kind == "remove" and os.path.lexists(self.runtime(event[1])):
            os.remove(self.runtime(event[1]))
            return True
        if kind == "truncate" and os.path.isfile(self.runtime(event[1])):
            with open(self.runtime(event[1]), "r+b") as f:
                f.truncate(os.fstat(f.fileno()).st_size // 2)
            return True
        if kind == "edit-settings" and os.path.isfile(self.runtime(P.SETTINGS_FILE)):
            with open(self.runtime(P.SETTINGS_FILE), "ab") as f:
                f.write(b"http.proxyHost=proxy.example\n")
            return True
        if kind == "hold" and os.path.isfile(os.path.join(self.data, event[1])):
            holder = subprocess.Popen(
                [harness.WINE_RUN, harness.HOLD_FILE, native(*event[1].split("/")),
                 "600000", event[2]], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                env=self.environment(""), start_new_session=True)
            self.holders.append(holder)
            return holder.stdout.readline().strip() == b"held"
        if kind.startswith("drop-manifest") and \
                os.path.isfile(self.runtime(harness.RUNTIME_MANIFEST)):
            os.remove(self.runtime(harness.RUNTIME_MANIFEST))
            if kind == "drop-manifest-and-java" and os.path.lexists(self.runtime("bin/java")):
                os.remove(self.runtime("bin/java"))
            return True
        return False

    # During the run: servers, disk, program ----------------------------------------------

    def start_server(self, run):
        server = ChaosServer(PORT, os.path.join(CA_DIR, "localhost.pem"),
                             os.path.join(CA_DIR, "localhost.key"), self.sent)
        for path, name in self.files.items():
            server.serve_file(path, name)
            server.etags[path] = f'"{path.strip("/")}-{self.generation.get(path, 0)}"'
            server.sizes[path] = os.path.getsize(name)
        server.releases = dict(VERSIONS)
        for fault in run.server:
            kind, *rest = fault
            if kind == "cut":
                server.cut_once[rest[0]] = int(server.sizes[rest[0]] * rest[1])
            elif kind == "stall":
                server.stall_once[rest[0]] = (int(server.sizes[rest[0]] * rest[1]), rest[2])
            elif kind == "trickle":
                server.pauses[rest[0]] = rest[1]
            elif kind == "status":
                if rest[0] in (P.SHA1_QUERY, P.URL_QUERY):
                    target = server.api_statuses
                elif rest[0] in server.cut_once:  # the plan cuts it first
                    target = server.statuses_after_cut
                else:
                    target = server.statuses
                target.setdefault(rest[0], []).extend(rest[1])
            elif kind == "api-trickle":
                server.api_trickle[rest[0]] = rest[1]
            elif kind == "wrong-sha1":
                server.sha1_answer = "0" * 40
            elif kind == "ignore-ranges":
                server.ignore_ranges.add(rest[0])
            elif kind == "wrong-range":
                server.wrong_ranges.add(rest[0])
            elif kind == "redirect":
                server.redirects.add(rest[0])
            elif kind == "new-validators":
                self.generation[rest[0]] = self.generation.get(rest[0], 0) + 1
                server.etags[rest[0]] = f'"{rest[0].strip("/")}-{self.generation[rest[0]]}"'
        server.__enter__()
        return server

    def command(self, program, disk):
        if WINDOWS:
            return [harness.WINE_RUN, program]
        if disk and disk[0] == "inject":
            _, call, error, when = disk
            calls = SYSTEM_CALLS.get(call, call)
            return _failing(program, calls, error, when)
        if disk and disk[0] == "hold-runtimes":
            # Only renames whose source is one of these folders are seen, so every one fails.
            held = [os.path.join(self.data, name)
                    for name in ("launcher-jre.new", "launcher-jre.old")]
            return _failing(program, SYSTEM_CALLS["rename"], disk[1], "1+", held)
        return [program]

    def environment(self, record):
        env = dict(os.environ)
        if WINDOWS:
            env["FAKE_JAVA_RECORD"] = harness.wine_path(record)
            env["QUORL_WINEPREFIX"] = harness.WINE_PREFIX
        else:
            env["FAKE_JAVA_RECORD"] = record
            env["XDG_DATA_HOME"] = harness.data_root()
            env["SSL_CERT_FILE"] = os.path.join(CA_DIR, "ca.pem")
        for name in ("https_proxy", "http_proxy", "HTTPS_PROXY", "HTTP_PROXY", "no_proxy",
                     "NO_PROXY", "QUORL_HTTP_TIMEOUT"):
            env.pop(name, None)
        if self.proxy:
            env["https_proxy"] = env["http_proxy"] = self.proxy
        return env

    def play(self, index, bound):
        """Runs the history's run `index` in its world (its machine events already done);
        gives its record."""
        run = self.history.runs[index]
        log_before = _size(os.path.join(self.data, "launcher.log"))
        server = None if run.offline else self.start_server(run)
        read_only = run.disk == ("read-only",)
        if read_only:
            os.makedirs(self.data, exist_ok=True)
            subprocess.run(["mount", "--bind", self.data, self.data], check=True)
            subprocess.run(["mount", "-o", "remount,bind,ro", self.data, self.data], check=True)
        try:
            outcomes = self.execute(index, run, server, bound)
        finally:
            if read_only:
                subprocess.run(["umount", self.data], check=True)
            if server:
                server.stop()
            while self.holders:
                harness.kill_group(self.holders.pop())
        return RunRecord(index, outcomes, bound,
                         _tail(os.path.join(self.data, "launcher.log"), log_before),
                         sorted(os.listdir(self.data)) if os.path.isdir(self.data) else [])

    def execute(self, index, run, server, bound):
        program = program_for(self.history, index)
        copies = 2 if run.second_copy else 1
        processes = []
        for copy in range(copies):
            record = os.path.join(self.work, f"record-{copy}")
            if os.path.exists(record):
                os.remove(record)
            stderr = open(os.path.join(self.work, f"stderr-{copy}"), "w+b")
            process = subprocess.Popen(
                self.command(program, run.disk), stdout=subprocess.PIPE, stderr=stderr,
                stdin=subprocess.DEVNULL, env=self.environment(record), cwd=self.work,
                start_new_session=True)
            processes.append(Watched(process, record, stderr,
                                     run.kill[1] if copy == 0 and run.kill and
                                     run.kill[0] == "line" else None))
        if server and run.kill and run.kill[0] == "bytes":
            server.kill_after = (run.kill[1], run.kill[2], processes[0].kill_by_plan)
        try:
            deadline = time.monotonic() + bound
            for watched in processes:
                watched.wait(deadline)
        finally:
            for watched in processes:
                watched.end()
        return [watched.outcome for watched in processes]


class Watched:
    """One process of the program, its output read as it comes."""

    def __init__(self, process, record, stderr, kill_at_line):
        self.process = process
        self.record = record
        self.stderr = stderr
        self.kill_at_line = kill_at_line
        self.started = time.monotonic()
        self.lines = []
        self.failure_seen = threading.Event()
        self.outcome = Outcome()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in iter(self.process.stdout.readline, b""):
            line = raw.decode(errors="replace")
            self.lines.append(line)
            if self.kill_at_line and line.rstrip("\n") == self.kill_at_line:
                self.kill_by_plan()
            if line.startswith("Can't"):
                self.failure_seen.set()

    def kill_by_plan(self):
        self.outcome.killed = True
        harness.kill_group(self.process)

    def wait(self, deadline):
        while True:
            if self.process.poll() is not None:
                self.outcome.seconds = time.monotonic() - self.started
                break
            if self.failure_seen.is_set():
                self.outcome.seconds = time.monotonic() - self.started
                time.sleep(STAYS_FOR)
                self.outcome.stayed = self.process.poll() is None
                break
            if time.monotonic() > deadline:
                self.outcome.timed_out = True
                self.outcome.seconds = time.monotonic() - self.started
                break
            time.sleep(0.02)

    def end(self):
        code = self.process.poll()
        if code is not None and not self.outcome.killed and not self.outcome.stayed:
            self.outcome.exit_code = code
        harness.kill_group(self.process)
        self.reader.join(timeout=10)
        self.process.stdout.close()
        self.stderr.seek(0)
        self.outcome.stderr = self.stderr.read().decode(errors="replace")
        self.stderr.close()
        self.outcome.stdout = "".join(self.lines)
        if self.outcome.exit_code == 0:
            self.outcome.launched = _record(self.record)


def _record(path, timeout=10):
    """The fake java's argv, once it has written it (it runs detached from the program)."""
    deadline = time.monotonic() + timeout
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.02)
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()[1:]


# The system calls behind each call a disk fault names.
SYSTEM_CALLS = {"rename": "rename,renameat,renameat2", "fsync": "fsync,fdatasync",
                "openat": "openat"}


def _failing(program, calls, error, when, paths=()):
    """`program` under strace, `calls` failing with `error` from use `when` on (with `paths`,
    only the calls on those paths are seen and counted)."""
    watched = [arg for path in paths for arg in ("-P", path)]
    return ["strace", "-f", "-b", "execve", "-qq", "-o", "/dev/null", *watched, "-e",
            f"trace={calls}", "-e", f"inject={calls}:error={error}:when={when}", program]


def _size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def _tail(path, start):
    try:
        with open(path, "rb") as f:
            f.seek(start)
            return f.read().decode(errors="replace")
    except OSError:
        return ""
