// The deferred record's clock (its contract: DeferredClock.h).
//
// The counter's rate is the slope between two readings of the pair (counter,
// performance counter). Each reading is the best of a few tries: the one
// whose two counter reads, taken around the performance counter's, lie
// closest together, so that a thread switch inside a try does not skew it.
// An invariant counter (every x86-64 processor of the last fifteen years)
// runs at one rate on every core, which the figure relies on.
#include "DeferredClock.h"

#include <windows.h>
#include <x86intrin.h>

#include <atomic>

namespace {

// Until the first measurement: a counter of 3 GHz, the right order for any
// processor that runs this program.
constexpr std::uint64_t kAssumedTicksPerSecond = 3000000000u;

std::atomic<std::uint64_t> ticksPerInterval{kAssumedTicksPerSecond / kDeferredLinesPerSecond};

// The tests' clock, while `manual` is set.
std::atomic<bool> manual{false};
std::atomic<std::uint64_t> manualNow{0};

// The writer's measurement: the first reading, the frequency of the
// performance counter, and the span of the last measurement in its counts.
struct Reading {
  std::uint64_t ticks;
  std::int64_t counter;
};
Reading first;
std::int64_t counterFrequency;   // 0 until measured
std::int64_t measuredSpan;
std::uint64_t measuredTicksPerInterval = kAssumedTicksPerSecond / kDeferredLinesPerSecond;

Reading Read() {
  Reading best{};
  std::uint64_t bestWidth = ~std::uint64_t{0};
  for (int i = 0; i < 5; ++i) {
    const std::uint64_t before = __rdtsc();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const std::uint64_t after = __rdtsc();
    if (after - before < bestWidth) {
      bestWidth = after - before;
      best = Reading{before + (after - before) / 2, counter.QuadPart};
    }
  }
  return best;
}

void Measure(const Reading& now) {
  measuredSpan = now.counter - first.counter;
  const double ticksPerSecond = static_cast<double>(now.ticks - first.ticks) *
                                static_cast<double>(counterFrequency) / static_cast<double>(measuredSpan);
  const std::uint64_t interval = static_cast<std::uint64_t>(ticksPerSecond / kDeferredLinesPerSecond);
  measuredTicksPerInterval = interval != 0 ? interval : 1;
  if (!manual.load()) ticksPerInterval.store(measuredTicksPerInterval);
}

}  // namespace

std::uint64_t DeferredNow() {
  if (manual.load(std::memory_order_relaxed)) return manualNow.load(std::memory_order_relaxed);
  return __rdtsc();
}

std::uint64_t DeferredTicksPerInterval() {
  return ticksPerInterval.load(std::memory_order_relaxed);
}

void CalibrateDeferredClock() {
  if (counterFrequency != 0) return;   // measured by an earlier open; refined since
  LARGE_INTEGER frequency;
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return;
  first = Read();
  Reading now;
  do {
    now = Read();
  } while (now.counter - first.counter < frequency.QuadPart / 500);
  counterFrequency = frequency.QuadPart;
  Measure(now);
}

void RefineDeferredClock() {
  if (counterFrequency == 0 || measuredSpan >= 60 * counterFrequency) return;
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  if (counter.QuadPart - first.counter < 4 * measuredSpan) return;
  Measure(Read());
}

void SetDeferredClockForTests(std::uint64_t ticksPerSecond, std::uint64_t now) {
  if (ticksPerSecond == 0) {
    manual.store(false);
    ticksPerInterval.store(measuredTicksPerInterval);
    return;
  }
  ticksPerInterval.store(ticksPerSecond / kDeferredLinesPerSecond);
  manualNow.store(now);
  manual.store(true);
}
