// The driver messages: what asioMessages answers, the log lines and reset
// posts that the delivery makes of what it recorded, on threads the system
// knows and on one it does not (the thread block register cleared, as on a
// driver's audio-server thread), and a reset flood from a streaming device.
//
// No InitAsioDriver runs here, so no delivery thread either: the tests
// deliver by calling DeliverAsioMessages themselves, which keeps the posts
// deterministic; one starts the delivery thread to show that its looks do
// not change the log.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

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
        DeliverAsioMessages();
        AcknowledgeAsioReset();
        CountResetMessages(nullptr);
        asioDriverInfo.hwndDialog = dialog.parent;
    }
    void TearDown() override {
        DeliverAsioMessages();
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
        DeliverAsioMessages();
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
    DeliverAsioMessages();
    // The fourteen selector questions in a row among them: a line each.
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
    DeliverAsioMessages();
    EXPECT_EQ(log.Lines(), Lines(2, kResetLine));
    EXPECT_EQ(asioMessages(kAsioResetRequest, 0, nullptr, nullptr), 1);
    DeliverAsioMessages();
    EXPECT_EQ(log.Lines(), Lines(3, kResetLine));
    EXPECT_EQ(CountResetMessages(dialog.parent), 1) << "three requests, one queued message";

    AcknowledgeAsioReset();
    DeliverAsioMessages();
    EXPECT_EQ(CountResetMessages(dialog.parent), 0) << "no request since the dialog took it";
    EXPECT_EQ(asioMessages(kAsioResetRequest, 0, nullptr, nullptr), 1);
    DeliverAsioMessages();
    EXPECT_EQ(CountResetMessages(dialog.parent), 1);
}

// Without a dialog window the request is lost, as a failed post loses it,
// and the next one with a window posts.
TEST_F(AsioMessages, ARequestWithoutADialogIsLost) {
    asioDriverInfo.hwndDialog = nullptr;
    EXPECT_EQ(asioMessages(kAsioResetRequest, 0, nullptr, nullptr), 1);
    DeliverAsioMessages();
    asioDriverInfo.hwndDialog = dialog.parent;
    EXPECT_EQ(CountResetMessages(dialog.parent), 0);
    EXPECT_EQ(asioMessages(kAsioResetRequest, 0, nullptr, nullptr), 1);
    DeliverAsioMessages();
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
    DeliverAsioMessages();
    EXPECT_EQ(CountResetMessages(dialog.parent), 1);
    EXPECT_EQ(device->Violations(), std::vector<std::string>());
}

// How the log's record is looked at while a driver asks its questions.
enum class Looks { kDeliveryThread, kWithoutPause, kAfterwards };

const char* LooksName(Looks looks) {
    switch (looks) {
    case Looks::kDeliveryThread: return "the engine's delivery thread";
    case Looks::kWithoutPause: return "a thread looking without pause";
    default: return "no look until the host's next line";
    }
}

