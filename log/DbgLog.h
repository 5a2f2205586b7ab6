// The process-wide debug log "Dbg.Log" (with "Dbg1.Log" and "Dbg2.Log" as the
// two previous runs). Any thread may call the writers; they do nothing while
// the log is not open. Never call them from a buffer switch.
#pragma once

void DbgLogOpen();
void DbgLogClose();

void DbgLog(const char* text);                    // text + "\n"
void DbgLogText(const char* text);                // text, no line end, no flush
void DbgLogInt(const char* label, int value);     // "label: value\n"
void DbgLogIntDash(const char* label, int value); // "label: value - "
void DbgLogIntPair(const char* label1, const char* label2, int value1, int value2);
void DbgLogDouble(const char* label, double value, int digits);

// Lines from threads that must not write themselves (a driver's callback may
// run on a thread the system does not know, where even a mutex or a file
// write can kill the process). DbgLogDefer only records the text in fixed,
// preallocated memory with atomics: it makes no system or C-runtime call.
// `text` must be a string constant: only its address is kept.
//
// Each recorded line is written as a line of its own, in the order recorded,
// before the next line that a writer starts (so it never comes after a line
// that a thread writes once the callback has returned), by
// DbgLogWriteDeferred, or at DbgLogClose; never inside a line assembled from
// pieces. Only the lines of a flood are counted instead; the rule is stated
// above the deferred record in DbgLog.cpp.
void DbgLogDefer(const char* text);
void DbgLogWriteDeferred();
