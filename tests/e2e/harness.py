"""Runs the built program as a whole process against local stand-in servers.

The build passes what a run needs through the environment (see tests/e2e.cmake):
QUORL_E2E_PROGRAM, QUORL_E2E_PROBE_PROGRAM (the same asking the system's java),
QUORL_E2E_NEXT_PROGRAM (the same with a newer runtime version),
QUORL_E2E_PLATFORM (linux or windows), QUORL_E2E_PORT (the
port built into the program's addresses), QUORL_E2E_FAKE_JAVA, QUORL_E2E_CA_DIR,
QUORL_E2E_WORK and, for Windows, QUORL_E2E_WINE_RUN, QUORL_E2E_TRUST_CA and
QUORL_E2E_READ_VERSION_INFO.
"""
import hashlib
import os
import pty
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from standins import Standins  # noqa: E402

PROGRAM = os.environ.get("QUORL_E2E_PROGRAM", "")
PROBE_PROGRAM = os.environ.get("QUORL_E2E_PROBE_PROGRAM", "")  # the same with check_jre on
NEXT_PROGRAM = os.environ.get("QUORL_E2E_NEXT_PROGRAM", "")
PLATFORM = os.environ.get("QUORL_E2E_PLATFORM", "linux")
PORT = int(os.environ.get("QUORL_E2E_PORT", "0"))
FAKE_JAVA = os.environ.get("QUORL_E2E_FAKE_JAVA", "")
CA_DIR = os.environ.get("QUORL_E2E_CA_DIR", "")
WORK = os.environ.get("QUORL_E2E_WORK", tempfile.gettempdir())
WINE_RUN = os.environ.get("QUORL_E2E_WINE_RUN", "")
TRUST_CA = os.environ.get("QUORL_E2E_TRUST_CA", "")
HOLD_FILE = os.environ.get("QUORL_E2E_HOLD_FILE", "")
WINDOWS = PLATFORM == "windows"
JAVA_NAME = "java.exe" if WINDOWS else "java"
PROJECT = "QUORL"
JAR_SIZE = 18_000_000
FIRST_RUN = "Download JRE\nCheck Download Archive\nExtract JRE\nDownload Launcher\nRun Launcher\n"
LATER_RUN = "Verify Launcher\nRun Launcher\n"
LOCK_FILE = "launcher.lock"  # lets one run at a time work in the data directory
RUNTIME_RECORD = "quorl-runtime-version"  # the version a runtime folder was made from
RUNTIME_MANIFEST = "quorl-runtime-manifest"  # the files its extraction wrote, with their sizes
LOG_FILES = ("launcher.log", "launcher.log.1")  # what runs did, for the player to send
WINE_PREFIX = os.path.join(WORK, "wineprefix")


def fixture_path(name):
    """A file made once per build folder and reused by every test."""
    os.makedirs(os.path.join(WORK, "fixtures"), exist_ok=True)
    return os.path.join(WORK, "fixtures", name)


def make_jar():
    path = fixture_path("QUORL.jar")
    if not os.path.exists(path):
        with open(path + ".tmp", "wb") as f:
            f.write(random.Random(JAR_SIZE).randbytes(JAR_SIZE))
        os.replace(path + ".tmp", path)
    return path


