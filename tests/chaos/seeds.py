"""The seeds scripts/test replays every time, each kept because its history caught a fault
once (docs/testing.md lists what each one caught)."""
FIXED_SEEDS = []
# The same for the Windows build under Wine (scripts/chaos --windows).
FIXED_WINDOWS_SEEDS = []
