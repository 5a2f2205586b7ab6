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
// are kept by the deferred record; its contract: DeferredLines.h, its clock:
// DeferredClock.h.
#include "DbgLog.h"
#include "DbgLogFormat.h"
#include "DeferredClock.h"
#include "DeferredLines.h"
#include "LogText.h"

#include <windows.h>

#include <sys/timeb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Deferred lines go out only here, where the stream stands at the start of
// a line. Called only with the log writable and by a thread that may write
// (the writers' lock held, or the log closing).
void WriteDeferred(bool ownLine) {
  if (atLineStart) WriteDeferredLines(dbgLogFile, ownLine);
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
    if (CanWrite()) WriteDeferred(ownLine);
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

  // The deferred record's rate, measured once, before any writer looks.
  CalibrateDeferredClock();

  // Writers are admitted only now, so the opening lines always come first.
  atLineStart = true;
  logState.store(kOpen);
}

void DbgLogClose() {
  int open = kOpen;
  if (!logState.compare_exchange_strong(open, kClosing)) return;

  // No new writer gets in from here on; wait for those already inside.
  while (writersInside.load() != 0) Sleep(1);

  WriteDeferred(true);
  RestartDeferredLines();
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

void DbgLogDefer(const char* text) {
  RecordDeferredLine(text);
}

void DbgLogWriteDeferred() {
  if (!DeferredLinesWaiting()) return;
  WriterScope scope(false);   // writes them when the log is open and between lines; no own line
}
