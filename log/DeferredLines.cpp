// The deferred record (its contract and the flood rule: DeferredLines.h).
//
// Recording. RecordDeferredLine reads the clock, then decides its line
// against the bucket's state word. A line to be written one by one claims a
// slot of a fixed ring (a bounded multi-producer queue: a slot's state says
// for which lap it is free or full); the first line after a flood carries in
// its slot the mark that puts that flood's counts before it. A flood's line
// is counted in the table of its flood's parity.
#include "DeferredLines.h"
#include "DeferredClock.h"
#include "LogText.h"

#include <atomic>
#include <cstdint>

namespace {

// The bucket of the generic cell rate algorithm, in one word: the
// theoretical arrival time (TAT) in the clock's ticks, modulo 2^62, above
// two bits: a flood goes on, and the parity of the number of the flood that
// goes on or came last. The bucket is full at time t when TAT <= t. A line
// at t is admitted while TAT - t is at most 63 intervals (so a full bucket
// lets 64 through at once) and sets TAT to max(TAT, t) + 1 interval; a line
// it cannot admit begins a flood, which leaves TAT where it is. The word 0 is
// a full bucket, no flood, and flood parity 0.
constexpr std::uint64_t kBurstLines = 64;
constexpr int kTimeShift = 2;
constexpr std::uint64_t kParityBit = 2;
constexpr std::uint64_t kFloodBit = 1;
std::atomic<std::uint64_t> bucket{0};

std::uint64_t BucketState(std::uint64_t tat, unsigned parity, bool flood) {
  return (tat << kTimeShift) | (parity != 0 ? kParityBit : 0) | (flood ? kFloodBit : 0);
}
std::uint64_t TatOf(std::uint64_t state) { return state >> kTimeShift; }
unsigned ParityOf(std::uint64_t state) { return (state & kParityBit) != 0 ? 1 : 0; }
bool Flooding(std::uint64_t state) { return (state & kFloodBit) != 0; }

// How far the TAT lies ahead of `now`, in ticks (negative: behind, the bucket
// is full), with both taken modulo 2^62 as the word keeps them. No line sets
// the TAT more than 64 intervals ahead of its own time, so one further ahead
// than that and an interval is the 0 of a new log or one so old that the
// counter has since wrapped its 62 bits: either way the bucket is full.
std::int64_t Ahead(std::uint64_t state, std::uint64_t now, std::uint64_t interval) {
  const std::int64_t ahead = static_cast<std::int64_t>((TatOf(state) - now) << kTimeShift) >> kTimeShift;
  return ahead > static_cast<std::int64_t>((kBurstLines + 1) * interval) ? -1 : ahead;
}

// The writer ends a flood only once its clock is an interval past the end
// (DeferredLines.h: a recording thread that read the clock just before the
// end has counted its line by then).
bool OverForTheWriter(std::uint64_t state) {
  const std::uint64_t interval = DeferredTicksPerInterval();
  return Flooding(state) && Ahead(state, DeferredNow(), interval) <= -static_cast<std::int64_t>(interval);
}

// The ring. Slot i serves the positions i, i + N, i + 2N ...; for the
// position of lap L its state is 2L while free and 2L + 1 once its text is
// in. `countsFirst` is 0, or 1 + the parity of the flood whose counts go
// before the slot's line.
constexpr std::uint64_t kDeferredSlots = 256;
struct DeferredSlot {
  std::atomic<std::uint64_t> state;
  std::atomic<const char*> text;
  std::atomic<unsigned> countsFirst;
};
DeferredSlot deferredRing[kDeferredSlots];
std::atomic<std::uint64_t> deferredTail{0};  // next position to claim
std::atomic<std::uint64_t> deferredHead{0};  // next position to take; written by the drainer only
std::atomic<bool> draining{false};           // one drainer at a time, also without a mutex

// Counted lines per text, with the place of the first one since the counts
// were last written, which orders the count lines; one table per flood
// parity. A few texts are deferred, so a few slots suffice; lines of texts
// beyond them are counted together.
constexpr std::uint64_t kNoPlace = ~std::uint64_t{0};
struct CountedText {
  std::atomic<const char*> text;
  std::atomic<std::uint64_t> count;
  std::atomic<std::uint64_t> first{kNoPlace};
};
struct CountTable {
  CountedText texts[16];
  std::atomic<std::uint64_t> other{0};
};
CountTable countTables[2];
std::atomic<std::uint64_t> countedLines{0};   // gives each counted line its place

// The parity of the last flood whose counts were written at its end; read
// by DeferredLinesWaiting, written by the drainer only.
std::atomic<unsigned> endWritten{0};

// Takes the oldest deferred line; false when none is in (or the oldest
// claimed slot is still being filled).
bool TakeDeferred(const char** text, unsigned* countsFirst) {
  const std::uint64_t head = deferredHead.load(std::memory_order_relaxed);
  DeferredSlot& slot = deferredRing[head % kDeferredSlots];
  const std::uint64_t full = 2 * (head / kDeferredSlots) + 1;
  if (slot.state.load(std::memory_order_acquire) != full) return false;
  *text = slot.text.load(std::memory_order_relaxed);
  *countsFirst = slot.countsFirst.load(std::memory_order_relaxed);
  slot.state.store(full + 1, std::memory_order_release);   // free for the next lap
  deferredHead.store(head + 1, std::memory_order_relaxed);
  return true;
}

bool RingEmpty() {
  return deferredTail.load() == deferredHead.load(std::memory_order_relaxed);
}

void WriteDeferredLine(std::FILE* stream, const char* text) {
  LogLine<1024, true> line;
  line.Text().Put(text);
  std::fputs(line.Finish(), stream);
}

// A table's counts since they were last written, one line per text in the
// order of each text's first counted line, then the lines of texts beyond
// the table.
bool WriteCounts(std::FILE* stream, CountTable& table) {
  struct Count {
    const char* text;
    std::uint64_t count;
    std::uint64_t first;
  };
  Count counts[sizeof table.texts / sizeof table.texts[0]];
  std::size_t n = 0;
  std::uint64_t other = table.other.exchange(0);
  for (CountedText& counted : table.texts) {
    const std::uint64_t count = counted.count.exchange(0);
    if (count == 0) continue;
    Count next{counted.text.load(), count, counted.first.exchange(kNoPlace)};
    if (next.text == nullptr) {   // counted into a slot the close had just freed
      other += count;
      continue;
    }
    std::size_t i = n++;
    for (; i > 0 && counts[i - 1].first > next.first; --i) counts[i] = counts[i - 1];
    counts[i] = next;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (counts[i].count == 1) {
      WriteDeferredLine(stream, counts[i].text);
      continue;
    }
    LogLine<1024, true> line;
    TextCursor& out = line.Text();
    out.Put(counts[i].text);
    out.Put(" (");
    out.PutCount(counts[i].count);
    out.Put(" times)");
    std::fputs(line.Finish(), stream);
  }
  if (other != 0) {
    LogLine<160, true> line;
    line.Text().Put("Deferred lines lost: ");
    line.Text().PutCount(other);
    std::fputs(line.Finish(), stream);
  }
  return n != 0 || other != 0;
}

bool WriteEndOfFlood(std::FILE* stream, unsigned parity) {
  endWritten.store(parity, std::memory_order_relaxed);
  return WriteCounts(stream, countTables[parity]);
}

// The lines in the ring, in their order, each flood's counts before the line
// that carries its mark. Takes at most one ring's worth, so that lines
// recorded meanwhile cannot keep it here.
bool WriteRecordedLines(std::FILE* stream) {
  bool wrote = false;
  const char* text;
  unsigned countsFirst;
  for (std::uint64_t n = 0; n < kDeferredSlots && TakeDeferred(&text, &countsFirst); ++n) {
    if (countsFirst != 0) wrote = WriteEndOfFlood(stream, countsFirst - 1) || wrote;
    WriteDeferredLine(stream, text);
    wrote = true;
  }
  return wrote;
}

// After the ring's lines: the counts of a flood that is over and that no
// mark has brought, at the flood's place, which is here only when every line
// claimed so far is written (otherwise a later look comes to it). A flood
// that goes on while the writer's clock says it is over is ended here; one
// that a line has ended shows no flood bit and a parity whose end is not
// written yet, and its mark is then still on its way (whose counts it
// finds written) or was lost to a full ring.
bool WriteFloodOver(std::FILE* stream) {
  std::uint64_t state = bucket.load();
  for (;;) {
    if (!RingEmpty()) return false;
    const unsigned parity = ParityOf(state);
    if (!Flooding(state))
      return parity != endWritten.load(std::memory_order_relaxed) && WriteEndOfFlood(stream, parity);
    if (!OverForTheWriter(state)) return false;
    if (bucket.compare_exchange_weak(state, BucketState(TatOf(state), parity, false)))
      return WriteEndOfFlood(stream, parity);
  }
}

// Puts a line to be written one by one into the ring; false when the ring
// is full.
bool KeepInRecord(const char* text, unsigned countsFirst) {
  std::uint64_t position = deferredTail.load(std::memory_order_relaxed);
  for (;;) {
    DeferredSlot& slot = deferredRing[position % kDeferredSlots];
    const std::uint64_t freeState = 2 * (position / kDeferredSlots);
    const std::uint64_t state = slot.state.load(std::memory_order_acquire);
    if (state == freeState) {
      if (deferredTail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        slot.text.store(text, std::memory_order_relaxed);
        slot.countsFirst.store(countsFirst, std::memory_order_relaxed);
        slot.state.store(freeState + 1, std::memory_order_release);
        return true;
      }
    } else if (state < freeState) {
      return false;   // the slot still holds last lap's line: the ring is full
    } else {
      position = deferredTail.load(std::memory_order_relaxed);   // claimed by another thread
    }
  }
}

void CountLine(CountTable& table, const char* text) {
  const std::uint64_t place = countedLines.fetch_add(1);
  for (CountedText& counted : table.texts) {
    const char* owner = nullptr;
    if (counted.text.compare_exchange_strong(owner, text) || owner == text) {
      std::uint64_t first = counted.first.load();
      while (place < first && !counted.first.compare_exchange_weak(first, place)) {
      }
      counted.count.fetch_add(1);
      return;
    }
  }
  table.other.fetch_add(1);
}

}  // namespace

