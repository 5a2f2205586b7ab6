// The driver list's lines in the debug log. The log opens once per process,
// so this program opens it in a temporary working folder for all its tests,
// and each test compares what its own list appended to "Dbg.Log".
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "AsioDriverList.h"
#include "DbgLog.h"
#include "DriverRegistry.h"

using namespace driverlist_test;

namespace {

class LogInTempFolder : public ::testing::Environment {
public:
    void SetUp() override {
        folder = testsupport::MakeTempFolder("parvex-dl-log");
        GetCurrentDirectoryA(sizeof previous, previous);
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
        DbgLogOpen();
    }
    void TearDown() override {
        DbgLogClose();
        SetCurrentDirectoryA(previous);
        for (const char* name : {"Dbg.Log", "Dbg1.Log", "Dbg2.Log"})
            DeleteFileA((folder + "\\" + name).c_str());
        RemoveDirectoryA(folder.c_str());
    }
    std::string folder;
    char previous[MAX_PATH] = "";
};

LogInTempFolder* const logFolder = static_cast<LogInTempFolder*>(
    ::testing::AddGlobalTestEnvironment(new LogInTempFolder));
::testing::Environment* const savedAsioKey =
    ::testing::AddGlobalTestEnvironment(new AsioKeyAside(kBackupKey));

// The whole log so far, with the text stream's line ends back to "\n".
std::string logText() {
    std::string text;
    FILE* file = fopen((logFolder->folder + "\\Dbg.Log").c_str(), "rb");
    if (!file) return text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    fclose(file);
    std::string lines;
    for (char c : text)
        if (c != '\r') lines += c;
    return lines;
}

// What building and destroying one list adds to the log.
std::string linesOfOneList(int expectedCount) {
    size_t before = logText().size();
    {
        AsioDriverList list;
        EXPECT_EQ(list.asioCountDrivers(), expectedCount);
    }
    return logText().substr(before);
}

TEST(DriverListLog, NoDriversGivesTheHeaderAndTheClosingLineOnly) {
    EXPECT_EQ(linesOfOneList(0),
              "Enumerating ASIO Drivers...\n"
              "\n"
              "AsioDriverList destruction.\n");
}

TEST(DriverListLog, EachDriverGetsItsBlockInIdOrder) {
    TempFolder folder;
    DriverRegistry registry;
    const std::string name127(127, 'm');
    const std::string name200 = std::string(127, 'd') + std::string(73, 'x');

    registry.addWorkingDriver(folder, "A", 1, name127.c_str());
    registry.addDriver("B unregistered", classIdText(40).c_str(), "Never listed");
    std::string deepPath = folder.fileWithPathLength(255);
    registry.addDriver("C deep", classIdText(2).c_str(), nullptr);
    registry.addClass(classIdText(2), deepPath.c_str());
    registry.addWorkingDriver(folder, "D", 3, name200.c_str());

    EXPECT_EQ(linesOfOneList(3),
              "Enumerating ASIO Drivers...\n"
              "\n"
              "numDev: 0\n" +
                  name127 + "\n" + folder.path() + "\\A.dll\n" +
                  "\n"
                  "numDev: 1\n"
                  "C deep\n"
                  "\n"  // a path of 255 characters does not fit the log's copy
                  "\n"
                  "numDev: 2\n" +
                  name200.substr(0, 127) + "\n" + folder.path() + "\\D.dll\n" +
                  "\n"
                  "AsioDriverList destruction.\n");
}

}  // namespace
