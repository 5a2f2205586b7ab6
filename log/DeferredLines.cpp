// The deferred record (its contract and the flood rule: DeferredLines.h).
//
// Recording. A line to be written one by one claims a slot of a fixed ring
// (a bounded multi-producer queue: a slot's state says for which lap it is
// free or full); a flood's line is counted in a small table of texts. The
// writer empties the ring before every own line, so it holds at most the 64
// lines that come between two own lines and never fills; should it fill all
// the same (a recording thread stopped halfway through its claim holds back
// every line after it), a line that finds it full is counted as a flood's
// line, so the log still tells how many lines of each text came.
#include "DeferredLines.h"
#include "LogText.h"

#include <atomic>
#include <cstdint>

namespace {

// The deferred lines since the last own line: RecordDeferredLine takes its
// line's place from it. An own line sets it back to 0, or to
// kLinesBeforeFlood while a flood goes on. 64-bit counts never wrap.
constexpr std::uint64_t kLinesBeforeFlood = 64;
std::atomic<std::uint64_t> linesSinceOwnLine{0};

// The ring. Slot i serves the positions i, i + N, i + 2N ...; for the
// position of lap L its state is 2L while free and 2L + 1 once its text is
// in.
constexpr std::uint64_t kDeferredSlots = 256;
struct DeferredSlot {
  std::atomic<std::uint64_t> state;
  std::atomic<const char*> text;
};
DeferredSlot deferredRing[kDeferredSlots];
std::atomic<std::uint64_t> deferredTail{0};  // next position to claim
std::atomic<std::uint64_t> deferredHead{0};  // next position to take; written by the drainer only
std::atomic<bool> draining{false};           // one drainer at a time, also without a mutex

// Counted lines per text, with the place of the first one since the counts
// were last written, which orders the count lines. A few texts are deferred,
// so a few slots suffice; lines of texts beyond them are counted together.
constexpr std::uint64_t kNoPlace = ~std::uint64_t{0};
struct CountedText {
  std::atomic<const char*> text;
  std::atomic<std::uint64_t> count;
  std::atomic<std::uint64_t> first{kNoPlace};
};
CountedText countedTexts[16];
std::atomic<std::uint64_t> countedOther{0};

// Takes the oldest deferred line; false when none is in (or the oldest
// claimed slot is still being filled).
bool TakeDeferred(const char** text) {
  const std::uint64_t head = deferredHead.load(std::memory_order_relaxed);
  DeferredSlot& slot = deferredRing[head % kDeferredSlots];
  const std::uint64_t full = 2 * (head / kDeferredSlots) + 1;
  if (slot.state.load(std::memory_order_acquire) != full) return false;
  *text = slot.text.load(std::memory_order_relaxed);
  slot.state.store(full + 1, std::memory_order_release);   // free for the next lap
  deferredHead.store(head + 1, std::memory_order_relaxed);
  return true;
}

void WriteDeferredLine(std::FILE* stream, const char* text) {
  LogLine<1024, true> line;
  line.Text().Put(text);
  std::fputs(line.Finish(), stream);
}

// The lines in the ring, in their order. Takes at most one ring's worth, so
// that lines recorded meanwhile cannot keep it here.
bool WriteRecordedLines(std::FILE* stream) {
  bool wrote = false;
  const char* text;
  for (std::uint64_t n = 0; n < kDeferredSlots && TakeDeferred(&text); ++n) {
    WriteDeferredLine(stream, text);
    wrote = true;
  }
  return wrote;
}

// The counts since they were last written, one line per text in the order
// of each text's first counted line, then the lines of texts beyond the
// table.
bool WriteCounts(std::FILE* stream) {
  struct Count {
    const char* text;
    std::uint64_t count;
    std::uint64_t first;
  };
  Count counts[sizeof countedTexts / sizeof countedTexts[0]];
  std::size_t n = 0;
  std::uint64_t other = countedOther.exchange(0);
  for (CountedText& counted : countedTexts) {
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

// An own line begins a new stretch: at 0, or at kLinesBeforeFlood when this
// one went beyond it, so that the flood goes on and ends at the next own
// line only if no deferred line came meanwhile.
void EndStretch() {
  std::uint64_t lines = linesSinceOwnLine.load();
  while (!linesSinceOwnLine.compare_exchange_weak(lines, lines > kLinesBeforeFlood ? kLinesBeforeFlood : 0)) {
  }
}

// Puts a line to be written one by one into the ring; false when the ring
// is full.
bool KeepInRecord(const char* text) {
  std::uint64_t position = deferredTail.load(std::memory_order_relaxed);
  for (;;) {
    DeferredSlot& slot = deferredRing[position % kDeferredSlots];
    const std::uint64_t freeState = 2 * (position / kDeferredSlots);
    const std::uint64_t state = slot.state.load(std::memory_order_acquire);
    if (state == freeState) {
      if (deferredTail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        slot.text.store(text, std::memory_order_relaxed);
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

void CountLine(const char* text, std::uint64_t place) {
  for (CountedText& counted : countedTexts) {
    const char* owner = nullptr;
    if (counted.text.compare_exchange_strong(owner, text) || owner == text) {
      std::uint64_t first = counted.first.load();
      while (place < first && !counted.first.compare_exchange_weak(first, place)) {
      }
      counted.count.fetch_add(1);
      return;
    }
  }
  countedOther.fetch_add(1);
}

}  // namespace

void RecordDeferredLine(const char* text) {
  const std::uint64_t place = linesSinceOwnLine.fetch_add(1);
  if (place >= kLinesBeforeFlood || !KeepInRecord(text)) CountLine(text, place);
}

bool DeferredLinesWaiting() {
  return deferredTail.load() != deferredHead.load();
}

void WriteDeferredLines(std::FILE* stream, bool ownLine) {
  if (draining.exchange(true, std::memory_order_acquire)) return;
  bool wrote = WriteRecordedLines(stream);
  if (ownLine) {
    wrote = WriteCounts(stream) || wrote;
    EndStretch();
  }
  if (wrote) std::fflush(stream);
  draining.store(false, std::memory_order_release);
}

void RestartDeferredLines() {
  linesSinceOwnLine.store(0);
  for (CountedText& counted : countedTexts)
    if (counted.count.load() == 0) {
      counted.text.store(nullptr);
      counted.first.store(kNoPlace);
    }
}
