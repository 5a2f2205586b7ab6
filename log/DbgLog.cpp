// The debug log: the text stream of "Dbg.Log" and the unnamed mutex that
// serialises its writers, and free functions over them.
//
// Each writer holds the mutex for exactly one call, around building, writing
// and flushing its piece, so one call's characters never mix with another's.
// A line assembled from several calls (DbgLogIntDash, DbgLogText, then DbgLog)
// is not atomic: other threads' lines may fall between its pieces.
//
// Closing while other threads still write. A writer first counts itself in
// `writersInside`, then looks at `logState`; DbgLogClose first sets the state
// to closing, then waits until no writer is counted. Both sides use
// sequentially consistent atomics, so either the writer sees "closing" and
// leaves without touching the mutex or the stream, or the closer sees the
// writer and waits until it has finished. Hence the closing lines are the last
// bytes of the file, and no writer ever waits on a mutex handle that has been
// closed (a closed handle value may already name another object).
//
// Deferred lines (DbgLogDefer, from threads that must not write themselves)
// follow the rule stated above the deferred record below.
#include "DbgLog.h"
#include "DbgLogFormat.h"

#include <windows.h>

#include <sys/timeb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <ctime>

namespace {

FILE* dbgLogFile;     // null whenever the log is not open
HANDLE dbgLogMutex;   // null when none exists (then the writers run unguarded)

enum LogState : int { kClosed, kOpen, kClosing };
std::atomic<int> logState{kClosed};
std::atomic<int> writersInside{0};

// True when the stream stands at the start of a line, so that deferred lines
// may go out; written by the writers under the mutex.
bool atLineStart = true;

// ---- The deferred record ---------------------------------------------------
//
// The rule. Every deferred line is written as a line of its own, in the
// order recorded, before the next line that a writer starts (an "own" line),
// except in a flood. A flood begins with the 65th deferred line since the
// last own line, and goes on across own lines until an own line comes with
// no deferred line since the one before it. A flood's lines are counted per
// text; just before each own line (and at the close) every text counted
// since the last one is written as "<text> (<count> times)" (a count of one
// as the plain line), in the order the texts first came.
//
// No driver's questions come near 64 in a row, so a driver that does not
// flood gets every line, in its place; a flood costs 64 lines each time it
// begins (a driver that floods again after a quiet rebuild begins anew),
// then one line per text before each own line. Which lines are counted is decided as each
// is recorded, by its place in one atomic count, so the log depends only on
// the order of the deferred and own lines, never on when the record is
// looked at or how much each look takes out: a look writes only lines that
// are written one by one anyway.
//
// Recording. DbgLogDefer may run on a thread that the system does not know
// (a driver's own notification thread), where a wait or a file write kills
// the process, so it uses atomics in static memory only. A line to be
// written one by one claims a slot of a fixed ring (a bounded
// multi-producer queue: a slot's state says for which lap it is free or
// full); a flood's line is counted in a small table of texts. The writers
// empty the ring before every own line, so it holds at most the 64 lines
// that come between two own lines and never fills; should it fill all the same
// (a recording thread stopped halfway through its claim holds back every
// line after it), a line that finds it full is counted as a flood's line,
// so the log still tells how many lines of each text came.
//
// Whoever holds the writers' lock takes the lines out and writes them, but
// only between lines, never into a line that is being assembled from pieces.

// The deferred lines since the last own line: DbgLogDefer takes its line's
// place from it. An own line sets it back to 0, or to kLinesBeforeFlood while
// a flood goes on. 64-bit counts never wrap.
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
// so a few slots suffice; lines of texts beyond them are counted together
// and written as "Deferred lines lost: <count>".
constexpr std::uint64_t kNoPlace = ~std::uint64_t{0};
struct CountedText {
  std::atomic<const char*> text;
  std::atomic<std::uint64_t> count;
  std::atomic<std::uint64_t> first{kNoPlace};
};
CountedText countedTexts[16];
std::atomic<std::uint64_t> countedOther{0};

// Appends to a fixed char buffer, keeping it zero-terminated; what does not
// fit within `limit` characters is cut.
class TextCursor {
public:
  TextCursor(char* text, std::size_t limit) : text_(text), limit_(limit) { text_[0] = '\0'; }