// A driver that asks its questions from inside createBuffers, on a thread
// without its thread block: the lines stand in the start-up log where the
// driver asked, right after "outputBuffers to activate", one line each,
// before the host object's next line, on every build and however the looks
// at the record fall among the questions (the delivery thread looks every
// 10 ms, at no particular point of createBuffers).
TEST_F(AsioMessages, QuestionsAskedInsideADriverCallKeepTheirPlaceInTheLog) {
    const std::string question = "asioMessages: kAsioSelectorSupported";
    struct Case {
        std::vector<std::pair<long, long>> messages;
        Lines lines;
    };
    const Case cases[] = {
        {{{kAsioSelectorSupported, kAsioResetRequest}, {kAsioEngineVersion, 0}, {kAsioSupportsTimeInfo, 0}},
         {question, "asioMessages: kAsioEngineVersion", "asioMessages: kAsioSupportsTimeInfo"}},
        {{{kAsioSelectorSupported, kAsioResetRequest},
          {kAsioSelectorSupported, kAsioEngineVersion},
          {kAsioSelectorSupported, kAsioResyncRequest},
          {kAsioSelectorSupported, kAsioLatenciesChanged},
          {kAsioSelectorSupported, kAsioSupportsTimeInfo},
          {kAsioSelectorSupported, kAsioSupportsTimeCode}},
         Lines(6, question)},
    };
    for (const Case& c : cases) {
        for (Looks looks : {Looks::kDeliveryThread, Looks::kWithoutPause, Looks::kAfterwards}) {
            for (int run = 0; run < 3; ++run) {
                SCOPED_TRACE(std::to_string(c.lines.size()) + " questions, " + LooksName(looks) + ", run " +
                             std::to_string(run));
                parvexsim::DeviceSettings s = Device(2, ASIOSTInt32LSB, 64);
                s.foreignMessages = true;
                s.createBuffersMessages = c.messages;
                auto device = parvexsim::SimDevice::Install(parvexsim::TestClsid(4), s);
                IASIO* driver = device->CreateDriver();
                LogTail log;
                std::atomic<bool> building{true};
                std::thread looker;
                if (looks == Looks::kDeliveryThread) StartAsioMessageDelivery();
                if (looks == Looks::kWithoutPause) {
                    looker = std::thread([&] {
                        while (building.load()) DbgLogWriteDeferred();
                    });
                }
                pASIOBuffers = new ASIOBuffers(driver, dialog.parent, nullptr);
                EXPECT_TRUE(pASIOBuffers->CreatePrimaryBuffer(nullptr));
                building.store(false);
                if (looker.joinable()) looker.join();
                if (looks == Looks::kDeliveryThread) StopAsioMessageDelivery();
                delete pASIOBuffers;
                pASIOBuffers = nullptr;
                driver->Release();

                const Lines lines = log.Lines();
                const auto at = std::find(lines.begin(), lines.end(), "outputBuffers to activate: 2");
                ASSERT_LT(at + static_cast<long>(c.lines.size()) + 1, lines.end()) << ::testing::PrintToString(lines);
                EXPECT_EQ(Lines(at + 1, at + 1 + static_cast<long>(c.lines.size())), c.lines)
                    << ::testing::PrintToString(lines);
                EXPECT_EQ(at[c.lines.size() + 1].rfind("asioMessages:", 0), std::string::npos)
                    << "the host's next line follows: " << at[c.lines.size() + 1];
                long asked = 0;
                for (const std::string& e : Calls(*device)) asked += e.rfind("message ", 0) == 0;
                EXPECT_EQ(asked, static_cast<long>(c.messages.size()));
                EXPECT_EQ(device->Violations(), std::vector<std::string>());
            }
        }
    }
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
// does not know, while the engine looks at the record as its delivery thread
// does: the process survives, every request is accounted for in the log, no
// more request lines are written one by one than the log's rate lets
// through in the time the test took (64 at once, then 20 a second), with
// their counts between, and only one WM_ASIO_RESET is ever queued.
TEST_F(AsioMessages, AResetFloodFromAForeignThreadStaysBounded) {
    parvexsim::DeviceSettings s = Device(2, ASIOSTInt32LSB, 64);
    s.fast = false;
    s.resetFlood = true;
    s.foreignMessages = true;
    auto device = parvexsim::SimDevice::Install(parvexsim::TestClsid(3), s);
    IASIO* driver = device->CreateDriver();
    LogTail log;
    const ULONGLONG began = GetTickCount64();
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
    DeliverAsioMessages();
    DbgLog("after the flood");   // as the dialog's next line: the counts stand before it
    const double seconds = static_cast<double>(GetTickCount64() - began) / 1000.0 + 0.1;

    const Lines lines = log.Lines();
    const long requests = device->FloodRequests();
    EXPECT_GT(requests, kFloodedRequests) << "the device flooded";
    EXPECT_EQ(CountOf(lines, kResetLine), requests) << "every request is in the log, counted";
    // Request lines written one by one: at most what the bucket admits in
    // the time, and a count of one for each time counts were written (at a
    // flood's end, at most one per 3.2 s, and before each of the host's
    // lines); count lines of more than one at most as many.
    long plain = 0, counted = 0, hostLines = 0;
    for (const std::string& line : lines) {
        if (line == kResetLine) {
            ++plain;
        } else if (line.rfind(kResetLine, 0) == 0) {
            ++counted;
        } else {
            EXPECT_EQ(line.rfind("asioMessages:", 0), std::string::npos) << line;
            ++hostLines;
        }
    }
    const long countWrites = hostLines + static_cast<long>(seconds / 3.2) + 1;
    EXPECT_LE(plain, 64 + static_cast<long>(20 * seconds) + 1 + countWrites) << seconds << " s";
    EXPECT_LE(counted, countWrites);
    EXPECT_EQ(CountResetMessages(dialog.parent), 1) << "never more than one queued";
    EXPECT_EQ(device->Violations(), std::vector<std::string>());
}

}  // namespace
