// The driver list: reads the registered ASIO drivers from the registry and
// opens their COM objects. Drivers register as the published convention asks:
//
//   HKLM\software\asio\<driver key>      "clsid"        "{class id}"
//                                         "description"  display name (optional)
//   HKCR\clsid\{class id}\InprocServer32  (default)      path of the server DLL
//
// A driver is listed only when its class is registered, its server path can
// be read, and that file exists.
#include "AsioDriverList.h"

#include <cstring>
#include <new>

#include "DbgLog.h"

namespace {

constexpr DWORD kClassIdTextSize = 256;   // "clsid" and "description" values
constexpr DWORD kServerPathSize = 512;    // InprocServer32 default value
constexpr DWORD kDriverKeyNameSize = 128; // a driver key's name
constexpr int kLogLineSize = 256;

// RegQueryValueExA hands back the stored bytes as they are, so a value stored
// without its terminating zero arrives unterminated. The text counts as read
// only when it fits the buffer together with a terminator; the value's type is
// not looked at.
bool readTextValue(HKEY key, const char* valueName, char* buffer, DWORD size) {
    DWORD bytes = size;
    if (RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                         &bytes) != ERROR_SUCCESS)
        return false;
    if (bytes > 0 && bytes <= size && buffer[bytes - 1] == '\0') return true;
    if (bytes < size) {
        buffer[bytes] = '\0';
        return true;
    }
    return false;
}

void copyText(char* to, const char* from, size_t capacity) {
    size_t length = strnlen(from, capacity - 1);
    memcpy(to, from, length);
    to[length] = '\0';
}

// OpenFile also finds a bare file name along the search path, but it refuses
// any path of OFS_MAXPATHNAME (128) characters or more, while a record holds
// paths of up to 511. Longer paths are looked up directly so that a driver
// installed in a deep folder is not hidden; like OpenFile, a folder does not
// count as the server file.
bool serverFileExists(const char* path) {
    if (strlen(path) < OFS_MAXPATHNAME) {
        OFSTRUCT info;
        memset(&info, 0, sizeof info);
        return OpenFile(path, &info, OF_EXIST) != HFILE_ERROR;
    }
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A class id text is used only as the name of one class key: a key name
// cannot hold a backslash (it would lead into a deeper key) and is never
// empty (the empty name opens the classes key itself). CharNextA steps over
// double-byte characters whose trail byte has the backslash's value.
bool isOneKeyName(const char* text) {
    if (*text == '\0') return false;
    for (const char* c = text; *c; c = CharNextA(c))
        if (*c == '\\') return false;
    return true;
}

// Finds the server file of the class named by classIdText under
// HKEY_CLASSES_ROOT\clsid. Class ids are compared without regard to case:
// classIdText is lowered in place (the caller parses the lowered text), and
// the class key is opened by that name: the registry compares key names
// without regard to case, as lowering both sides does for the characters of
// the ANSI code page, so the open reaches the class key a search through all
// of them would find, without the time such a search takes per driver. 0 when
// found, -1 otherwise.
long findDriverServerPath(char* classIdText, char* path, DWORD pathSize) {
    CharLowerBuffA(classIdText, static_cast<DWORD>(strlen(classIdText)));
    if (!isOneKeyName(classIdText)) return -1;

    HKEY classesKey;
    if (RegOpenKeyA(HKEY_CLASSES_ROOT, "clsid", &classesKey) != ERROR_SUCCESS) return -1;

    long result = -1;
    HKEY classKey;
    if (RegOpenKeyExA(classesKey, classIdText, 0, KEY_READ, &classKey) == ERROR_SUCCESS) {
        HKEY serverKey;
        if (RegOpenKeyExA(classKey, "InprocServer32", 0, KEY_READ, &serverKey) == ERROR_SUCCESS) {
            if (readTextValue(serverKey, nullptr, path, pathSize) && serverFileExists(path))
                result = 0;
            RegCloseKey(serverKey);
        }
        RegCloseKey(classKey);
    }
    RegCloseKey(classesKey);
    return result;
}

// The record of one driver key with the given id, or null when the key yields
// none.
AsioDriverRecord* makeDriverRecord(HKEY listKey, const char* keyName, int id) {
    HKEY driverKey;
    if (RegOpenKeyExA(listKey, keyName, 0, KEY_READ, &driverKey) != ERROR_SUCCESS)
        return nullptr;

    char text[kClassIdTextSize];
    char path[kServerPathSize];
    if (!readTextValue(driverKey, "clsid", text, sizeof text) ||
        findDriverServerPath(text, path, sizeof path) != 0) {
        RegCloseKey(driverKey);
        return nullptr;
    }

    AsioDriverRecord* record = new (std::nothrow) AsioDriverRecord();  // all fields zero
    if (!record) {
        RegCloseKey(driverKey);
        return nullptr;
    }
    record->driverId = id;

    // A class id that matches a class key yet does not parse keeps the all-zero
    // id: the driver is listed, and opening it reports COM's failure. A text
    // too long for the wide buffer is not parsed at all, since the conversion
    // leaves that buffer unterminated.
    WCHAR wideText[100];
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wideText, 100) != 0) {
        CLSID parsed;
        if (CLSIDFromString(wideText, &parsed) == NOERROR) record->classId = parsed;
    }

    copyText(record->serverPath, path, sizeof record->serverPath);

    // A description may hold up to 255 characters; the record keeps the first
    // 127 of a longer one.
    if (readTextValue(driverKey, "description", text, sizeof text))
        copyText(record->displayName, text, sizeof record->displayName);
    else
        copyText(record->displayName, keyName, sizeof record->displayName);

    RegCloseKey(driverKey);
    return record;
}

