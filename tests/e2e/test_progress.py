"""What a person watching the console sees: live figures on the error stream beside the
progress lines, and nothing of them once the streams are redirected."""
import re
import subprocess
import unittest

from harness import FIRST_RUN, LATER_RUN, WINDOWS, E2ETest, kill, main, make_runtime_archive

# A figure of the status line: bytes so far, or entries done.
FIGURE = re.compile(r"\d+(?:\.\d)? [kMGT]?B(?: of [^\r]*)?|\d+ of \d+ entries[^\r]*")


def rendered(output):
    """The text a terminal shows after `output`: a carriage return goes back to the line's
    start, and later characters overwrite earlier ones."""
    lines = [[]]
    column = 0
    for char in output:
        if char == "\n":
            lines.append([])
            column = 0
        elif char == "\r":
            column = 0
        else:
            line = lines[-1]
            line.extend(" " * (column + 1 - len(line)))
            line[column] = char
            column += 1
    return ["".join(line).rstrip() for line in lines]


class ProgressTest(E2ETest):
    def slow_standins(self):
        """Stand-ins whose runtime archive (about 2.3 MB) takes a couple of seconds."""
        server = self.start_standins(archive=make_runtime_archive(filler_bytes=2_000_000))
        server.pauses["/launcher-jre.zip"] = 0.05
        return server

    def start_redirected(self, stderr):
        """Starts the program with standard output on a pipe."""
        return subprocess.Popen(self.command(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=stderr, env=self.environment(),
                                cwd=self.scratch, start_new_session=True)

    @unittest.skipIf(WINDOWS, "a pseudo terminal is no Windows console")
    def test_a_slow_download_shows_changing_figures_while_stdout_keeps_its_lines(self):
        self.slow_standins()
        stdout, terminal = self.run_with_terminal(stdout_on_terminal=False)
        self.assertEqual(stdout, FIRST_RUN)
        figures = set(FIGURE.findall(terminal))
        self.assertGreaterEqual(len([f for f in figures if " of " in f and "MB" in f]), 3,
                                terminal)
        self.assertTrue(any(re.search(r"/s  \d+ s left", f) for f in figures), terminal)
        self.assertTrue(any("entries" in f for f in figures), terminal)
        self.assertEqual([line for line in rendered(terminal) if line], [],
                         "every status line was erased")
        self.assert_launcher_started_with_own_runtime()

    @unittest.skipIf(WINDOWS, "a pseudo terminal is no Windows console")
    def test_on_one_terminal_the_progress_lines_are_all_that_stays(self):
        self.slow_standins()
        _, terminal = self.run_with_terminal(stdout_on_terminal=True)
        self.assertTrue(FIGURE.search(terminal), terminal)
        self.assertEqual([line for line in rendered(terminal) if line],
                         FIRST_RUN.splitlines())

    @unittest.skipIf(WINDOWS, "a pseudo terminal is no Windows console")
    def test_a_copy_waiting_for_another_says_so(self):
        self.slow_standins()
        first = self.start_redirected(stderr=subprocess.DEVNULL)
        try:
            # Its first line shows that it holds the data directory.
            self.assertEqual(first.stdout.readline().decode(), "Download JRE\n")
            stdout, terminal = self.run_with_terminal(stdout_on_terminal=False)
            self.assertEqual(first.stdout.read().decode(), FIRST_RUN[len("Download JRE\n"):])
            self.assertEqual(first.wait(timeout=60), 0)
        finally:
            kill(first)
        self.assertEqual(stdout, LATER_RUN)
        self.assertIn("Waiting for another copy of the launcher to finish", terminal)
        self.assertEqual([line for line in rendered(terminal) if line], [],
                         "the waiting line was erased")

    def test_redirected_streams_get_nothing_extra(self):
        self.slow_standins()
        process = self.start_redirected(stderr=subprocess.PIPE)
        try:
            stdout, stderr = process.communicate(timeout=180)
        finally:
            kill(process)
        self.assertEqual(stdout.decode(), FIRST_RUN)
        self.assertEqual(stderr, b"")
        self.assertEqual(process.returncode, 0)


if __name__ == "__main__":
    main()