  void Put(const char* piece) { Put(piece, std::strlen(piece)); }

  void Put(const char* piece, std::size_t count) {
    const std::size_t room = limit_ - length_;
    if (count > room) count = room;
    std::memcpy(text_ + length_, piece, count);
    length_ += count;
    text_[length_] = '\0';
  }

  void Put(char c) { Put(&c, 1); }

  void PutInt(int value) {
    char digits[16];   // _itoa in radix 10 needs at most 12 bytes
    _itoa(value, digits, 10);
    Put(digits);
  }

  void PutCount(std::uint64_t value) {
    char digits[24];   // at most 20 digits
    _ui64toa(value, digits, 10);
    Put(digits);
  }

private:
  char* text_;
  std::size_t limit_;
  std::size_t length_ = 0;
};

// One writer's line, assembled in a buffer of `Capacity` bytes that counts
// the line end (when the writer ends its line) and the zero byte. An overlong
// line loses its tail, never its "\n", and never runs past the buffer.
template <std::size_t Capacity, bool EndsLine>
class LogLine {
public:
  LogLine() : cursor_(text_, Capacity - 1 - (EndsLine ? 1 : 0)) {}

  TextCursor& Text() { return cursor_; }

  const char* Finish() {
    if (EndsLine) std::strcat(text_, "\n");
    return text_;
  }

private:
  char text_[Capacity];
  TextCursor cursor_;
};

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

// Lines wait in the ring; a look that finds none need not take the
// writers' lock (counts wait for an own line anyway).
bool DeferredWaiting() {
  return deferredTail.load() != deferredHead.load();
}

void WriteDeferredLine(const char* text) {
  LogLine<1024, true> line;
  line.Text().Put(text);
  std::fputs(line.Finish(), dbgLogFile);
}

// The lines in the ring, in their order. Takes at most one ring's worth, so
// that lines recorded meanwhile cannot keep it here.
bool WriteRecordedLines() {
  bool wrote = false;
  const char* text;
  for (std::uint64_t n = 0; n < kDeferredSlots && TakeDeferred(&text); ++n) {
    WriteDeferredLine(text);
    wrote = true;
  }
  return wrote;
}

// The counts since they were last written, one line per text in the order
// of each text's first counted line, then the lines of texts beyond the
// table.
bool WriteCounts() {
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
      WriteDeferredLine(counts[i].text);
      continue;
    }
    LogLine<1024, true> line;
    TextCursor& out = line.Text();
    out.Put(counts[i].text);
    out.Put(" (");
    out.PutCount(counts[i].count);
    out.Put(" times)");
    std::fputs(line.Finish(), dbgLogFile);
  }
  if (other != 0) {
    LogLine<160, true> line;
    line.Text().Put("Deferred lines lost: ");
    line.Text().PutCount(other);
    std::fputs(line.Finish(), dbgLogFile);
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

// Writes the lines in the ring; before an own line (ownLine) also the counts,
// and ends the stretch. Called only with the log writable and by a thread
// that may write (the writers' lock held, or the log closing); does nothing
// in the middle of a line.
void WriteDeferredLines(bool ownLine) {
  if (!atLineStart || draining.exchange(true, std::memory_order_acquire)) return;
  bool wrote = WriteRecordedLines();
  if (ownLine) {
    wrote = WriteCounts() || wrote;
    EndStretch();
  }
  if (wrote) std::fflush(dbgLogFile);
  draining.store(false, std::memory_order_release);
}

// A writer's stay inside the log: admitted only while the log is open, holds
// the mutex (when there is one) until it goes out of scope.
class WriterScope {
public:
  // Deferred lines go out first, so they stand before this writer's piece;
  // a writer's piece that starts a line is an own line (ownLine), a look
  // alone is not.
  explicit WriterScope(bool ownLine = true) {
    writersInside.fetch_add(1);
    admitted_ = logState.load() == kOpen;
    if (admitted_ && dbgLogMutex != nullptr) WaitForSingleObject(dbgLogMutex, INFINITE);
    if (CanWrite()) WriteDeferredLines(ownLine);
  }

  ~WriterScope() {
    if (admitted_ && dbgLogMutex != nullptr) ReleaseMutex(dbgLogMutex);
    writersInside.fetch_sub(1);
  }

  WriterScope(const WriterScope&) = delete;
  WriterScope& operator=(const WriterScope&) = delete;

  bool CanWrite() const { return admitted_ && dbgLogFile != nullptr; }

private:
  bool admitted_ = false;
};

// Writes a writer's piece and notes whether the stream now stands at the
// start of a line.
void Emit(const char* piece, bool flush) {
  const std::size_t length = std::strlen(piece);
  std::fputs(piece, dbgLogFile);
  if (flush) std::fflush(dbgLogFile);
  if (length != 0) atLineStart = piece[length - 1] == '\n';
}

// The mutex around the date and time pieces. DbgLogOpen and DbgLogClose call
// them while no writer is admitted, but they lock like a writer all the same.
class MutexHold {
public:
  MutexHold() {
    if (dbgLogMutex != nullptr) WaitForSingleObject(dbgLogMutex, INFINITE);
  }
  ~MutexHold() {
    if (dbgLogMutex != nullptr) ReleaseMutex(dbgLogMutex);
  }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;
};

// Appends the local date, "Saturday, December/13/2025 " (English names: the
// C runtime's default locale). No line end, no flush.
void DbgLogDate() {
  MutexHold hold;
  if (dbgLogFile == nullptr) return;
  __time64_t now;
  _time64(&now);
  const tm* local = _localtime64(&now);
  if (local == nullptr) return;
  char text[64];
  if (std::strftime(text, sizeof text, "%A, %B/%d/%Y ", local) == 0) return;
  std::fputs(text, dbgLogFile);
}

// Appends the local time "hh:mm:ss mmm" and a line end; no flush. The
// milliseconds come from a second reading of the clock.
void DbgLogTime() {
  MutexHold hold;
  if (dbgLogFile == nullptr) return;
  __time64_t now;
  _time64(&now);
  const tm* local = _localtime64(&now);
  if (local == nullptr) return;
  const int hours = local->tm_hour;
  const int minutes = local->tm_min;
  const int seconds = local->tm_sec;
  __timeb64 clock;
  _ftime64(&clock);
  char text[32];
  FormatTimeOfDay(hours, minutes, seconds, clock.millitm, text, sizeof text - 1);
  std::strcat(text, "\n");
  std::fputs(text, dbgLogFile);
}

void PutPadded(TextCursor& out, int value, int width) {
  if (width >= 3 && value < 100) out.Put('0');
  if (value < 10) out.Put('0');
  out.PutInt(value);
}

}  // namespace