void RecordDeferredLine(const char* text) {
  const std::uint64_t now = DeferredNow();
  const std::uint64_t interval = DeferredTicksPerInterval();
  const std::int64_t tolerance = static_cast<std::int64_t>((kBurstLines - 1) * interval);
  std::uint64_t state = bucket.load();
  for (;;) {
    const std::int64_t ahead = Ahead(state, now, interval);
    const unsigned parity = ParityOf(state);
    const bool flooding = Flooding(state);
    if (flooding && ahead > 0) {   // in the flood: counted, and no token taken
      CountLine(countTables[parity], text);
      return;
    }
    if (ahead <= tolerance) {
      // Admitted; the first line after a flood ends it and carries its counts.
      const std::uint64_t tat = (ahead < 0 ? now : TatOf(state)) + interval;
      if (bucket.compare_exchange_weak(state, BucketState(tat, parity, false))) {
        // A full ring counts the line for the next counts written.
        if (!KeepInRecord(text, flooding ? 1 + parity : 0)) CountLine(countTables[parity ^ 1], text);
        return;
      }
    } else if (bucket.compare_exchange_weak(state, BucketState(TatOf(state), parity ^ 1, true))) {
      CountLine(countTables[parity ^ 1], text);   // the first line of a flood
      return;
    }
  }
}

