// "ASIOConfig.txt": the index of the device used last, as one byte '0' +
// index ('0' to '9', then ':' to '?' for 10 to 15), no line end. The file is
// relative, so it lives in the process's working directory.
//
// nRequestedDrvNum remembers what was last read or written, so the file is
// written only when the device that ends up open differs from it; a value
// read that is no valid index stays there too, so that the file is rewritten
// as soon as a device opens.
#include "AsioHost.h"

#include <cstdio>

#include "AsioEngine.h"
#include "DbgLog.h"

namespace {
const char kConfigFileName[] = "ASIOConfig.txt";
}

int ReadAsioConfigFile() {
    AsioEngineGuard guard;
    FILE* file = std::fopen(kConfigFileName, "rt");
    if (file == nullptr) {
        return 0;   // no file yet: the first start
    }
    DbgLog("Found ASIO Configuration file!");
    // Only the first byte counts; an empty file gives EOF, hence a negative index.
    int c = std::fgetc(file);
    std::fclose(file);

    nRequestedDrvNum = c - 0x30;
    if (nRequestedDrvNum < 0) {
        DbgLog("Error reading configuration file!");
        return 0;
    }
    DbgLogIntPair("nRequestedDrvNum", "Num devices", nRequestedDrvNum, lnumDevs);
    if (nRequestedDrvNum < lnumDevs) {
        return nRequestedDrvNum;
    }
    DbgLogInt("nRequestedDrvNum > lnumDevs!", lnumDevs);
    return 0;
}

void UpdateAsioConfigFile(int deviceIndex) {
    AsioEngineGuard guard;
    if (deviceIndex == nRequestedDrvNum) {
        return;
    }
    // Remembered even when the file cannot be written: no retry until the
    // index changes again.
    nRequestedDrvNum = deviceIndex;
    FILE* file = std::fopen(kConfigFileName, "wt");
    if (file == nullptr) {
        return;
    }
    DbgLog("Updating ASIO Configuration file!");
    std::fputc(0x30 + deviceIndex, file);
    std::fclose(file);
}
