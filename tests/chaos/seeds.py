"""The seeds scripts/test replays every time, each kept because its history caught a fault
(the table in docs/testing.md says which)."""
FIXED_SEEDS = [
    0,    # a failed SHA-1 query deleted the complete archive: fetched three times in one run
    21,   # a refusal after busy answers replaced the kept bytes: fetched again from byte 0
    13,   # a runtime without rt.jar called startable because java was there: exit 0
    363,  # a cut signature deleted the downloaded jar: fetched twice
    5,    # a repair threw away the edited lib/net.properties
    7,    # a runtime of an earlier build (no manifest) without java: never repaired
    20,   # a silent proxy used up the release query's limit: every first run failed
    3,    # a trickled release API answer must end at its 30 s (and a later repair, as 7)
    1287, # a complete runtime beside an absent launcher-jre, both renames refused: fetched again
    869,  # a runtime whose rt.jar was cut to half, started from a read-only folder
    1163229845,  # a busy server's last try, the plain request, answered whole after a cut
    2980284021,  # every read failing: the C library aborts once the failure line is out
]
# The same for the Windows build under Wine (scripts/chaos --windows).
FIXED_WINDOWS_SEEDS = [1, 4, 5, 9]
