"""Plays seeds one after another and reports: a line per history, the shrunk plan of each
that failed, and the histories per minute."""
import random
import time

import plan as P
from history import play
from shrink import shrink


def run_seeds(seeds, fresh, deadline, shrink_seconds, verbose, windows=False):
    """Plays `seeds`, then (with `fresh`) one fresh seed, or fresh seeds until `deadline`;
    gives whether every history held."""
    started = time.monotonic()
    played = failed = 0
    queue = list(seeds)
    if fresh:
        queue.append(_fresh_seed())
    while queue:
        seed = queue.pop(0)
        history = P.draw_history(seed, windows)
        if verbose:
            print(history.describe(), flush=True)
        verdict = play(history, (lambda text: print(text, flush=True)) if verbose else None)
        played += 1
        found_after = time.monotonic() - started
        if verdict.passed:
            print(f"chaos: seed {seed} held ({len(history.runs)} runs, {history.config}, "
                  f"{verdict.seconds:.1f} s)", flush=True)
        else:
            failed += 1
            print(f"chaos: seed {seed} FAILED at run {verdict.failed_run + 1} of "
                  f"{len(history.runs)} ({history.config}), {found_after:.0f} s into this "
                  "chaos run:", flush=True)
            for number, text in verdict.broken:
                print(f"   invariant {number}: {text}", flush=True)
            if not verbose:
                print(history.describe(), flush=True)
            if shrink_seconds > 0:
                small = shrink(verdict, play, shrink_seconds,
                               say=lambda text: print(text, flush=True))
                print("   shrunk plan:\n" + small.history.describe(), flush=True)
                for number, text in small.broken:
                    print(f"   invariant {number}: {text}", flush=True)
            print(f"   replay: scripts/chaos --seed {seed}", flush=True)
        if not queue and fresh and deadline and time.monotonic() < deadline:
            queue.append(_fresh_seed())
    minutes = (time.monotonic() - started) / 60
    print(f"chaos: {played - failed} of {played} histories passed"
          f"{' under Wine' if windows else ''} "
          f"({played / minutes if minutes else 0:.1f} histories per minute)", flush=True)
    return failed == 0


def _fresh_seed():
    seed = random.SystemRandom().randrange(1 << 32)
    print(f"chaos: fresh seed {seed}", flush=True)
    return seed
