// For test programs that run the engine's front end more than once in one
// process: the engine's process-wide state put back as it stands at load.
#pragma once

#include <windows.h>

#include "AsioEngine.h"
#include "AsioHost.h"

namespace testsupport {

// No host object, no driver, no list, the first call of InitAsioDriver due,
// no configuration file in the working folder.
inline void ResetEngine() {
    ExitAsio(true);
    bFirstInit = 1;
    nRequestedDrvNum = 0;
    nCurrentDrvNum = 0;
    lnumDevs = 0;
    for (bool& mark : bDrvUnavailable) mark = false;
    ptrASIO = nullptr;
    ptrHostASIO = nullptr;
    hwndSysRef = nullptr;
    asioDriverInfo.channelMode.store(0);
    DeleteFileA("ASIOConfig.txt");
}

}  // namespace testsupport
