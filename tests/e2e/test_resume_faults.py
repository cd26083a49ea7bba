"""Each file and socket call of a cut and resumed download, and each file call on the runtime's
manifest, fails once in turn (strace's fault injection); whatever that run ends with, the next
clean run leaves the exact runtime and jar."""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import harness
from harness import E2ETest, PROGRAM, WINDOWS
from nginx_files import start_nginx
from test_resume import Relay

STRACE = shutil.which("strace")
# The errors each call fails with: what a full disk, a broken disk or a broken network gives.
FILE_ERRORS = {"write": "ENOSPC"}
SOCKET_CALLS = {"connect": "ECONNREFUSED", "sendto": "ECONNRESET", "recvfrom": "ECONNRESET"}
# Each call of the staging files, and each connect, fails in turn; sends and receives number in
# the thousands, so a spread of them does, which keeps the sweep within a minute or two.
SPREAD_CALLS = {"sendto": 8, "recvfrom": 8}


def spread(count, points):
    """Up to `points` occurrence numbers from 1 to `count`, the first and last among them."""
    if count <= max(points, 1):
        return list(range(1, count + 1))
    return sorted({1 + (count - 1) * i // (points - 1) for i in range(points)})


def run_under_strace(test, strace_options, program=PROGRAM):
    """Runs the program under strace until it exits or shows its failure line; gives its
    output and the trace."""
    log = os.path.join(test.scratch, "strace.log")
    process = subprocess.Popen(
        [STRACE, "-f", "-b", "execve", "-qq", "-o", log, *strace_options, program],
        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, env=test.environment(),
        cwd=test.scratch, start_new_session=True)
    output = b""
    deadline = time.monotonic() + 60
    try:
        while line := process.stdout.readline():
            output += line
            if line.startswith(b"Can't"):
                break
            test.assertLess(time.monotonic(), deadline, f"the run hangs: {output!r}")
    finally:
        harness.kill(process)
    with open(log) as f:
        return output.decode(), f.read()


def calls_seen(trace):
    """How often each call appears in a trace, by name."""
    counts = {}
    for name in re.findall(r"^\d+\s+(\w+)\(", trace, re.MULTILINE):
        counts[name] = counts.get(name, 0) + 1
    return counts


@unittest.skipIf(WINDOWS or not STRACE, "fault injection needs strace and the native program")
class FaultSweep(E2ETest):
    def setUp(self):
        super().setUp()
        self.size = os.path.getsize(self.archive)
        nginx_port, _ = start_nginx(self, {"launcher-jre.zip": self.archive})
        # Every connection is cut after 60% of the archive: each download is cut and resumed.
        relay = Relay(self, nginx_port, "--cut-every", self.size * 6 // 10)
        self.server = self.start_standins()
        self.server.download_url = f"https://localhost:{relay.port}/launcher-jre.zip"
        staging = os.path.join(self.data, "launcher-jre.zip.part")
        self.paths = [staging, staging + ".resume", staging + ".resume.tmp"]

    def fresh_start(self):
        shutil.rmtree(self.data, ignore_errors=True)
        if os.path.exists(self.record):
            os.remove(self.record)

    def assert_next_run_heals(self, fault):
        try:
            run = self.run_to_end()
        except AssertionError:
            with open(os.path.join(self.data, "launcher.log"), encoding="utf-8") as f:
                print(f"after {fault}, the run log ends:\n" + f.read()[-6000:], file=sys.stderr)
            raise
        self.assertEqual(run.exit_code, 0, f"after {fault}: {run.stdout!r}")
        self.launcher_record()
        self.assert_runtime_equals_archive()
        with open(self.jar, "rb") as expected, \
                open(os.path.join(self.data, "Launcher.jar"), "rb") as found:
            self.assertTrue(expected.read() == found.read(), f"after {fault}: the jar differs")

    def sweep(self, calls, filters):
        for call, error in calls.items():
            count = self.counts.get(call, 0)
            for when in spread(count, SPREAD_CALLS.get(call, count)):
                fault = f"{call} #{when} failing with {error}"
                with self.subTest(fault=fault):
                    self.fresh_start()
                    output, _ = run_under_strace(
                        self, [*filters, "-e", f"trace={call}",
                               "-e", f"inject={call}:error={error}:when={when}"])
                    # A failed digest query, say, makes the attempts download again: any
                    # path, as long as it ends with the launcher or a failure line.
                    last = output.splitlines()[-1] if output else ""
                    self.assertTrue(last == "Run Launcher" or last.startswith("Can't"), output)
                    self.assert_next_run_heals(fault)

    def sweep_file_calls(self, paths, expected_call, why):
        """Each call that a clean run makes on these paths fails once in turn."""
        filters = [option for path in paths for option in ("-P", path)]
        self.fresh_start()
        output, trace = run_under_strace(self, filters)
        self.assertEqual(output, harness.FIRST_RUN)
        self.counts = calls_seen(trace)
        self.assertIn(expected_call, self.counts, why)
        self.sweep({call: FILE_ERRORS.get(call, "EIO") for call in self.counts}, filters)

    def test_each_call_of_the_staging_files_fails_once(self):
        self.sweep_file_calls(self.paths, "ftruncate", "the download was not resumed")

    def test_each_call_on_the_runtime_manifest_fails_once(self):
        """Its writing during extraction, and its reading before the launcher starts."""
        manifest = os.path.join(self.data, "launcher-jre", harness.RUNTIME_MANIFEST)
        self.sweep_file_calls([manifest, manifest + ".tmp"], "write",
                              "the manifest was not written")

    def test_each_socket_call_fails_once(self):
        self.fresh_start()
        output, trace = run_under_strace(self, ["-e", "trace=" + ",".join(SOCKET_CALLS)])
        self.assertEqual(output, harness.FIRST_RUN)
        self.counts = calls_seen(trace)
        self.sweep(SOCKET_CALLS, [])


if __name__ == "__main__":
    harness.main()