def make_runtime_archive(filler_bytes=0, small_files=0, java_version="1.8.0_232"):
    """A runtime archive under one top folder: bin/java (the fake java), a few
    files in nested folders, a `release` file declaring `java_version`, and
    optionally a large incompressible file and many small files spread over
    folders. Its bytes follow from these and the fake java alone (no entry carries
    the time it was made), so the build can pin an archive the tests make again."""
    # Named by the fake java too: an archive made with an earlier one must not be taken for it.
    with open(FAKE_JAVA, "rb") as f:
        java_digest = hashlib.sha256(f.read()).hexdigest()[:12]
    path = fixture_path(f"runtime-{filler_bytes}-{small_files}-{java_version}-{java_digest}.zip")
    if os.path.exists(path):
        return path

    def deflated(name):
        entry = zipfile.ZipInfo(name)  # dated 1980-01-01
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.external_attr = 0o600 << 16  # as ZipFile.writestr gives a named entry
        return entry

    with zipfile.ZipFile(path + ".tmp", "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(zipfile.ZipInfo("jre-e2e/"), b"")
        java = deflated(f"jre-e2e/bin/{JAVA_NAME}")
        java.external_attr = 0o100755 << 16
        java.create_system = 3
        with open(FAKE_JAVA, "rb") as f:
            archive.writestr(java, f.read())
        archive.writestr(deflated("jre-e2e/lib/ext/jfxrt.jar"), b"javafx" * 1000)
        # It ends as a ZIP does (an empty one's end record), which the fake java looks for.
        archive.writestr(deflated("jre-e2e/lib/rt.jar"),
                         random.Random(1).randbytes(300_000 - 22) + b"PK\x05\x06" + bytes(18))
        archive.writestr(deflated("jre-e2e/release"), f'JAVA_VERSION="{java_version}"\n')
        if filler_bytes:
            archive.writestr(zipfile.ZipInfo("jre-e2e/lib/filler.bin"),
                             random.Random(2).randbytes(filler_bytes))
        for index in range(small_files):
            archive.writestr(deflated(f"jre-e2e/legal/m{index % 40}/f{index}.txt"),
                             f"small file {index}\n".encode() * 20)
    os.replace(path + ".tmp", path)
    return path


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def data_root():
    """The folder that holds the per-project data directory."""
    if WINDOWS:
        users = os.path.join(WINE_PREFIX, "drive_c", "users")
        user = next(u for u in os.listdir(users) if u != "Public")
        return os.path.join(users, user, "AppData", "Roaming")
    return os.path.join(WORK, "data-home")


class Run:
    def __init__(self, process, stdout):
        self.process = process
        self.stdout = stdout

    @property
    def exit_code(self):
        return self.process.returncode


class E2ETest(unittest.TestCase):
    """Gives each test an empty data directory, a record file for the fake
    java, and the stand-in servers on the program's port."""

    @classmethod
    def setUpClass(cls):
        if WINDOWS:
            os.environ["QUORL_WINEPREFIX"] = WINE_PREFIX
            # The test CA becomes trusted inside this prefix only.
            subprocess.run([WINE_RUN, TRUST_CA, wine_path(os.path.join(CA_DIR, "ca.der"))],
                           check=True, stdout=subprocess.DEVNULL)

    def setUp(self):
        self.data = os.path.join(data_root(), PROJECT)
        shutil.rmtree(self.data, ignore_errors=True)
        os.makedirs(data_root(), exist_ok=True)
        self.scratch = tempfile.mkdtemp(prefix="quorl-e2e-", dir=WORK)
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.record = os.path.join(self.scratch, "record")
        self.archive = make_runtime_archive()
        self.jar = make_jar()

    def start_standins(self, cert="localhost", archive=None, jar=None):
        server = Standins(PORT, os.path.join(CA_DIR, f"{cert}.pem"),
                          os.path.join(CA_DIR, f"{cert}.key"))
        server.serve_file("/launcher-jre.zip", archive or self.archive)
        server.serve_file("/QUORL.jar", jar or self.jar)
        server.__enter__()
        self.addCleanup(server.stop)
        return server

    # Running the program ----------------------------------------------------

    def environment(self, extra=None):
        env = dict(os.environ)
        env["FAKE_JAVA_RECORD"] = self.spelled(self.record)
        if WINDOWS:
            env["QUORL_WINEPREFIX"] = WINE_PREFIX
        else:
            env["XDG_DATA_HOME"] = data_root()
            env["SSL_CERT_FILE"] = os.path.join(CA_DIR, "ca.pem")
        env.update(extra or {})
        return env

    def command(self, program=None):
        program = program or PROGRAM
        return [WINE_RUN, program] if WINDOWS else [program]

    def start(self, program=None, env=None, cwd=None):
        return subprocess.Popen(self.command(program), stdout=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, env=self.environment(env),
                                cwd=cwd or self.scratch, start_new_session=True)

    def java_on_path(self, home):
        """The environment that finds the java in `home`/bin first."""
        if WINDOWS:
            return {"WINEPATH": wine_path(os.path.join(home, "bin"))}
        return {"PATH": os.path.join(home, "bin") + os.pathsep + os.environ["PATH"]}

    def install_java(self, home):
        """The fake java as the java of the folder `home`; gives the environment that
        finds it."""
        os.makedirs(os.path.join(home, "bin"))
        java = os.path.join(home, "bin", JAVA_NAME)
        shutil.copy(FAKE_JAVA, java)
        os.chmod(java, 0o755)
        return self.java_on_path(home)

    def system_java_waiting_for(self, gate):
        """The environment of a run whose system java, asked for its properties, answers
        only once the file `gate` exists (never, when it is never made), naming a home
        without JavaFX."""
        env = self.install_java(os.path.join(self.scratch, "waiting java"))
        env["FAKE_JAVA_PROBE_WAIT_FOR"] = self.spelled(gate)
        return env

    def log_text(self):
        """What the run log holds now; nothing before a run has written it."""
        try:
            with open(os.path.join(self.data, "launcher.log"), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_for_log(self, text, timeout=60):
        """Returns once the run log holds `text`: a running copy has got that far."""
        deadline = time.monotonic() + timeout
        while text not in self.log_text():
            self.assertLess(time.monotonic(), deadline, f"the log never said {text!r}")
            time.sleep(0.05)

    def run_to_end(self, program=None, env=None, cwd=None, timeout=180):
        """Runs until the program exits by itself; a failure report (which
        keeps the process waiting) fails the test with the output so far."""
        process = self.start(program, env, cwd)
        try:
            stdout, _ = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            kill(process)
            stdout, _ = process.communicate()
            self.fail(f"the program did not exit; its output: {stdout.decode()!r}")
        return Run(process, stdout.decode())

    def run_to_failure_report(self, program=None, env=None, cwd=None, timeout=180):
        """Runs until a line beginning with "Can't" appears, checks that the
        process then stays alive, and ends it."""
        process = self.start(program, env, cwd)
        output = b""
        deadline = time.monotonic() + timeout
        try:
            while not output.startswith(b"Can't") and b"\nCan't" not in output:
                self.assertLess(time.monotonic(), deadline, f"no failure report: {output!r}")
                line = process.stdout.readline()
                if not line:
                    self.fail(f"the program ended (code {process.wait()}) without a report: "
                              f"{output!r}")
                output += line
            spent = cpu_seconds(process.pid)
            time.sleep(2)
            self.assertIsNone(process.poll(), "the program exited after its failure report")
            if spent is not None:
                self.assertLess(cpu_seconds(process.pid) - spent, 0.1,
                                "the waiting program keeps the processor busy")
        finally:
            kill(process)
        return output.decode()

    def run_with_terminal(self, stdout_on_terminal, program=None):
        """Runs to the end with the error stream (and perhaps standard output) on a
        pseudo terminal; gives standard output as read from its pipe (None when it went to
        the terminal) and all the terminal received."""
        master, slave = pty.openpty()
        process = subprocess.Popen(
            self.command(program), stdin=subprocess.DEVNULL,
            stdout=slave if stdout_on_terminal else subprocess.PIPE, stderr=slave,
            env=self.environment(), cwd=self.scratch, start_new_session=True)
        os.close(slave)
        received = bytearray()

        def drain():
            while True:
                try:
                    data = os.read(master, 65536)
                except OSError:  # every writer has closed the terminal
                    return
                if not data:
                    return
                received.extend(data)

        reader = threading.Thread(target=drain, daemon=True)
        reader.start()
        try:
            stdout = None if stdout_on_terminal else process.stdout.read().decode()
            self.assertEqual(process.wait(timeout=180), 0, bytes(received))
        finally:
            kill(process)
            reader.join(timeout=10)
            os.close(master)
        return stdout, bytes(received).decode()

    # What a run left behind --------------------------------------------------

    def data_entries(self):
        """What the data directory holds, besides the lock file and the log that stay."""
        if not os.path.exists(self.data):
            return []
        return sorted(name for name in os.listdir(self.data)
                      if name != LOCK_FILE and name not in LOG_FILES)

    def spelled(self, path):
        """A path of this machine as the program under test sees it."""
        return wine_path(path) if WINDOWS else path

    def launcher_record(self, timeout=60):
        """The fake java's record of how the launcher was started: its current
        folder, then argv."""
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.record):
            self.assertLess(time.monotonic(), deadline, "the launcher was never started")
            time.sleep(0.1)
        with open(self.record, encoding="utf-8") as f:
            lines = f.read().splitlines()
        os.remove(self.record)
        return lines[0], lines[1:]

    def hold(self, name, milliseconds, sharing=None):
        """Another program (Windows only) holding the file NAME (parts joined by "/") of the
        data directory; see tests/support/hold_file.cpp for SHARING."""
        holder = subprocess.Popen(
            self.command(HOLD_FILE) + [self.native(*name.split("/")), str(milliseconds)] +
            ([sharing] if sharing else []),
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, env=self.environment(),
            start_new_session=True)
        self.addCleanup(kill, holder)
        self.assertEqual(holder.stdout.readline().strip(), b"held")
        return holder

    def native(self, *parts):
        """A path in the data directory as the program spells it."""
        if WINDOWS:
            user = os.path.normpath(data_root()).split(os.sep)[-3]
            return "\\".join(("C:", "users", user, "AppData", "Roaming", PROJECT) + parts)
        return os.path.join(self.data, *parts)

    def assert_launcher_started_with_own_runtime(self):
        folder, argv = self.launcher_record()
        self.assertEqual(argv, [self.native("launcher-jre", "bin", JAVA_NAME), "-jar",
                                self.native("Launcher.jar")])
        return folder

    def assert_runtime_equals_archive(self, archive=None):
        """The runtime folder holds the archive's files and no others (besides the
        records of its version and its files), and the archive is gone."""
        runtime = os.path.join(self.data, "launcher-jre")
        expected = {}
        with zipfile.ZipFile(archive or self.archive) as z:
            for info in z.infolist():
                rest = info.filename.split("/", 1)[1]
                if rest and not info.is_dir():
                    expected[rest] = hashlib.sha1(z.read(info)).hexdigest()
        found = {}
        for folder, _, files in os.walk(runtime):
            for name in files:
                if folder == runtime and name in (RUNTIME_RECORD, RUNTIME_MANIFEST):
                    continue
                full = os.path.join(folder, name)
                with open(full, "rb") as f:
                    found[os.path.relpath(full, runtime)] = hashlib.sha1(f.read()).hexdigest()
        self.assertEqual(found, expected)
        self.assertFalse(os.path.exists(os.path.join(self.data, "launcher-jre.zip")))
        if not WINDOWS:
            self.assertTrue(os.access(os.path.join(runtime, "bin", "java"), os.X_OK))

    def kill_while_extracting(self, process, written_file):
        """Kills the run once its extraction has begun to write `written_file` (a
        large entry, so that the kill lands inside it)."""
        try:
            while process.stdout.readline() not in (b"Extract JRE\n", b""):
                pass
            deadline = time.monotonic() + 120
            while not os.path.exists(written_file) and process.poll() is None:
                self.assertLess(time.monotonic(), deadline, "extraction never began")
                time.sleep(0.01)
        finally:
            kill(process)

    def assert_heals(self, server):
        """The next run, with healthy servers, ends with a started launcher and
        a runtime folder equal to the archive."""
        server.cuts.clear()
        server.stalls.clear()
        run = self.run_to_end()
        self.assertEqual(run.exit_code, 0, run.stdout)
        self.assert_launcher_started_with_own_runtime()
        self.assert_runtime_equals_archive()
        return run


def cpu_seconds(pid):
    """Processor time a Linux process has used so far (None where /proc can't tell)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def kill_group(process):
    """Ends the process and everything in its process group, and waits for it."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    process.wait()


def kill(process):
    kill_group(process)
    if process.stdout:
        process.stdout.close()


def main():
    unittest.main(module="__main__", verbosity=2)
