// The driver list against Wine's real registry and COM.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AsioDriverList.h"
#include "DriverRegistry.h"

using namespace driverlist_test;

namespace {

::testing::Environment* const savedAsioKey =
    ::testing::AddGlobalTestEnvironment(new AsioKeyAside(kBackupKey));

std::string nameOf(AsioDriverList& list, int id, int size = 255) {
    char name[256];
    EXPECT_EQ(list.asioCopyDriverName(id, name, size), 0);
    return name;
}

std::string pathOf(AsioDriverList& list, int id) {
    char path[512];
    EXPECT_EQ(list.asioCopyDriverPath(id, path, sizeof path), 0);
    return path;
}

class DriverListTest : public ::testing::Test {
protected:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }

    TempFolder folder;
    DriverRegistry registry;
};

// Runs `body` on a new thread, where COM starts uninitialised.
template <class Body>
void onFreshThread(Body body) {
    std::thread thread(body);
    thread.join();
}

TEST_F(DriverListTest, NoListKeyGivesAnEmptyListAndLeavesComAlone) {
    onFreshThread([] {
        auto list = std::make_unique<AsioDriverList>();
        EXPECT_EQ(list->asioCountDrivers(), 0);
        // S_OK: the list did not initialise COM on this thread.
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        list.reset();
        // S_FALSE: COM is still initialised, the destructor did not undo it.
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        CoUninitialize();
        CoUninitialize();
    });
}

TEST_F(DriverListTest, ListKeyWithoutDriversGivesAnEmptyList) {
    registry.createListKey();
    AsioDriverList list;
    EXPECT_EQ(list.asioCountDrivers(), 0);
    char name[128];
    EXPECT_EQ(list.asioCopyDriverName(0, name, sizeof name), kDrvErrNoSuchDriver);
}

TEST_F(DriverListTest, ListWithDriversInitialisesComUntilDestroyed) {
    registry.addWorkingDriver(folder, "Alpha", 1, "Alpha device");
    onFreshThread([] {
        auto list = std::make_unique<AsioDriverList>();
        ASSERT_EQ(list->asioCountDrivers(), 1);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // already initialised by the list
        CoUninitialize();
        list.reset();
        EXPECT_EQ(CoInitialize(nullptr), S_OK);  // the destructor uninitialised it
        CoUninitialize();
    });
}

struct CaseCase {
    bool valueInCapitals;
    bool classKeyInCapitals;
};

class ClassIdCaseTest : public DriverListTest,
                        public ::testing::WithParamInterface<CaseCase> {};

TEST_P(ClassIdCaseTest, ClassIdsMatchWhateverTheirCase) {
    const CaseCase& c = GetParam();
    std::string server = folder.file("driver.dll");
    registry.addDriver("Cased", classIdText(7, c.valueInCapitals).c_str(), "Cased device");
    registry.addClass(classIdText(7, c.classKeyInCapitals), server.c_str());

    AsioDriverList list;
    ASSERT_EQ(list.asioCountDrivers(), 1);
    EXPECT_EQ(nameOf(list, 0), "Cased device");
    EXPECT_EQ(pathOf(list, 0), server);
    CLSID id;
    ASSERT_EQ(list.asioCopyDriverClassId(0, &id), 0);
    EXPECT_TRUE(IsEqualCLSID(id, classIdOf(7)));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassIdCaseTest,
                         ::testing::Values(CaseCase{true, false}, CaseCase{false, true},
                                           CaseCase{true, true}));

// A class id text names one class key, compared without regard to case, and
// never anything else: not a key further down, not the classes key itself.
struct ClassKeyCase {
    const char* label;
    std::string clsidValue;     // the driver key's "clsid" text
    std::string serverKey;      // below HKCR\CLSID: the key whose default value is the server path
    bool listed;
};

class ClassKeyNameTest : public DriverListTest,
                         public ::testing::WithParamInterface<ClassKeyCase> {};

