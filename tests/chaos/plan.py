"""A history drawn from one seed: the configuration it keeps, and for each of its runs what
the world does before and during it. Everything random comes from one random.Random, so a
seed is a history; a plan prints as a few short lines and can be shrunk by dropping parts."""
import dataclasses
import random

ARCHIVE = "/launcher-jre.zip"
NEXT_ARCHIVE = "/launcher-jre-next.zip"
JAR = "/QUORL.jar"
SIGNATURE = "/QUORL.jar.sig"
SHA1_QUERY = "sha1"          # the release API's two answers, named by their field
URL_QUERY = "downloadUrl"

CONFIGS = ("plain", "signed", "pinned", "upgrade", "proxy", "silent-proxy")
# Files of the runtime the launcher can't start without, and the player's settings among them.
CORE_FILES = ("bin/java", "lib/rt.jar", "lib/ext/jfxrt.jar")
# Those without which its java does not run at all.
JAVA_NEEDS = ("bin/java", "lib/rt.jar")
SETTINGS_FILE = "lib/net.properties"
BUSY = (408, 429, 500, 502, 503)
REFUSED = (403, 404)


@dataclasses.dataclass
class Run:
    """What the world does before and during one run. A fault is a tuple whose first item
    names its kind (see `describe`)."""
    machine: list = dataclasses.field(default_factory=list)  # done to the data folder before
    server: list = dataclasses.field(default_factory=list)   # what the servers do
    offline: bool = False                                     # no server: connections refused
    disk: tuple = None  # ("inject", call, error, n), ("hold-runtimes", error) or ("read-only",)
    kill: tuple = None                                        # ("line", text) or ("bytes", path, n)
    second_copy: bool = False

    def under_strace(self):
        """Whether a disk fault is injected into the program's system calls."""
        return self.disk is not None and self.disk[0] != "read-only"

    def healthy(self):
        """Nothing goes wrong during the run (what was done before it may still need mending)."""
        return not (self.server or self.offline or self.disk or self.kill or self.second_copy or
                    any(event[0] == "hold" for event in self.machine))


@dataclasses.dataclass
class History:
    seed: int
    config: str
    upgrade_at: int  # the run from which the newer build runs; None without an upgrade
    runs: list

    def describe(self):
        lines = [f"seed {self.seed}: config {self.config}" +
                 (f", newer build from run {self.upgrade_at + 1}" if self.upgrade_at is not None
                  else "")]
        for index, run in enumerate(self.runs):
            lines.append(f"  run {index + 1}: {describe_run(run)}")
        return "\n".join(lines)


def describe_run(run):
    parts = [describe(f) for f in run.machine]
    parts += [describe(f) for f in run.server]
    if run.offline:
        parts.append("servers down")
    if run.disk:
        parts.append(describe(run.disk))
    if run.kill:
        parts.append(describe(run.kill))
    if run.second_copy:
        parts.append("a second copy at once")
    return "; ".join(parts) or "healthy world"


def describe(fault):
    kind, *rest = fault
    texts = {
        "remove": "player removes {0}",
        "truncate": "player truncates {0} to half",
        "edit-settings": "player edits " + SETTINGS_FILE,
        "hold": "another program holds {0} (sharing {1})",
        "drop-manifest": "runtime as an earlier build left it (no manifest)",
        "drop-manifest-and-java": "runtime as an earlier build left it (no manifest), "
                                  "then its java removed",
        "cut": "{0} cut after {1:.0%}",
        "stall": "{0} stalls {2:.1f} s at {1:.0%}",
        "trickle": "{0} trickles ({1:.2f} s per 64 KiB)",
        "status": "{0} answered {1}",
        "wrong-sha1": "release API names a wrong SHA-1",
        "ignore-ranges": "{0} ignores ranges",
        "wrong-range": "{0} answers ranges from the wrong byte",
        "new-validators": "{0} redeployed (new ETag)",
        "redirect": "{0} redirected",
        "api-trickle": "release API's {0} answer trickles ({1:.1f} s a byte)",
        "inject": "disk: call {0} fails with {1} at use {2}",
        "hold-runtimes": "a scanner holds the new and the old runtime: their renames fail with {0}",
        "read-only": "data folder read-only",
        "line": "program killed at \"{0}\"",
        "bytes": "program killed after {1} bytes of {0}",
    }
    return texts[kind].format(*rest)


def draw_history(seed, windows=False):
    """The history of `seed`; under Wine a smaller one, with the Windows build's own faults
    (files held by other programs) instead of the disk's."""
    rng = random.Random(seed)
    if windows:
        return draw_windows_history(rng, seed)
    config = rng.choice(CONFIGS)
    count = rng.randint(2, 10)
    upgrade_at = rng.randint(1, count - 1) if config == "upgrade" else None
    runs = [draw_run(rng, config, index, upgrade_at) for index in range(count)]
    # Every history must converge: its last run meets a healthy world.
    runs[-1] = Run(machine=runs[-1].machine)
    return History(seed, config, upgrade_at, runs)


