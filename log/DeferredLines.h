// The record of deferred lines: log lines from threads that must not write
// themselves (a driver's callback may run on a thread the system does not
// know, where even a mutex or a file write can kill the process), kept until
// a thread that may write puts them into the log. The debug log (DbgLog.cpp)
// is its only user; other code goes through DbgLogDefer and
// DbgLogWriteDeferred.
//
// Who calls what.
// - RecordDeferredLine: any thread, known to the system or not. It uses
//   atomics in static memory only and makes no system or C-runtime call; it
//   never waits and never fails. `text` must be a string constant: only its
//   address is kept.
// - DeferredLinesWaiting: any thread; whether lines wait to be written one by
//   one (counts wait for an own line anyway), so that a look that finds none
//   need not take the writers' lock.
// - WriteDeferredLines and RestartDeferredLines: only the log's writer, a
//   thread that holds the writers' lock or closes the log, and only between
//   lines, never into a line that is being assembled from pieces. The log
//   calls WriteDeferredLines before every line that a writer starts (an "own"
//   line, ownLine true), for DbgLogWriteDeferred (ownLine false) and at the
//   close (ownLine true), then RestartDeferredLines. A second writer that
//   comes while one writes (a log without its mutex) returns at once.
//
// The rule. Every deferred line is written as a line of its own, in the
// order recorded, before the next own line (so it never comes after a line
// that a thread writes once the callback has returned), except in a flood. A
// flood begins with the 65th deferred line since the last own line, and goes
// on across own lines until an own line comes with no deferred line since the
// one before it. A flood's lines are counted per text; just before each own
// line (and at the close) every text counted since the last one is written as
// "<text> (<count> times)" (a count of one as the plain line), in the order
// the texts first came; lines of more texts than the record can count apart
// are written together as "Deferred lines lost: <count>".
//
// What that guarantees. No driver's questions come near 64 in a row, so a
// driver that does not flood gets every line, in its place; a flood costs 64
// lines each time it begins (a driver that floods again after a quiet rebuild
// begins anew), then one line per text before each own line. Which lines are
// counted is decided as each is recorded, by its place in one atomic count,
// so the log depends only on the order of the deferred and own lines, never
// on when the record is looked at or how much each look takes out: a look
// without an own line writes only lines that are written one by one anyway.
#pragma once

#include <cstdio>

void RecordDeferredLine(const char* text);
bool DeferredLinesWaiting();

// Writes the lines waiting to be written one by one to `stream`; before an
// own line (ownLine) also the counts, and a new stretch begins. Flushes the
// stream when it wrote anything.
void WriteDeferredLines(std::FILE* stream, bool ownLine);
// After the last WriteDeferredLines of a log: a log to come starts with no
// stretch and no texts counted.
void RestartDeferredLines();
