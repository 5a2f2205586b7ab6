// Getting a driver running and letting it go: the driver list, the choice of
// device with its fall-back, the host object, and the engine lock.
//
// Threads: the user-interface thread at start-up and at the end, the dialog's
// worker thread when the driver asks for a reset or the user picks another
// device. Everything here runs under the engine lock; deleting the host
// object stops the driver before its buffers and generators go, and the
// driver is closed only after that.
#include "AsioHost.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "AsioDriverList.h"
#include "AsioEngine.h"
#include "DbgLog.h"

// ---------------------------------------------------------------------------
// The engine lock.
//
// A Win32 mutex: recursive for its owner thread, so a guard held around a
// rebuild covers the front-end calls made inside it. A thread waiting for it
// keeps dispatching the messages that other threads send to its windows
// (QS_SENDMESSAGE): the rebuilding worker fills the dialog's combo boxes with
// SendMessage while it holds the lock, and a plain wait on the
// user-interface thread would deadlock against that.

namespace {

HANDLE EngineMutex() {
    static const HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    return mutex;
}

}  // namespace

void LockAsioEngine() {
    HANDLE mutex = EngineMutex();
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(1, &mutex, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0) {
            return;
        }
        if (r == WAIT_OBJECT_0 + 1) {
            // Runs the sent messages waiting for this thread; posted ones stay queued.
            MSG msg;
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        WaitForSingleObject(mutex, INFINITE);   // the message wait itself failed
        return;
    }
}

void UnlockAsioEngine() {
    ReleaseMutex(EngineMutex());
}

// ---------------------------------------------------------------------------

namespace {

// Opened means: the list answered 0 and handed out an object.
bool OpenDevice(int index) {
    return pAsioDriverList->asioOpenDriver(index, &ptrASIO) == 0 && ptrASIO != nullptr;
}

void MarkUnavailable(int index) {
    if (index >= 0 && index < kMaxAsioDevices) {
        bDrvUnavailable[index] = true;
    }
}

}  // namespace

bool InitAsioDriver(HWND deviceCombo, int deviceIndex) {
    AsioEngineGuard guard;
    StartAsioMessageDelivery();   // before any driver can be given the callbacks

    if (bFirstInit != 0) {
        DbgLog(GetCommandLineA());
        DbgLog("");
        pAsioDriverList = new (std::nothrow) AsioDriverList;
        if (pAsioDriverList == nullptr) {
            DbgLog("Failed to create AsioDriverList!");
            return false;   // bFirstInit stays set: the next call tries again
        }
        lnumDevs = pAsioDriverList->asioCountDrivers();
        if (lnumDevs == 0) {
            DbgLog("Couldn't find any ASIO drivers!");
        } else if (lnumDevs > kMaxAsioDevices) {
            // Drivers from id 16 on are logged by the list but never shown or opened.
            DbgLogInt("Num devices exceeds limit", lnumDevs);
            lnumDevs = kMaxAsioDevices;
        }
        DbgLogInt("Total num devices found", lnumDevs);
        nRequestedDrvNum = -1;
        for (bool& mark : bDrvUnavailable) {
            mark = false;
        }
        bFirstInit = 0;
    } else {
        if (pASIOBuffers != nullptr) {
            delete pASIOBuffers;   // stops the driver, frees buffers and generators
        }
        if (pAsioDriverList == nullptr) {
            // The driver list is gone for good (the end of the program): there
            // is nothing left to open a device from.
            ptrASIO = nullptr;
            return false;
        }
        pAsioDriverList->asioReleaseDriver(nCurrentDrvNum);
        Sleep(10);
    }

    ptrASIO = nullptr;
    pASIOBuffers = nullptr;
    if (deviceIndex < 0) {
        deviceIndex = ReadAsioConfigFile();
    }
    nCurrentDrvNum = deviceIndex;
    CoInitialize(nullptr);   // on whichever thread opens the driver; result not needed

    // A device marked by an earlier call is still tried when asked for by name.
    if (OpenDevice(nCurrentDrvNum)) {
        DbgLog("asioOpenDriver success!");
        if (deviceCombo != nullptr) {
            FillDeviceCombo(deviceCombo, nCurrentDrvNum);
        }
    } else {
        ptrASIO = nullptr;
        DbgLogInt("asioOpenDriver failed for device", nCurrentDrvNum);
        if (lnumDevs < 2) {
            return false;
        }
        MarkUnavailable(nCurrentDrvNum);
        // Fall back to the first unmarked device that opens; marks last until
        // the program ends.
        for (nCurrentDrvNum = 0; nCurrentDrvNum < lnumDevs; ++nCurrentDrvNum) {
            if (bDrvUnavailable[nCurrentDrvNum]) {
                continue;
            }
            if (OpenDevice(nCurrentDrvNum)) {
                break;
            }
            ptrASIO = nullptr;
            bDrvUnavailable[nCurrentDrvNum] = true;
        }
        if (nCurrentDrvNum >= lnumDevs) {
            return false;
        }
        if (deviceCombo != nullptr) {
            FillDeviceCombo(deviceCombo, nCurrentDrvNum);
        }
    }
    UpdateAsioConfigFile(nCurrentDrvNum);
    return true;
}

