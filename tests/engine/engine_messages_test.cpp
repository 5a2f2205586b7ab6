// The driver messages: what asioMessages answers, the log lines and reset
// posts that the delivery makes of what it recorded, on threads the system
// knows and on one it does not (the thread block register cleared, as on a
// driver's audio-server thread), and a reset flood from a streaming device.
//
// No InitAsioDriver runs here, so no delivery thread either: each test
// delivers by calling DeliverAsioMessages itself, which keeps the log
// lines and the posts deterministic.
#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>

#include "AsioHost.h"
#include "EngineTestSupport.h"
#include "SimForeignThread.h"

using namespace enginetest;
using Lines = std::vector<std::string>;

namespace {

const testing::Environment* const kLog =
    testing::AddGlobalTestEnvironment(new LogEnvironment("engine_messages_test.run"));

const char kResetLine[] = "asioMessages: kAsioResetRequest received - triggering complete reset";

struct Case {
    long selector, value, answer;
    const char* line;  // null: no line
};

const Case kCases[] = {
    {1, 2, 1, "asioMessages: kAsioSelectorSupported"},
    {1, 3, 1, "asioMessages: kAsioSelectorSupported"},
    {1, 4, 0, "asioMessages: kAsioSelectorSupported"},
    {1, 5, 1, "asioMessages: kAsioSelectorSupported"},
    {1, 6, 1, "asioMessages: kAsioSelectorSupported"},
    {1, 7, 1, "asioMessages: kAsioSelectorSupported"},
    {1, 8, 1, "asioMessages: kAsioSelectorSupported"},
    {1, 9, 0, "asioMessages: kAsioSelectorSupported"},
    {1, 10, 1, "asioMessages: kAsioSelectorSupported"},
    {1, 11, 0, "asioMessages: kAsioSelectorSupported"},
    {1, 1, 0, "asioMessages: kAsioSelectorSupported"},
    {1, 0, 0, "asioMessages: kAsioSelectorSupported"},
    {1, -1, 0, "asioMessages: kAsioSelectorSupported"},
    {1, -2147483647 - 1, 0, "asioMessages: kAsioSelectorSupported"},
    {2, 0, 2, "asioMessages: kAsioEngineVersion"},
    {3, 0, 1, kResetLine},
    {4, 512, 0, nullptr},
    {5, 0, 1, "asioMessages: kAsioResyncRequest"},
    {6, 0, 1, "asioMessages: kAsioLatenciesChanged"},
    {7, 0, 0, "asioMessages: kAsioSupportsTimeInfo"},
    {8, 0, 0, "asioMessages: kAsioSupportsTimeCode"},
    {9, 0, 0, nullptr},
    {10, 0, 0, nullptr},
    {0, 0, 0, nullptr},
    {-1, 0, 0, nullptr},
    {1000, 0, 0, nullptr},
};

// The delivery, then a second look at the log's record: a run of lines
// that the delivery found still growing is held back until a look finds it
// ended, as this one does.
void Deliver() {
    DeliverAsioMessages();
    DbgLogWriteDeferred();
}

int CountResetMessages(HWND window) {
    int count = 0;
    MSG msg;
    while (PeekMessageA(&msg, window, WM_ASIO_RESET, WM_ASIO_RESET, PM_REMOVE)) {
        EXPECT_EQ(msg.wParam, 0u);
        EXPECT_EQ(msg.lParam, 0);
        ++count;
    }
    return count;
}

// A hidden window stands in for the dialog; every test starts with nothing
// recorded, nothing queued and the dialog's acknowledgement given.
class AsioMessages : public testing::Test {
protected:
    void SetUp() override {
        Deliver();
        AcknowledgeAsioReset();
        CountResetMessages(nullptr);
        asioDriverInfo.hwndDialog = dialog.parent;
    }
    void TearDown() override {
        Deliver();
        CountResetMessages(dialog.parent);
        AcknowledgeAsioReset();
        asioDriverInfo.hwndDialog = nullptr;
    }
    ComboWindow dialog;
};

// The lines are written at the delivery, exactly as they were written when
// the callback wrote them itself.
TEST_F(AsioMessages, AnswersEverySelectorAndItsLineIsWrittenAtTheDelivery) {
    for (const Case& c : kCases) {
        LogTail log;
        double opt = 0;
        EXPECT_EQ(asioMessages(c.selector, c.value, nullptr, &opt), c.answer) << c.selector << " " << c.value;
        EXPECT_EQ(log.Lines(), Lines()) << "recorded only";
        Deliver();
        EXPECT_EQ(log.Lines(), c.line ? Lines{c.line} : Lines()) << c.selector << " " << c.value;
        EXPECT_EQ(CountResetMessages(dialog.parent), c.selector == kAsioResetRequest ? 1 : 0);
        AcknowledgeAsioReset();
    }
}

// Every selector asked on a thread without its thread block: any system or
// C-runtime call inside the callback would end this process. The lines and
// the reset post come afterwards, from a thread the system knows.
TEST_F(AsioMessages, AThreadTheSystemDoesNotKnowGetsEveryAnswer) {
    LogTail log;
    Lines expected;
    for (const Case& c : kCases) {
        EXPECT_EQ(parvexsim::CallAsForeignThread(asioMessages, c.selector, c.value), c.answer)
            << c.selector << " " << c.value;
        if (c.line) expected.push_back(c.line);
    }
    EXPECT_EQ(log.Lines(), Lines());
    Deliver();
    // The fourteen selector questions in a row are more than the log writes
    // out one by one: they stand as one counted line.
    expected.erase(expected.begin() + 1, expected.begin() + 14);
    expected[0] += " (14 times)";
    EXPECT_EQ(log.Lines(), expected);
    EXPECT_EQ(CountResetMessages(dialog.parent), 1);
}

// The check above catches a callback that calls the system: this one does
// (it asks for its thread id, which reads the thread block). The probe runs
// in a child process (this program again, with the probe switched on) and
// must end it before it reports that it survived.
long CallsTheSystem(long, long, void*, double*) { return static_cast<long>(GetCurrentThreadId()); }

TEST(ForeignThreadProbe, CallsTheSystemWithoutItsThreadBlock) {
    if (GetEnvironmentVariableA("PARVEX_FOREIGN_PROBE", nullptr, 0) == 0) GTEST_SKIP() << "run by the test below";
    parvexsim::CallAsForeignThread(CallsTheSystem, 0, 0);
    std::printf("probe survived\n");
    std::fflush(stdout);
}

TEST(AsioMessagesCheck, ACallbackThatCallsTheSystemEndsTheProcess) {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string line = std::string("\"") + exe + "\" --gtest_filter=ForeignThreadProbe.*";
    SetEnvironmentVariableA("PARVEX_FOREIGN_PROBE", "1");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessA(exe, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableA("PARVEX_FOREIGN_PROBE", nullptr);
    CloseHandle(writeEnd);
    ASSERT_TRUE(started);
    std::string output;
    char chunk[512];
    DWORD got = 0;
    while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) output.append(chunk, got);
    CloseHandle(readEnd);
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The probe started and never got past the call. (Wine reports such an
    // end with any exit code, 0 included, so the code proves nothing.)
    EXPECT_NE(output.find("[ RUN      ] ForeignThreadProbe"), std::string::npos) << output;
    EXPECT_EQ(output.find("probe survived"), std::string::npos) << output;
    EXPECT_EQ(output.find("[       OK ]"), std::string::npos) << output;
}

// Requests that come while a WM_ASIO_RESET waits in the dialog's queue merge
// into it: one message until the dialog takes it, then the next request
// posts again. (Each request posted its own message when the callback
// posted; under a flood that queued thousands of rebuilds.)
TEST_F(AsioMessages, ResetRequestsMergeIntoTheOneQueuedMessage) {
    LogTail log;
    EXPECT_EQ(asioMessages(kAsioResetRequest, 0, nullptr, nullptr), 1);
    EXPECT_EQ(asioMessages(kAsioResetRequest, 0, nullptr, nullptr), 1);
    Deliver();
    EXPECT_EQ(log.Lines(), Lines(2, kResetLine));
    EXPECT_EQ(asioMessages(kAsioResetRequest, 0, nullptr, nullptr), 1);
    Deliver();
    EXPECT_EQ(log.Lines(), Lines(3, kResetLine));
    EXPECT_EQ(CountResetMessages(dialog.parent), 1) << "three requests, one queued message";

    AcknowledgeAsioReset();
    Deliver();
    EXPECT_EQ(CountResetMessages(dialog.parent), 0) << "no request since the dialog took it";
    EXPECT_EQ(asioMessages(kAsioResetRequest, 0, nullptr, nullptr), 1);
    Deliver();
    EXPECT_EQ(CountResetMessages(dialog.parent), 1);
}

// Without a dialog window the request is lost, as a failed post loses it,
// and the next one with a window posts.
TEST_F(AsioMessages, ARequestWithoutADialogIsLost) {
    asioDriverInfo.hwndDialog = nullptr;
    EXPECT_EQ(asioMessages(kAsioResetRequest, 0, nullptr, nullptr), 1);
    Deliver();
    asioDriverInfo.hwndDialog = dialog.parent;
    EXPECT_EQ(CountResetMessages(dialog.parent), 0);
    EXPECT_EQ(asioMessages(kAsioResetRequest, 0, nullptr, nullptr), 1);
    Deliver();
    EXPECT_EQ(CountResetMessages(dialog.parent), 1);
}

TEST_F(AsioMessages, AResetFromTheStreamingDriverReachesTheDialogWindow) {
    parvexsim::DeviceSettings s = Device(2, ASIOSTInt32LSB, 64);
    auto device = parvexsim::SimDevice::Install(parvexsim::TestClsid(2), s);
    IASIO* driver = device->CreateDriver();
    pASIOBuffers = new ASIOBuffers(driver, dialog.parent, nullptr);
    ASSERT_TRUE(pASIOBuffers->CreatePrimaryBuffer(nullptr));
    EXPECT_EQ(device->SendHostMessage(kAsioResetRequest, 0), 1);
    EXPECT_EQ(device->SendHostMessage(kAsioSupportsTimeInfo, 0), 0);
    EXPECT_EQ(device->SendHostMessage(kAsioSelectorSupported, kAsioResetRequest), 1);
    delete pASIOBuffers;
    pASIOBuffers = nullptr;
    driver->Release();
    Deliver();
    EXPECT_EQ(CountResetMessages(dialog.parent), 1);
    EXPECT_EQ(device->Violations(), std::vector<std::string>());
}

// A driver that asks its questions from inside createBuffers, on a thread
// without its thread block: the lines stand in the start-up log where the
// driver asked, before the host object's next line.
TEST_F(AsioMessages, QuestionsAskedInsideADriverCallKeepTheirPlaceInTheLog) {
    parvexsim::DeviceSettings s = Device(2, ASIOSTInt32LSB, 64);
    s.foreignMessages = true;
    s.createBuffersMessages = {{kAsioSelectorSupported, kAsioResetRequest}, {kAsioEngineVersion, 0},
                               {kAsioSupportsTimeInfo, 0}};
    auto device = parvexsim::SimDevice::Install(parvexsim::TestClsid(4), s);
    IASIO* driver = device->CreateDriver();
    LogTail log;
    pASIOBuffers = new ASIOBuffers(driver, dialog.parent, nullptr);
    ASSERT_TRUE(pASIOBuffers->CreatePrimaryBuffer(nullptr));
    delete pASIOBuffers;
    pASIOBuffers = nullptr;
    driver->Release();

    const Lines lines = log.Lines();
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    const auto before = at("outputBuffers to activate: 2");
    ASSERT_LT(before + 3, static_cast<long long>(lines.size()));
    EXPECT_EQ(Lines(lines.begin() + before + 1, lines.begin() + before + 4),
              (Lines{"asioMessages: kAsioSelectorSupported", "asioMessages: kAsioEngineVersion",
                     "asioMessages: kAsioSupportsTimeInfo"}))
        << "after the last line before createBuffers";
    EXPECT_EQ(device->Violations(), std::vector<std::string>());
}

// The runs of the log lines: "<text> (<n> times)" counts n, others 1.
long long CountOf(const Lines& lines, const std::string& text) {
    const std::regex counted("(.*) \\(([0-9]+) times\\)");
    long long n = 0;
    for (const std::string& line : lines) {
        std::smatch m;
        if (line == text) {
            ++n;
        } else if (std::regex_match(line, m, counted) && m[1] == text) {
            n += std::stoll(m[2]);
        }
    }
    return n;
}

// A streaming device asks for resets without pause, from a thread the system
// does not know, while the engine's delivery thread runs: the process
// survives, every request is accounted for in the log, the log takes a few
// lines per delivery instead of one per request, and only one WM_ASIO_RESET
// is ever queued.
TEST_F(AsioMessages, AResetFloodFromAForeignThreadStaysBounded) {
    parvexsim::DeviceSettings s = Device(2, ASIOSTInt32LSB, 64);
    s.fast = false;
    s.resetFlood = true;
    s.foreignMessages = true;
    auto device = parvexsim::SimDevice::Install(parvexsim::TestClsid(3), s);
    IASIO* driver = device->CreateDriver();
    LogTail log;
    pASIOBuffers = new ASIOBuffers(driver, dialog.parent, nullptr);
    ASSERT_TRUE(pASIOBuffers->CreatePrimaryBuffer(nullptr));   // streams for half a second
    // At least 30 deliveries, and on until the flood is well under way: how
    // many requests a loaded machine makes in a given time varies.
    constexpr long kFloodedRequests = 100;
    int deliveries = 0;
    const ULONGLONG guard = GetTickCount64() + 60000;
    for (; deliveries < 30 || (device->FloodRequests() <= kFloodedRequests && GetTickCount64() < guard);
         ++deliveries) {
        Sleep(10);
        DeliverAsioMessages();
    }
    delete pASIOBuffers;   // stops the stream, and with it the flood
    pASIOBuffers = nullptr;
    driver->Release();
    Deliver();
    ++deliveries;

    const Lines lines = log.Lines();
    const long requests = device->FloodRequests();
    EXPECT_GT(requests, kFloodedRequests) << "the device flooded";
    EXPECT_EQ(CountOf(lines, kResetLine), requests) << "every request is in the log, counted";
    long resetLines = 0;
    for (const std::string& line : lines)
        if (line.rfind(kResetLine, 0) == 0) ++resetLines;
    // One run at most per delivery and per line the host object wrote (each
    // writer writes the recorded lines first), and runs beyond four lines
    // are one counted line.
    const long otherLines = static_cast<long>(lines.size()) - resetLines;
    EXPECT_LE(resetLines, 4 * (deliveries + otherLines));
    EXPECT_EQ(CountResetMessages(dialog.parent), 1) << "never more than one queued";
    EXPECT_EQ(device->Violations(), std::vector<std::string>());
}

}  // namespace
