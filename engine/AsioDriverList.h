// The inventory of ASIO drivers registered on this machine.
//
// Built once from the registry (one subkey per driver under "software\asio"
// of the local machine, naming the driver's COM class), it gives every usable
// driver a small id (0, 1, 2 ... in enumeration order, without gaps), answers
// name and server-path queries, and opens and releases driver objects by
// their class id. The id is the device index of the whole program.
//
// Contract: no lock. The list is built and destroyed on the user-interface
// thread; drivers may be opened and released through it from one other thread
// at a time (the worker that rebuilds the engine), which must have called
// CoInitialize on its own thread first. All text is ANSI.
#pragma once

#include <windows.h>

#include "AsioDriverInterface.h"

// Result codes of the list; any other non-zero result of asioOpenDriver is
// CoCreateInstance's failure code, passed on unchanged.
enum : long {
    kDrvErrInvalidParam = -5001,  // null buffer or location; path does not fit
    kDrvErrAlreadyOpen = -5002,
    kDrvErrNoSuchDriver = -5003,
};

struct AsioDriverRecord {
    int driverId;              // position in the chain, from 0
    CLSID classId;             // all zero when the "clsid" text does not parse
    char serverPath[512];      // the class's InprocServer32 file, at most 511 chars
    char displayName[128];     // "description", else the driver key's name
    IASIO* driverObject;       // the one reference the list holds; null when closed
    AsioDriverRecord* next;    // null at the end of the chain
};

class AsioDriverList {
public:
    // Reads the registry, logs the chain, and initialises COM on the calling
    // thread when at least one driver was found.
    AsioDriverList();
    // Logs its line; when drivers were found, releases what is still open,
    // frees the records and uninitialises COM on the calling thread.
    ~AsioDriverList();

    AsioDriverList(const AsioDriverList&) = delete;
    AsioDriverList& operator=(const AsioDriverList&) = delete;

    int asioCountDrivers();

    // 0: the new object is in *driver and held by the record. Otherwise
    // -5001 (null location), -5003, -5002 (already open; *driver untouched)
    // or CoCreateInstance's code.
    long asioOpenDriver(int drvId, IASIO** driver);
    // Releases the record's object if open. Always 0, also for unknown ids.
    long asioReleaseDriver(int drvId);
    // Copies displayName; a name that does not fit loses its tail to "..." so
    // the result fills exactly size bytes. size must be at least 4 (-5001
    // otherwise).
    long asioCopyDriverName(int drvId, char* name, int size);
    // Copies serverPath; -5001 with empty text when it does not fit (and for
    // a size of 0, with nothing written).
    long asioCopyDriverPath(int drvId, char* path, unsigned size);
    long asioCopyDriverClassId(int drvId, CLSID* clsid);

private:
    AsioDriverRecord* firstRecord;
    int recordCount;
};