bool CreateAsioBuffers(HWND dialog, HWND outputCombo) {
    AsioEngineGuard guard;

    hwndSysRef = dialog;
    if (pAsioDriverList == nullptr || ptrASIO == nullptr) {
        DbgLog("ptrASIO == NULL");
        return false;
    }

    char name[128] = "";
    char path[256] = "";
    pAsioDriverList->asioCopyDriverName(nCurrentDrvNum, name, 127);
    pAsioDriverList->asioCopyDriverPath(nCurrentDrvNum, path, 255);   // empty when too long
    DbgLog("Diver selected...");
    DbgLog(name);
    DbgLog(path);
    DbgLog("");

    pASIOBuffers = new (std::nothrow) ASIOBuffers(ptrASIO, dialog, outputCombo);
    if (pASIOBuffers == nullptr) {
        DbgLog("pASIOBuffers == NULL");
        return false;
    }
    if (!pASIOBuffers->bInitSuccess) {
        // The driver's own text after a refused init; empty for a refused sample type.
        DbgLog(pASIOBuffers->errorText);
    } else {
        DbgLog("pASIOBuffers->bInitSuccess");
        if (pASIOBuffers->CreatePrimaryBuffer(nullptr)) {
            DbgLog("CreatePrimaryBuffer success!");
            return true;
        }
    }
    // The driver stays open in ptrASIO until the next InitAsioDriver or ExitAsio(true).
    delete pASIOBuffers;
    pASIOBuffers = nullptr;
    return false;
}

void ExitAsio(bool closeDriver) {
    AsioEngineGuard guard;

    if (pASIOBuffers != nullptr) {
        delete pASIOBuffers;
        pASIOBuffers = nullptr;
    }
    if (closeDriver && pAsioDriverList != nullptr) {
        pAsioDriverList->asioReleaseDriver(nCurrentDrvNum);
        delete pAsioDriverList;   // logs, releases what is still open, CoUninitialize
        pAsioDriverList = nullptr;
        ptrASIO = nullptr;
    }
    if (closeDriver) {
        // No driver holds the callbacks any more; lines recorded until now
        // go out with the log's next writer or its closing.
        StopAsioMessageDelivery();
    }
}

void FillDeviceCombo(HWND combo, int selected) {
    AsioEngineGuard guard;

    if (pAsioDriverList == nullptr) {
        return;
    }
    for (int i = 0; i < lnumDevs; ++i) {
        char name[128] = "";
        pAsioDriverList->asioCopyDriverName(i, name, 127);
        // Item i is device i: the box neither sorts nor is emptied here. The
        // dialog refuses an item that begins with '*'.
        char text[sizeof name + 8];
        if (bDrvUnavailable[i]) {
            std::snprintf(text, sizeof text, "*%s N/A", name);
        } else {
            std::snprintf(text, sizeof text, "%s", name);
        }
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

int CurrentAsioDevice() {
    AsioEngineGuard guard;
    return nCurrentDrvNum;
}