AsioDriverRecord* findDriverRecord(int id, AsioDriverRecord* chain) {
    for (; chain; chain = chain->next)
        if (chain->driverId == id) return chain;
    return nullptr;
}

// Frees from the last record to the first, releasing any object still open.
// The chain is turned round first, so that its length never costs stack.
void freeDriverRecords(AsioDriverRecord* record) {
    AsioDriverRecord* reversed = nullptr;
    while (record) {
        AsioDriverRecord* next = record->next;
        record->next = reversed;
        reversed = record;
        record = next;
    }
    while (reversed) {
        AsioDriverRecord* next = reversed->next;
        if (reversed->driverObject) reversed->driverObject->Release();
        delete reversed;
        reversed = next;
    }
}

}  // namespace

AsioDriverList::AsioDriverList() : firstRecord(nullptr), recordCount(0) {
    HKEY listKey;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "software\\asio", &listKey) == ERROR_SUCCESS) {
        // The walk ends at the first index that fails: the end of the keys, or
        // a key name too long for the buffer (which hides the keys after it).
        // Each record is appended at the chain's end and takes the number of
        // records before it as its id.
        AsioDriverRecord** end = &firstRecord;
        char keyName[kDriverKeyNameSize];
        for (DWORD index = 0;
             RegEnumKeyA(listKey, index, keyName, sizeof keyName) == ERROR_SUCCESS; ++index) {
            AsioDriverRecord* record = makeDriverRecord(listKey, keyName, recordCount);
            if (!record) continue;
            *end = record;
            end = &record->next;
            ++recordCount;
        }
        RegCloseKey(listKey);
    }

    char* line = new (std::nothrow) char[kLogLineSize];
    if (line) {
        DbgLog("Enumerating ASIO Drivers...\n");
        for (AsioDriverRecord* record = firstRecord; record; record = record->next) {
            DbgLogInt("numDev", record->driverId);
            asioCopyDriverName(record->driverId, line, kLogLineSize - 1);
            DbgLog(line);
            asioCopyDriverPath(record->driverId, line, kLogLineSize - 1);  // empty if too long
            DbgLog(line);
            DbgLog("");
        }
        delete[] line;
    }

    // Pairs with the destructor's CoUninitialize; both only when drivers exist.
    if (recordCount > 0) (void)CoInitialize(nullptr);
}

AsioDriverList::~AsioDriverList() {
    DbgLog("AsioDriverList destruction.");
    if (recordCount > 0) {
        freeDriverRecords(firstRecord);
        firstRecord = nullptr;
        CoUninitialize();
    }
}

int AsioDriverList::asioCountDrivers() { return recordCount; }

long AsioDriverList::asioOpenDriver(int drvId, IASIO** driver) {
    if (!driver) return kDrvErrInvalidParam;
    AsioDriverRecord* record = findDriverRecord(drvId, firstRecord);
    if (!record) return kDrvErrNoSuchDriver;
    if (record->driverObject) return kDrvErrAlreadyOpen;

    // A driver's class id doubles as the id of its IASIO interface.
    HRESULT result = CoCreateInstance(record->classId, nullptr, CLSCTX_INPROC_SERVER,
                                      record->classId, reinterpret_cast<void**>(driver));
    if (result != 0) return result;
    record->driverObject = *driver;
    return 0;
}

long AsioDriverList::asioReleaseDriver(int drvId) {
    AsioDriverRecord* record = findDriverRecord(drvId, firstRecord);
    if (record && record->driverObject) {
        record->driverObject->Release();
        record->driverObject = nullptr;
    }
    return 0;
}

long AsioDriverList::asioCopyDriverName(int drvId, char* name, int size) {
    if (!name || size < 4) return kDrvErrInvalidParam;
    AsioDriverRecord* record = findDriverRecord(drvId, firstRecord);
    if (!record) return kDrvErrNoSuchDriver;

    size_t length = strlen(record->displayName);
    if (length < static_cast<size_t>(size)) {
        memcpy(name, record->displayName, length + 1);
    } else {
        memcpy(name, record->displayName, size - 4);
        memcpy(name + size - 4, "...", 4);
    }
    return 0;
}

long AsioDriverList::asioCopyDriverPath(int drvId, char* path, unsigned size) {
    if (!path || size == 0) return kDrvErrInvalidParam;
    AsioDriverRecord* record = findDriverRecord(drvId, firstRecord);
    if (!record) return kDrvErrNoSuchDriver;

    size_t length = strlen(record->serverPath);
    if (length < size) {
        memcpy(path, record->serverPath, length + 1);
        return 0;
    }
    path[0] = '\0';
    return kDrvErrInvalidParam;
}

long AsioDriverList::asioCopyDriverClassId(int drvId, CLSID* clsid) {
    if (!clsid) return kDrvErrInvalidParam;
    AsioDriverRecord* record = findDriverRecord(drvId, firstRecord);
    if (!record) return kDrvErrNoSuchDriver;
    *clsid = record->classId;
    return 0;
}
