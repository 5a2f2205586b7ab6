// The record of deferred lines: log lines from threads that must not write
// themselves (a driver's callback may run on a thread the system does not
// know, where even a mutex or a file write can kill the process), kept until
// a thread that may write puts them into the log. The debug log (DbgLog.cpp)
// is its only user; other code goes through DbgLogDefer and
// DbgLogWriteDeferred.
//
// Who calls what.
// - RecordDeferredLine: any thread, known to the system or not. It reads the
//   processor's time-stamp counter and uses atomics in static memory only; it
//   makes no system or C-runtime call, never waits and never fails. `text`
//   must be a string constant: only its address is kept.
// - DeferredLinesWaiting: any thread; whether a look would write anything
//   (lines waiting, or the counts of a flood that is over), so that a look
//   that would not need not take the writers' lock.
// - WriteDeferredLines and RestartDeferredLines: only the log's writer, a
//   thread that holds the writers' lock or closes the log, and only between
//   lines, never into a line that is being assembled from pieces. The log
//   calls WriteDeferredLines before every line that a writer starts (an "own"
//   line, ownLine true), for DbgLogWriteDeferred (a look, ownLine false) and
//   at the close (ownLine true), then RestartDeferredLines. A second writer
//   that comes while one writes (a log without its mutex) returns at once.
//
// The rule: a token bucket, decided as each line is recorded (the generic
// cell rate algorithm over the time stamp the line is recorded at). The
// bucket holds 64 lines and refills at 20 lines a second (one per interval
// of 50 ms); it starts full with each log. A line the bucket admits takes a
// token and is written as a line of its own, in the order recorded, at the
// next look or before the next own line, whichever comes first. The first
// line it cannot admit begins a flood. In a flood every line is counted per
// text and takes no token, so the bucket refills; the flood ends at the first
// moment the bucket is full again, 3.2 s after the burst that emptied it.
// The counts of a flood stand where it ended among the deferred lines: just
// before the first line recorded after its end (which is admitted), or, when
// a look comes first, after the lines recorded before the end. Counts of a
// flood that goes on are written before each own line (and at the close),
// and the flood goes on. Counts are written as "<text> (<count> times)" (a
// count of one as the plain line), one line per text in the order the texts
// first came since the counts were last written; lines of more texts than
// the record can count apart (16 per flood) are written together as
// "Deferred lines lost: <count>".
//
// What that guarantees. A driver that sends at most 20 lines a second, for
// as long as it likes, gets every line as its own line, in its place, and
// one that sends up to 64 at once does too, after a quiet of 3.2 s. One that
// sends without pause gets 64 lines, a count line per text, 64 lines, ...:
// about 20 lines a second. A slow driver after a flood gets its lines one by
// one again from the flood's end on.
//
// Deterministic in the looks. Which lines are written one by one, which are
// counted and where each flood's counts stand depend only on the order and
// the time stamps of the recorded lines and on the own lines, never on when
// the record is looked at or how much each look takes out:
// - the bucket's state is one atomic word (the theoretical arrival time, a
//   flood bit and the parity of the flood's number), changed by
//   compare-exchange, so each line is decided once, as it is recorded;
// - a flood's end is a moment in the record's own time. The line that finds
//   it past ends it and puts a mark for the flood's counts in the ring with
//   itself, so the counts stand just before it. A look that finds the ring
//   empty and, on the writer's own clock, the end at least one interval past
//   ends the flood itself and writes the counts there: after every line
//   recorded before the end and before every line recorded after, the same
//   place. (The interval of margin leaves time to a recording thread that
//   read the clock just before the end to count its line; only a thread
//   stopped that long between its two steps would have its line counted
//   with the next counts written, which keeps the totals true.)
// - the counts go to one of two tables, by the parity of the flood's number,
//   so that the counts of a flood that has ended but are not yet written do
//   not mix with the next flood's. Only a writer more than a whole flood
//   behind (seconds without a look or an own line) lets a third flood count
//   into the table of the first before that one's counts are written: then
//   they are written together, early, at the first one's place; the totals
//   stay true.
//
// The ring of lines to be written one by one holds 256. The bucket lets at
// most 64 lines plus 20 a second into it, and the writer looks every 10 ms
// while a driver is open, so it fills only when nothing looks for seconds;
// a line that finds it full is counted all the same (written before the next
// own line or with the next flood's counts), so the log still tells how many
// lines of each text came.
#pragma once

#include <cstdio>

void RecordDeferredLine(const char* text);
bool DeferredLinesWaiting();

// Writes the lines waiting to be written one by one to `stream`, with the
// counts of each flood that ended among them; before an own line (ownLine)
// also the counts of a flood that goes on. Flushes the stream when it wrote
// anything.
void WriteDeferredLines(std::FILE* stream, bool ownLine);
// After the last WriteDeferredLines of a log: a log to come starts with a
// full bucket, no flood and no texts counted.
void RestartDeferredLines();
