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

// Lines from threads that must not write themselves (a driver's callback):
// DbgLogDefer records `text`, a string constant, without any system call;
// DbgLogWriteDeferred writes what waits when the log is open and between
// lines. Who may call them, when the lines reach the log and the flood rule
// are stated in log/DeferredLines.h.
void DbgLogDefer(const char* text);
void DbgLogWriteDeferred();