def draw_run(rng, config, index, upgrade_at):
    run = Run()
    archive = NEXT_ARCHIVE if upgrade_at is not None and index >= upgrade_at else ARCHIVE
    files = [archive, JAR] + ([SIGNATURE] if config == "signed" else [])
    if index > 0 and rng.random() < 0.35:
        run.machine.append(draw_machine_event(rng, config))
    if rng.random() < 0.12:
        run.offline = True
    else:
        for _ in range(rng.choice((0, 0, 1, 1, 2))):
            fault = draw_server_fault(rng, files)
            # Statuses for a file often follow a cut of it: bytes kept, then a busy server.
            if fault[0] == "status" and fault[1] in files and rng.random() < 0.5:
                run.server.append(("cut", fault[1], round(rng.uniform(0.25, 0.95), 2)))
            run.server.append(fault)
        # A trickled answer is timed against its own limit, so it comes alone.
        trickled = [fault for fault in run.server if fault[0] == "api-trickle"]
        run.server = trickled[:1] or run.server
    # The first run of a newer build swaps runtimes: renames are what it must not lose to.
    swaps = upgrade_at is not None and index == upgrade_at
    if rng.random() < (0.4 if swaps else 0.12):
        run.disk = draw_disk_fault(rng, swaps)
    if rng.random() < 0.12:
        run.kill = draw_kill(rng, files)
    if rng.random() < 0.08:
        run.second_copy = True
    return run


def draw_machine_event(rng, config):
    kinds = ["remove", "remove", "truncate", "drop-manifest", "drop-manifest-and-java"]
    if config not in ("pinned",):  # the pinned archive carries no settings file
        kinds += ["edit-settings", "edit-settings"]
    kind = rng.choice(kinds)
    if kind in ("remove", "truncate"):
        return (kind, rng.choice(CORE_FILES[1:] if kind == "truncate" else CORE_FILES))
    return (kind,)


def draw_server_fault(rng, files):
    kind = rng.choices(["cut", "stall", "trickle", "status", "api-status", "wrong-sha1",
                        "ignore-ranges", "wrong-range", "new-validators", "redirect",
                        "api-trickle"],
                       weights=[6, 2, 1, 5, 4, 1, 2, 1, 2, 2, 0.6])[0]
    path = rng.choice(files)
    if kind == "cut":
        return ("cut", path, round(rng.uniform(0.25, 0.95), 2))
    if kind == "stall":
        return ("stall", path, round(rng.uniform(0.1, 0.9), 2), round(rng.uniform(0.5, 3.0), 1))
    if kind == "trickle":
        return ("trickle", path, round(rng.uniform(0.01, 0.05), 2))
    if kind == "status":
        count = rng.randint(1, 7)
        codes = [rng.choice(BUSY) for _ in range(count)]
        if rng.random() < 0.4:
            codes.append(rng.choice(REFUSED))
        return ("status", path, codes)
    if kind == "api-status":
        return ("status", rng.choice((SHA1_QUERY, URL_QUERY)),
                [rng.choice(BUSY + REFUSED) for _ in range(rng.randint(1, 3))])
    if kind == "api-trickle":
        return ("api-trickle", rng.choice((SHA1_QUERY, URL_QUERY)), 0.9)
    if kind == "wrong-sha1":
        return ("wrong-sha1",)
    return (kind, path)


def draw_disk_fault(rng, swaps=False):
    # A scanner that holds files of the new runtime and of the old one set aside refuses the
    # swap's second rename and its undoing, whatever the count of renames before them.
    if swaps and rng.random() < 0.3:
        return ("hold-runtimes", rng.choice(("EACCES", "EBUSY")))
    if rng.random() < 0.2:
        return ("read-only",)
    call = "rename" if swaps and rng.random() < 0.5 else \
        rng.choice(("write", "write", "fsync", "rename", "rename", "openat", "read"))
    when = str(rng.randint(1, 10 if call == "rename" else 60))
    # A fault that stays (a file an antivirus holds) fails that call from then on; not for
    # write, which would also silence the failure report the run's verdict is read from.
    if rng.random() < 0.3 and call != "write":
        when += "+"
    return ("inject", call, rng.choice(("ENOSPC", "EIO")), when)


def draw_kill(rng, files):
    if rng.random() < 0.4:
        return ("line", rng.choice(("Download JRE", "Check Download Archive", "Extract JRE",
                                    "Download Launcher", "Verify Launcher")))
    return ("bytes", rng.choice(files[:2]), rng.randint(10_000, 2_000_000))


# Files another program may hold while the Windows build runs: a game's java, a scanner
# reading the runtime or the jar, a viewer of the log.
HELD_FILES = ("launcher-jre/bin/java.exe", "launcher-jre/lib/rt.jar", "Launcher.jar",
              "launcher.log")


def draw_windows_history(rng, seed):
    config = rng.choice(("plain", "upgrade"))
    count = rng.randint(2, 4)
    upgrade_at = rng.randint(1, count - 1) if config == "upgrade" else None
    runs = []
    for index in range(count):
        run = Run()
        archive = NEXT_ARCHIVE if upgrade_at is not None and index >= upgrade_at else ARCHIVE
        if index > 0 and rng.random() < 0.6:
            run.machine.append(("hold", rng.choice(HELD_FILES), rng.choice(("read", "nothing"))))
        if index > 0 and rng.random() < 0.3:
            run.machine.append(draw_machine_event(rng, config))
        if rng.random() < 0.4:
            run.server.append(("cut", rng.choice((archive, JAR)), round(rng.uniform(0.25, 0.95), 2)))
        if rng.random() < 0.15:
            run.second_copy = True
        runs.append(run)
    runs[-1] = Run(machine=[event for event in runs[-1].machine if event[0] != "hold"])
    return History(seed, config, upgrade_at, runs)
