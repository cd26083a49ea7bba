"""Running and timing the programs that the bench compares, and the figures made of them."""
import os
import signal
import statistics
import threading
import time
from pathlib import Path
from typing import NamedTuple

FIRST_RUN = ["Download JRE", "Check Download Archive", "Extract JRE", "Download Launcher",
             "Run Launcher"]
LATER_RUN = ["Verify Launcher", "Run Launcher"]


class BenchError(Exception):
    """Stops the bench with its message."""


def note(text):
    print(f"bench: {text}", flush=True)


def say(text):
    print(f"\n== {text}", flush=True)


class Timed(NamedTuple):
    seconds: float
    exit_code: int  # negative: ended by that signal
    peak_rss_kib: int | None  # when asked for and the run ended by itself
    output: str

    def failure_line(self):
        return failure_line(self.output)


def failure_line(output):
    """The bootstrapper's failure report, or None."""
    return next((line for line in output.splitlines() if line.startswith("Can't")), None)


def run_timed(argv, output_path, env, limit=120, memory=False):
    """Runs a program to its end, its standard output and error to a file, and times it from
    its start to its exit. A failing bootstrapper prints a line beginning with "Can't" and
    then waits for ever, so such a run is ended at that line, as is one that outlasts the
    limit. With memory, the run goes through /usr/bin/time for its peak RSS: the largest of
    the process and the children it waited for. It can't be read here, since a process
    started from this one counts this one's memory until it executes the program."""
    usage = Path(output_path).with_suffix(".usage")
    if memory:
        argv = ["/usr/bin/time", "-f", "%M", "-o", str(usage), *argv]
    # A fresh file, not the last run's cut back: on ext4, cutting back a file that holds data
    # updates its metadata and makes its next close start a write-back, which would be timed
    # against the side that prints lines and not against one that prints nothing.
    Path(output_path).unlink(missing_ok=True)
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, output_path, os.O_WRONLY | os.O_CREAT | os.O_EXCL,
                0o644),
               (os.POSIX_SPAWN_DUP2, 1, 2)]
    finished = threading.Event()
    start = time.perf_counter()
    # Its own session, so that ending it ends what it started in the foreground too.
    pid = os.posix_spawnp(argv[0], argv, env, file_actions=actions, setsid=True)
    watcher = threading.Thread(target=_end_when_stuck,
                               args=(pid, output_path, time.monotonic() + limit, finished))
    watcher.start()
    # Waiting without reaping keeps the process id, and with it the group's, from being
    # reused while the watcher may still signal it.
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    seconds = time.perf_counter() - start
    finished.set()
    watcher.join()
    _, status = os.waitpid(pid, 0)
    # A run ended by the watcher ends /usr/bin/time too, before it writes anything.
    figures = usage.read_text().split() if memory else []
    peak_rss_kib = int(figures[-1]) if figures else None
    return Timed(seconds, os.waitstatus_to_exitcode(status), peak_rss_kib,
                 read_text(output_path))


def _end_when_stuck(pid, output_path, deadline, finished):
    while not finished.wait(0.1):
        if time.monotonic() > deadline or failure_line(read_text(output_path)):
            os.killpg(pid, signal.SIGKILL)
            return


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode(errors="replace")


def expect_lines(run, expected, who):
    """Stops the bench unless the run ended well with exactly these progress lines."""
    if run.exit_code != 0 or run.output.splitlines() != expected:
        raise BenchError(f"{who} ended with {run.exit_code} and printed: {run.output!r}")


class JavaRecord:
    """The file that the fake java writes when it ran. Waiting for it both checks that the
    launcher was started and keeps it from overlapping the next measurement."""

    def __init__(self, path):
        self.path = path

    def clear(self):
        if os.path.exists(self.path):
            os.remove(self.path)

    def await_start(self, who, timeout=10):
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.path):
            if time.monotonic() > deadline:
                raise BenchError(f"{who} started no java within {timeout} s")
            time.sleep(0.05)
        os.remove(self.path)


def alternate(runs, *sides):
    """Runs each side `runs` times, the order reversed every other run so that no side always
    follows the same one; returns each side's results, in the order of `sides`."""
    results = [[] for _ in sides]
    for run in range(runs):
        order = list(enumerate(sides))
        if run % 2:
            order.reverse()
        for index, side in order:
            results[index].append(side())
    return results


def median(values):
    return statistics.median(values)


def relative_spread(values):
    """The median absolute deviation from the median, as a share of the median: how far a run
    strays from the typical one."""
    middle = statistics.median(values)
    return statistics.median(abs(value - middle) for value in values) / middle


def in_ms(seconds_list):
    return " ".join(f"{seconds * 1000:.1f}" for seconds in seconds_list)
