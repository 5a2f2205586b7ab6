// Placeholder until the real log lands: writes nothing.
#include "DbgLog.h"
void DbgLogOpen() {}
void DbgLogClose() {}
void DbgLog(const char*) {}
void DbgLogText(const char*) {}
void DbgLogInt(const char*, int) {}
void DbgLogIntDash(const char*, int) {}
void DbgLogIntPair(const char*, const char*, int, int) {}
void DbgLogDouble(const char*, double, int) {}
