// The clock of the deferred record (DeferredLines.h): the processor's
// time-stamp counter, read with one user-mode instruction, so that a thread
// the system does not know may read it; and the number of its ticks that make
// one emission interval of the flood rule, which the log's writer measures
// against the performance counter (the system's clock, which only a thread
// the system knows may ask) and publishes in an atomic.
//
// Who calls what.
// - DeferredNow and DeferredTicksPerInterval: any thread. They read the
//   counter and atomics in static memory, nothing else.
// - CalibrateDeferredClock and RefineDeferredClock: only the log's writer
//   (they call the system). The first open of the log measures for 2 ms,
//   busy; later writers refine the figure over the time since that
//   measurement (at four times the span of the last one, up to a minute),
//   which takes one reading of the performance counter per call.
// - SetDeferredClockForTests: the log's own tests, through the internal
//   target only.
#pragma once

#include <cstdint>

// Lines a second that the flood rule lets through in the long run: one per
// emission interval of 50 ms.
constexpr std::uint64_t kDeferredLinesPerSecond = 20;

std::uint64_t DeferredNow();
std::uint64_t DeferredTicksPerInterval();

void CalibrateDeferredClock();
void RefineDeferredClock();

// From this call on the clock stands at `now`, of a counter that runs at
// `ticksPerSecond`, until the next call; with ticksPerSecond 0 the record
// goes back to the processor's counter and the measured rate.
void SetDeferredClockForTests(std::uint64_t ticksPerSecond, std::uint64_t now);