void FormatFixed(double value, int digits, char* text, std::size_t capacity) {
  if (capacity == 0) return;
  TextCursor out(text, capacity - 1);
  int point = 0;
  int negative = 0;
  const char* figures = _fcvt(value, digits, &point, &negative);
  if (figures == nullptr) figures = "";
  if (negative) out.Put('-');
  if (point <= 0) {
    out.Put("0.");
    for (int i = point; i < 0; ++i) out.Put('0');
    out.Put(figures);
  } else {
    const std::size_t length = std::strlen(figures);
    const std::size_t whole = static_cast<std::size_t>(point) < length
                                  ? static_cast<std::size_t>(point) : length;
    out.Put(figures, whole);
    out.Put('.');
    out.Put(figures + whole);
  }
}

void FormatTimeOfDay(int hours, int minutes, int seconds, int milliseconds,
                     char* text, std::size_t capacity) {
  if (capacity == 0) return;
  TextCursor out(text, capacity - 1);
  PutPadded(out, hours, 2);
  out.Put(':');
  PutPadded(out, minutes, 2);
  out.Put(':');
  PutPadded(out, seconds, 2);
  out.Put(' ');
  PutPadded(out, milliseconds, 3);
}

void DbgLogOpen() {
  if (logState.load() != kClosed) return;   // already open: keep the log as it is

  // At most three generations; a missing file is simply skipped.
  std::remove("Dbg2.Log");
  std::rename("Dbg1.Log", "Dbg2.Log");
  std::rename("Dbg.Log", "Dbg1.Log");

  // Text mode: each "\n" reaches the file as CR LF.
  dbgLogFile = std::fopen("Dbg.Log", "wt");
  if (dbgLogFile == nullptr) return;   // silent: the run goes on without a log

  dbgLogMutex = CreateMutexA(nullptr, FALSE, nullptr);

  std::fputs("Debug log\n\n", dbgLogFile);
  std::fputs("Date: ", dbgLogFile);
  DbgLogDate();
  std::fputs("- Time started: ", dbgLogFile);
  DbgLogTime();
  std::fputs("\n", dbgLogFile);

  // Writers are admitted only now, so the opening lines always come first.
  atLineStart = true;
  logState.store(kOpen);
}

