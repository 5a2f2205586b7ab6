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
// preallocated memory with atomics: it makes no system or C-runtime call,
// and when its record is full it counts the line instead of keeping it.
// `text` must be a string constant: only its address is kept.
//
// The recorded lines are written, in the order they were recorded, by the
// next writer before its own piece (so they never come after a line that a
// thread writes once the callback has returned), by DbgLogWriteDeferred, and
// at DbgLogClose. A run of the same text longer than a few lines is written
// as one line with its count: "<text> (<count> times)". DbgLogWriteDeferred
// holds back a run that is still growing, up to a second, so that a text
// recorded without pause costs about one line a second.
void DbgLogDefer(const char* text);
void DbgLogWriteDeferred();
