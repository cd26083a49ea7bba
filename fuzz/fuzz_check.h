#pragma once

#include <cstdio>
#include <cstdlib>

// A broken invariant is a finding: say which, and stop so that libFuzzer keeps the input.
inline void require(bool holds, const char* invariant) {
    if (holds)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}