bool DeferredLinesWaiting() {
  if (!RingEmpty()) return true;
  const std::uint64_t state = bucket.load();
  if (Flooding(state)) return OverForTheWriter(state);
  return ParityOf(state) != endWritten.load(std::memory_order_relaxed);
}

void WriteDeferredLines(std::FILE* stream, bool ownLine) {
  if (draining.exchange(true, std::memory_order_acquire)) return;
  RefineDeferredClock();
  bool wrote = WriteRecordedLines(stream);
  wrote = WriteFloodOver(stream) || wrote;
  if (ownLine) {
    // The counts of a flood that goes on, after any that an older flood left
    // (lines that found the ring full, or a mark lost to it).
    const std::uint64_t state = bucket.load();
    const unsigned older = ParityOf(state) ^ (Flooding(state) ? 1 : 0);
    wrote = WriteCounts(stream, countTables[older]) || wrote;
    wrote = WriteCounts(stream, countTables[older ^ 1]) || wrote;
  }
  if (wrote) std::fflush(stream);
  draining.store(false, std::memory_order_release);
}

void RestartDeferredLines() {
  bucket.store(0);
  endWritten.store(0);
  for (CountTable& table : countTables)
    for (CountedText& counted : table.texts)
      if (counted.count.load() == 0) {
        counted.text.store(nullptr);
        counted.first.store(kNoPlace);
      }
}
