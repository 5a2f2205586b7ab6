// A seed clock for tests: every generator built with it sees the same,
// chosen "current time".
#pragma once

#include <time.h>

inline __time64_t g_fixedClockTime = 1700000000;

inline __time64_t FixedClock(__time64_t* out) {
    if (out != nullptr) {
        *out = g_fixedClockTime;
    }
    return g_fixedClockTime;
}
