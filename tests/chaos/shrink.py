"""Shrinks a failing history: drops runs and faults while it still breaks the same
invariant, so that the report is the shortest story that does."""
import copy
import time


def smaller_histories(history):
    """Each history one step smaller than `history`: a run dropped (not the first), or one
    fault of one run dropped."""
    for index in range(1, len(history.runs)):
        shorter = copy.deepcopy(history)
        del shorter.runs[index]
        if shorter.upgrade_at is not None and shorter.upgrade_at >= len(shorter.runs):
            continue
        if shorter.upgrade_at is not None and index < shorter.upgrade_at:
            shorter.upgrade_at -= 1
        yield shorter
    for index, run in enumerate(history.runs):
        for field in ("machine", "server"):
            for position in range(len(getattr(run, field))):
                smaller = copy.deepcopy(history)
                del getattr(smaller.runs[index], field)[position]
                yield smaller
        for field, empty in (("offline", False), ("disk", None), ("kill", None),
                             ("second_copy", False)):
            if getattr(run, field) != empty:
                smaller = copy.deepcopy(history)
                setattr(smaller.runs[index], field, empty)
                yield smaller


def shrink(verdict, play, seconds, say=print):
    """The smallest failing verdict found within `seconds` of replays, starting from a
    failing `verdict`; `play` plays a history and gives its verdict."""
    wanted = set(verdict.invariants())
    best = verdict
    # Runs after the failing one played no part.
    best.history = copy.deepcopy(best.history)
    del best.history.runs[best.failed_run + 1:]
    if best.history.upgrade_at is not None and best.history.upgrade_at >= len(best.history.runs):
        best.history.upgrade_at = None
        best.history.config = "plain" if best.history.config == "upgrade" else best.history.config
    deadline = time.monotonic() + seconds
    progress = True
    while progress and time.monotonic() < deadline:
        progress = False
        for candidate in smaller_histories(best.history):
            if time.monotonic() >= deadline:
                break
            result = play(candidate)
            if not result.passed and wanted & set(result.invariants()):
                say(f"   shrunk to {len(candidate.runs)} runs, still breaks "
                    f"{sorted(wanted & set(result.invariants()))}")
                best = result
                del best.history.runs[best.failed_run + 1:]
                progress = True
                break
    return best