TEST_P(ClassKeyNameTest, ClassIdTextNamesOneClassKeyOnly) {
    const ClassKeyCase& c = GetParam();
    std::string server = folder.file("server.dll");
    registry.addDriver("Texted", c.clsidValue.c_str(), "Texted device");
    registry.addServerValue(c.serverKey, server.c_str());

    AsioDriverList list;
    ASSERT_EQ(list.asioCountDrivers(), c.listed ? 1 : 0);
    if (!c.listed) return;
    EXPECT_EQ(nameOf(list, 0), "Texted device");
    EXPECT_EQ(pathOf(list, 0), server);
    // None of these texts is a class id: listed, but with the all-zero id.
    CLSID id;
    ASSERT_EQ(list.asioCopyDriverClassId(0, &id), 0);
    EXPECT_TRUE(IsEqualCLSID(id, GUID_NULL));
}

const std::string k255(255, 'z');

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassKeyNameTest,
    ::testing::Values(
        // Letters beyond ASCII (A, O, U with diaeresis in the ANSI code page)
        // match in either case, as plain letters do; another letter does not.
        ClassKeyCase{"AccentedCapitals", "Parvex-\xC4\xD6\xDC-Class", "parvex-\xE4\xF6\xFC-class\\InprocServer32", true},
        ClassKeyCase{"AccentedSmall", "parvex-\xE4\xF6\xFC-class", "PARVEX-\xC4\xD6\xDC-CLASS\\InprocServer32", true},
        ClassKeyCase{"AccentDiffers", "Parvex-E-Class", "Parvex-\xC9-Class\\InprocServer32", false},
        ClassKeyCase{"ForwardSlash", "Parvex/Slashed", "Parvex/Slashed\\InprocServer32", true},
        ClassKeyCase{"LongestKeyName", k255, k255 + "\\InprocServer32", true},
        ClassKeyCase{"TrailingSpace", "Parvex-Spaced ", "Parvex-Spaced\\InprocServer32", false},
        // A backslash would lead into a deeper key, an empty text to the
        // classes key itself: no class key has either name.
        ClassKeyCase{"Backslash", "Parvex-Outer\\Inner", "Parvex-Outer\\Inner\\InprocServer32", false},
        ClassKeyCase{"LeadingBackslash", "\\Parvex-Led", "Parvex-Led\\InprocServer32", false},
        ClassKeyCase{"TrailingBackslash", "Parvex-Trailed\\", "Parvex-Trailed\\InprocServer32", false},
        ClassKeyCase{"Empty", "", "InprocServer32", false},
        ClassKeyCase{"Dot", ".", "InprocServer32", false},
        ClassKeyCase{"DotDot", "..", "InprocServer32", false}),
    [](const ::testing::TestParamInfo<ClassKeyCase>& info) { return info.param.label; });

struct NameCase {
    const char* label;
    std::string description;  // empty: no "description" value
    bool terminated;
    std::string listedAs;     // what a 255-byte copy gives
    std::string forDeviceList;  // what a 127-byte copy gives
};

class DisplayNameTest : public DriverListTest,
                        public ::testing::WithParamInterface<NameCase> {};

TEST_P(DisplayNameTest, NameComesFromDescriptionOrKey) {
    const NameCase& c = GetParam();
    std::string id = classIdText(8);
    registry.addDriver("Key Name", id.c_str(), c.description.empty() ? nullptr : c.description.c_str(),
                       c.terminated);
    registry.addClass(id, folder.file("named.dll").c_str());

    AsioDriverList list;
    ASSERT_EQ(list.asioCountDrivers(), 1);
    EXPECT_EQ(nameOf(list, 0, 255), c.listedAs);
    EXPECT_EQ(nameOf(list, 0, 127), c.forDeviceList);
}

