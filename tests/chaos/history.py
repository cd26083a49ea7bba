"""Plays a whole history and checks the invariants after every run; stops at the first run
that breaks one."""
import dataclasses
import shutil
import tempfile
import time

import harness

import plan as P
from invariants import Expectations
from world import World

BASE_BOUND = 20.0  # a healthy run here takes a few seconds; an upgrade or repair is in it


@dataclasses.dataclass
class Verdict:
    history: P.History
    broken: list         # (invariant, text) of the failing run; empty when the history held
    failed_run: int      # index of that run, or None
    records: list        # the RunRecord of each run played
    seconds: float = 0.0

    @property
    def passed(self):
        return not self.broken

    def invariants(self):
        return sorted({number for number, _ in self.broken})


def bound_of(history, index, sizes):
    """How long run `index` may take, from its plan and the program's limits."""
    run = history.runs[index]
    bound = BASE_BOUND
    for fault in run.server:
        kind = fault[0]
        if kind == "stall":
            bound += 2 * fault[3]
        elif kind == "trickle":
            bound += fault[2] * (sizes[fault[1]] // (1 << 16) + 1) * 2
        elif kind == "status":
            bound += 16 if fault[1] not in (P.SHA1_QUERY, P.URL_QUERY) else 2
        elif kind == "api-trickle":
            # The answer takes longer than the 30 s that small answers get in all.
            bound = max(bound, 34.0)
        elif kind in ("cut", "ignore-ranges", "wrong-range", "redirect"):
            bound += 2
    if history.config == "silent-proxy":
        bound += 10  # the few seconds a proxy gets to accept, once per run
    if run.under_strace():
        bound += 10  # strace slows every call it looks at
    if harness.WINDOWS:
        bound += 20  # Wine starts slowly, and its first start makes the prefix's registry
    if run.second_copy:
        bound *= 2  # the second copy waits for the first
    return bound


def play(history, verbose=None):
    """Plays `history`; `verbose`, when given, is called with each run's report."""
    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="chaos-", dir=harness.WORK)
    world = World(history, work)
    expectations = Expectations(history, world.files)
    records = []
    try:
        for index in range(len(history.runs)):
            applied = [event for event in history.runs[index].machine
                       if world.apply_machine(event)]
            expectations.before_run(index, applied, world.data)
            record = world.play(index, bound_of(history, index, expectations.sizes))
            records.append(record)
            broken = list(expectations.check(index, record, world))
            if verbose:
                verbose(report_of_run(history, record, broken))
            if broken:
                return Verdict(history, broken, index, records, time.monotonic() - started)
        return Verdict(history, [], None, records, time.monotonic() - started)
    finally:
        world.close()
        shutil.rmtree(work, ignore_errors=True)


def report_of_run(history, record, broken):
    lines = [f"-- run {record.index + 1} ({P.describe_run(history.runs[record.index])})"]
    for copy, outcome in enumerate(record.outcomes):
        how = ("killed by the plan" if outcome.killed else
               "still running at its bound" if outcome.timed_out else
               "failure report, process stayed" if outcome.stayed else
               f"exit {outcome.exit_code}")
        lines.append(f"   copy {copy + 1}: {how} after {outcome.seconds:.1f} s; output:")
        lines += ["     " + line for line in outcome.stdout.splitlines()]
    lines.append(f"   data folder: {' '.join(record.entries)}")
    lines.append("   log:")
    lines += ["     " + line for line in record.log.splitlines()]
    lines += [f"   BROKEN invariant {number}: {text}" for number, text in broken]
    return "\n".join(lines)