void DbgLogClose() {
  int open = kOpen;
  if (!logState.compare_exchange_strong(open, kClosing)) return;

  // No new writer gets in from here on; wait for those already inside.
  while (writersInside.load() != 0) Sleep(1);

  WriteDeferredLines(true);
  // A log to come starts with no stretch and no texts counted.
  linesSinceOwnLine.store(0);
  for (CountedText& counted : countedTexts)
    if (counted.count.load() == 0) {
      counted.text.store(nullptr);
      counted.first.store(kNoPlace);
    }
  std::fputs("\n\nShutting down debug logging system...\n", dbgLogFile);
  std::fputs("Date: ", dbgLogFile);
  DbgLogDate();
  std::fputs("- Time: ", dbgLogFile);
  DbgLogTime();
  std::fflush(dbgLogFile);
  std::fclose(dbgLogFile);
  dbgLogFile = nullptr;

  if (dbgLogMutex != nullptr) {
    WaitForSingleObject(dbgLogMutex, INFINITE);
    CloseHandle(dbgLogMutex);
    dbgLogMutex = nullptr;
  }
  logState.store(kClosed);
}

void DbgLog(const char* text) {
  WriterScope scope;
  if (!scope.CanWrite()) return;
  LogLine<1024, true> line;
  line.Text().Put(text);
  Emit(line.Finish(), true);
}

void DbgLogText(const char* text) {
  WriterScope scope;
  if (!scope.CanWrite()) return;
  Emit(text, false);
}

void DbgLogInt(const char* label, int value) {
  WriterScope scope;
  if (!scope.CanWrite()) return;
  LogLine<160, true> line;
  TextCursor& out = line.Text();
  out.Put(label);
  out.Put(": ");
  out.PutInt(value);
  Emit(line.Finish(), true);
}

void DbgLogIntDash(const char* label, int value) {
  WriterScope scope;
  if (!scope.CanWrite()) return;
  LogLine<160, false> line;
  TextCursor& out = line.Text();
  out.Put(label);
  out.Put(": ");
  out.PutInt(value);
  out.Put(" - ");
  Emit(line.Finish(), true);
}

void DbgLogIntPair(const char* label1, const char* label2, int value1, int value2) {
  WriterScope scope;
  if (!scope.CanWrite()) return;
  LogLine<256, true> line;
  TextCursor& out = line.Text();
  out.Put(label1);
  out.Put(": ");
  out.PutInt(value1);
  out.Put(", ");
  out.Put(label2);
  out.Put(": ");
  out.PutInt(value2);
  Emit(line.Finish(), true);
}

void DbgLogDouble(const char* label, double value, int digits) {
  WriterScope scope;
  if (!scope.CanWrite()) return;
  char number[64];   // at most 63 characters of number text
  if (value == 0.0) {
    std::strcpy(number, "0");
  } else {
    FormatFixed(value, digits, number, sizeof number);
  }
  LogLine<256, true> line;
  TextCursor& out = line.Text();
  out.Put(label);
  out.Put(": ");
  out.Put(number);
  Emit(line.Finish(), true);
}

namespace {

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

void DbgLogDefer(const char* text) {
  const std::uint64_t place = linesSinceOwnLine.fetch_add(1);
  if (place >= kLinesBeforeFlood || !KeepInRecord(text)) CountLine(text, place);
}

void DbgLogWriteDeferred() {
  if (!DeferredWaiting()) return;
  WriterScope scope(false);   // writes them when the log is open and between lines; no own line
}