const std::string k126(126, 'n');
const std::string k127(127, 'm');
const std::string k200 = std::string(127, 'd') + std::string(73, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayNameTest,
    ::testing::Values(
        NameCase{"NoDescription", "", true, "Key Name", "Key Name"},
        NameCase{"Short", "Short device", true, "Short device", "Short device"},
        NameCase{"Chars126", k126, true, k126, k126},
        NameCase{"Chars127", k127, true, k127, k127.substr(0, 123) + "..."},
        // 128 to 255 characters are cut to the 127 the record holds.
        NameCase{"Chars200", k200, true, k200.substr(0, 127), k200.substr(0, 123) + "..."},
        NameCase{"Chars255", std::string(255, 'e'), true, std::string(127, 'e'),
                 std::string(123, 'e') + "..."},
        // Text and terminator need more than 256 bytes: the key's name.
        NameCase{"Chars256", std::string(256, 'f'), true, "Key Name", "Key Name"},
        NameCase{"Chars400", std::string(400, 'g'), true, "Key Name", "Key Name"},
        // Stored without a terminator: 255 bytes still fit with one, 256 do not.
        NameCase{"Unterminated255", std::string(255, 'u'), false, std::string(127, 'u'),
                 std::string(123, 'u') + "..."},
        NameCase{"Unterminated256", std::string(256, 'v'), false, "Key Name", "Key Name"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.label; });

TEST_F(DriverListTest, KeysThatYieldNoRecordTakeNoId) {
    std::string missing = folder.path() + "\\absent.dll";
    std::string tooLong = folder.path() + "\\" + std::string(600, 'q');

    registry.addWorkingDriver(folder, "A first", 1, "First");
    registry.addDriver("B no clsid", nullptr, "No clsid");
    registry.addDriver("C unregistered class", classIdText(30).c_str(), "Unregistered");
    registry.addDriver("D no server key", classIdText(31).c_str(), "No InprocServer32");
    registry.addClass(classIdText(31), nullptr);
    registry.addDriver("E no server value", classIdText(32).c_str(), "No default value");
    registry.addClass(classIdText(32), "");
    registry.addDriver("F missing file", classIdText(33).c_str(), "Missing file");
    registry.addClass(classIdText(33), missing.c_str());
    registry.addDriver("F2 folder", classIdText(35).c_str(), "Folder, short path");
    registry.addClass(classIdText(35), folder.path().c_str());
    registry.addDriver("F3 folder", classIdText(36).c_str(), "Folder, long path");
    registry.addClass(classIdText(36), folder.folder(std::string(150, 'k')).c_str());
    registry.addDriver("G path over 511", classIdText(34).c_str(), "Path too long");
    registry.addClass(classIdText(34), tooLong.c_str());
    registry.addWorkingDriver(folder, "H second", 2, "Second");

    AsioDriverList list;
    ASSERT_EQ(list.asioCountDrivers(), 2);
    EXPECT_EQ(nameOf(list, 0), "First");
    EXPECT_EQ(nameOf(list, 1), "Second");
    EXPECT_EQ(pathOf(list, 1), folder.path() + "\\H second.dll");
    CLSID id;
    ASSERT_EQ(list.asioCopyDriverClassId(1, &id), 0);
    EXPECT_TRUE(IsEqualCLSID(id, classIdOf(2)));
    char name[128];
    EXPECT_EQ(list.asioCopyDriverName(2, name, sizeof name), kDrvErrNoSuchDriver);
}

// The enumeration stops at a driver key whose name does not fit 128 bytes, so
// the keys after it are not seen either.
TEST_F(DriverListTest, KeyNameOf128CharactersEndsTheWalk) {
    registry.addWorkingDriver(folder, "A", 1, "Before");
    registry.addWorkingDriver(folder, "B" + std::string(126, 'b'), 2, "Name of 127");
    registry.addWorkingDriver(folder, "C" + std::string(127, 'c'), 3, "Name of 128");
    registry.addWorkingDriver(folder, "D", 4, "After");

    AsioDriverList list;
    ASSERT_EQ(list.asioCountDrivers(), 2);
    EXPECT_EQ(nameOf(list, 0), "Before");
    EXPECT_EQ(nameOf(list, 1), "Name of 127");
}

TEST_F(DriverListTest, UnparsableClassIdIsListedAndFailsToOpenWithComsCode) {
    registry.addDriver("Odd", "Parvex-Not-A-Class-Id", "Odd device");
    registry.addClass("parvex-not-a-class-id", folder.file("odd.dll").c_str());

    AsioDriverList list;
    ASSERT_EQ(list.asioCountDrivers(), 1);
    CLSID id;
    ASSERT_EQ(list.asioCopyDriverClassId(0, &id), 0);
    EXPECT_TRUE(IsEqualCLSID(id, GUID_NULL));

    void* direct = nullptr;
    HRESULT expected = CoCreateInstance(GUID_NULL, nullptr, CLSCTX_INPROC_SERVER, GUID_NULL, &direct);
    ASSERT_NE(expected, S_OK);

    IASIO* driver = nullptr;
    EXPECT_EQ(list.asioOpenDriver(0, &driver), expected);
    EXPECT_EQ(driver, nullptr);
    // The record stays closed: a second attempt fails the same way, not with -5002.
    EXPECT_EQ(list.asioOpenDriver(0, &driver), expected);
}

// Thousands of drivers, each with its own class key, as a machine with many
// installed devices has them (only the first 16 reach the device list, but
// the driver list holds them all). Every tenth key names a class that is not
// registered and so takes no id.
TEST_F(DriverListTest, ThousandsOfDriverKeysAreAllListedInOrder) {
    constexpr int kKeys = 3000;
    std::string server = folder.file("shared.dll");
    for (int n = 0; n < kKeys; ++n) {
        char keyName[32];
        snprintf(keyName, sizeof keyName, "Driver %04d", n);
        std::string id = classIdText(0x1000 + n);
        registry.addDriver(keyName, id.c_str(), nullptr);
        if (n % 10 != 9) registry.addClass(id, server.c_str());
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    auto list = std::make_unique<AsioDriverList>();
    const Clock::time_point built = Clock::now();

    ASSERT_EQ(list->asioCountDrivers(), kKeys - kKeys / 10);
    int id = 0;
    for (int n = 0; n < kKeys; ++n) {
        if (n % 10 == 9) continue;
        SCOPED_TRACE(n);
        char keyName[32];
        snprintf(keyName, sizeof keyName, "Driver %04d", n);
        ASSERT_EQ(nameOf(*list, id), keyName);
        ASSERT_EQ(pathOf(*list, id), server);
        CLSID classId;
        ASSERT_EQ(list->asioCopyDriverClassId(id, &classId), 0);
        ASSERT_TRUE(IsEqualCLSID(classId, classIdOf(0x1000 + n)));
        ++id;
    }
    const Clock::time_point checked = Clock::now();
    list.reset();
    const Clock::time_point freed = Clock::now();
    // Figures to look at, not limits: the machine may be busy.
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    printf("%d driver keys: list built in %.1f ms, freed in %.1f ms\n", kKeys, ms(built - start),
           ms(freed - checked));
}

class ServerPathLengthTest : public DriverListTest,
                             public ::testing::WithParamInterface<size_t> {};

// Long paths are listed and kept whole; a copy into 255 bytes takes at most
// 254 characters, and a path that does not fit comes out as empty text.
TEST_P(ServerPathLengthTest, LongPathsAreListedAndKeptWhole) {
    const size_t length = GetParam();
    std::string server = folder.fileWithPathLength(length);
    ASSERT_EQ(server.size(), length);
    std::string id = classIdText(9);
    registry.addDriver("Deep", id.c_str(), "Deep device");
    registry.addClass(id, server.c_str());

    AsioDriverList list;
    ASSERT_EQ(list.asioCountDrivers(), 1);
    EXPECT_EQ(pathOf(list, 0), server);

    char path[512];
    memset(path, 'z', sizeof path);
    if (length < 255) {
        EXPECT_EQ(list.asioCopyDriverPath(0, path, 255), 0);
        EXPECT_EQ(std::string(path), server);
    } else {
        EXPECT_EQ(list.asioCopyDriverPath(0, path, 255), kDrvErrInvalidParam);
        EXPECT_STREQ(path, "");
    }
    EXPECT_EQ(list.asioCopyDriverPath(0, path, static_cast<unsigned>(length)), kDrvErrInvalidParam);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(list.asioCopyDriverPath(0, path, static_cast<unsigned>(length + 1)), 0);
    EXPECT_EQ(std::string(path), server);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ServerPathLengthTest,
                         ::testing::Values<size_t>(127, 128, 254, 255));

TEST_F(DriverListTest, ResultCodesAndTheirOrder) {
    registry.addWorkingDriver(folder, "Only", 1, "Only device");
    AsioDriverList list;
    ASSERT_EQ(list.asioCountDrivers(), 1);

    char text[128] = "untouched";
    CLSID id;
    IASIO* driver = nullptr;
    for (int drvId : {0, 1, -1}) {
        SCOPED_TRACE(drvId);
        // A null buffer or location is refused before the id is looked up.
        EXPECT_EQ(list.asioCopyDriverName(drvId, nullptr, 127), kDrvErrInvalidParam);
        EXPECT_EQ(list.asioCopyDriverPath(drvId, nullptr, 255), kDrvErrInvalidParam);
        EXPECT_EQ(list.asioCopyDriverClassId(drvId, nullptr), kDrvErrInvalidParam);
        EXPECT_EQ(list.asioOpenDriver(drvId, nullptr), kDrvErrInvalidParam);
        // Sizes that cannot hold the shortened form are refused too, untouched.
        EXPECT_EQ(list.asioCopyDriverName(drvId, text, 3), kDrvErrInvalidParam);
        EXPECT_EQ(list.asioCopyDriverPath(drvId, text, 0), kDrvErrInvalidParam);
        EXPECT_STREQ(text, "untouched");
    }
    for (int drvId : {1, -1, 1000}) {
        SCOPED_TRACE(drvId);
        EXPECT_EQ(list.asioCopyDriverName(drvId, text, 127), kDrvErrNoSuchDriver);
        EXPECT_EQ(list.asioCopyDriverPath(drvId, text, 255), kDrvErrNoSuchDriver);
        EXPECT_EQ(list.asioCopyDriverClassId(drvId, &id), kDrvErrNoSuchDriver);
        EXPECT_EQ(list.asioOpenDriver(drvId, &driver), kDrvErrNoSuchDriver);
        EXPECT_EQ(list.asioReleaseDriver(drvId), 0);
    }
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(driver, nullptr);
    // The smallest name buffer: one character and "...".
    EXPECT_EQ(list.asioCopyDriverName(0, text, 4), 0);
    EXPECT_STREQ(text, "...");
    EXPECT_EQ(list.asioCopyDriverName(0, text, 5), 0);
    EXPECT_STREQ(text, "O...");
}

// A COM class served from inside this process (CoRegisterClassObject), so
// the list's open and release can be watched without a driver DLL. Only
// IUnknown is implemented: the list calls nothing else on the object.
std::atomic<int> liveObjects{0};
std::atomic<int> objectsMade{0};
std::vector<int> destroyedInOrder;  // serials; objects are released on the test's thread

class CountedObject : public IUnknown {
public:
    CountedObject() : serial(++objectsMade) { ++liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs;
        if (left == 0) {
            --liveObjects;
            destroyedInOrder.push_back(serial);
            delete this;
        }
        return left;
    }

private:
    virtual ~CountedObject() = default;
    const int serial;
    std::atomic<ULONG> refs{1};
};

class CountedFactory : public IClassFactory {
public:
    explicit CountedFactory(CLSID served) : served(served) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // A driver answers its own class id as the interface id.
        if (!IsEqualIID(iid, served)) return E_NOINTERFACE;
        *out = new CountedObject;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    CLSID served;
};

class OpenReleaseTest : public DriverListTest {
protected:
    void SetUp() override {
        DriverListTest::SetUp();
        liveObjects = 0;
        objectsMade = 0;
        destroyedInOrder.clear();
        ASSERT_EQ(CoRegisterClassObject(classIdOf(20), &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        registry.addWorkingDriver(folder, "Counted", 20, "Counted device");
        registry.addWorkingDriver(folder, "Second", 21, "Second device");
    }
    void TearDown() override {
        CoRevokeClassObject(cookie);
        DriverListTest::TearDown();
    }

    CountedFactory factory{classIdOf(20)};
    DWORD cookie = 0;
};

TEST_F(OpenReleaseTest, OpenTwiceGivesAlreadyOpenAndReleaseClosesOnce) {
    AsioDriverList list;
    ASSERT_EQ(list.asioCountDrivers(), 2);

    IASIO* driver = nullptr;
    ASSERT_EQ(list.asioOpenDriver(0, &driver), 0);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(liveObjects, 1);

    IASIO* again = reinterpret_cast<IASIO*>(0x1234);
    EXPECT_EQ(list.asioOpenDriver(0, &again), kDrvErrAlreadyOpen);
    EXPECT_EQ(again, reinterpret_cast<IASIO*>(0x1234));
    EXPECT_EQ(liveObjects, 1);

    EXPECT_EQ(list.asioReleaseDriver(0), 0);
    EXPECT_EQ(liveObjects, 0);
    EXPECT_EQ(list.asioReleaseDriver(0), 0);  // already closed: nothing to do
    EXPECT_EQ(list.asioReleaseDriver(1), 0);  // never opened
    EXPECT_EQ(list.asioReleaseDriver(7), 0);  // no such id
    EXPECT_EQ(liveObjects, 0);

    // Closed again, the record opens anew.
    ASSERT_EQ(list.asioOpenDriver(0, &driver), 0);
    EXPECT_EQ(liveObjects, 1);
    EXPECT_EQ(list.asioReleaseDriver(0), 0);
    EXPECT_EQ(liveObjects, 0);
}

TEST_F(OpenReleaseTest, FailedCreationKeepsTheRecordClosedAndPassesTheCodeOn) {
    AsioDriverList list;
    // Class 21's file is no loadable server: COM's own answer is passed on.
    void* direct = nullptr;
    HRESULT expected =
        CoCreateInstance(classIdOf(21), nullptr, CLSCTX_INPROC_SERVER, classIdOf(21), &direct);
    ASSERT_LT(expected, 0);

    IASIO* driver = nullptr;
    EXPECT_EQ(list.asioOpenDriver(1, &driver), expected);
    EXPECT_EQ(driver, nullptr);
    EXPECT_EQ(list.asioOpenDriver(1, &driver), expected);
}

TEST_F(OpenReleaseTest, DestructionReleasesWhatIsStillOpen) {
    {
        AsioDriverList list;
        IASIO* driver = nullptr;
        ASSERT_EQ(list.asioOpenDriver(0, &driver), 0);
        EXPECT_EQ(liveObjects, 1);
    }
    EXPECT_EQ(liveObjects, 0);
}

// Records are freed from the last to the first: of two drivers still open,
// the one with the higher id is released first.
TEST_F(OpenReleaseTest, DestructionReleasesFromTheLastRecordToTheFirst) {
    registry.addWorkingDriver(folder, "Third", 20, "Third device, class of the first");
    {
        AsioDriverList list;
        ASSERT_EQ(list.asioCountDrivers(), 3);
        IASIO* driver = nullptr;
        ASSERT_EQ(list.asioOpenDriver(0, &driver), 0);  // object 1
        ASSERT_EQ(list.asioOpenDriver(2, &driver), 0);  // object 2
        EXPECT_EQ(liveObjects, 2);
    }
    EXPECT_EQ(destroyedInOrder, (std::vector<int>{2, 1}));
}

}  // namespace
