// A driver that sends a message now and then from its streaming thread, as
// drivers send kAsioResyncRequest after each dropout, to the real Parvex.exe
// with its dialog idle after start-up. At about ten a second every message
// is a line of its own, written by the engine's delivery look soon after it
// came, with no line of Parvex's own after start-up to bring it. Sent after
// every buffer switch, the messages leave a log bounded by the log's rate
// that still accounts for every one, and the counts of the last flood come
// at its end, again with no line of Parvex's own.
#include "E2eHarness.h"

namespace {

using namespace e2e;

::testing::Environment* const kAsioKey = ::testing::AddGlobalTestEnvironment(new AsioKeyAside(kBackupKey));

const char kResyncLine[] = "asioMessages: kAsioResyncRequest";
const char kStartedUp[] = "Completed app initialization.";

// The stereo preset with buffers of `frames` at 48 kHz, sending
// kAsioResyncRequest after every `every` switches, `count` in all, as a
// thread that the system does not know.
parvexsim::DeviceSettings Resyncing(long frames, long every, long count) {
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    s.preferredSize = frames;
    s.messageSelector = kAsioResyncRequest;
    s.messageEvery = every;
    s.messageCount = count;
    s.foreignMessages = true;
    return s;
}

// What the log holds of the messages, and the lines after start-up that are
// not theirs.
struct Accounted {
    long long messages = 0;   // the messages the lines account for
    size_t plain = 0;         // lines of one message each
    size_t counted = 0;       // count lines
    Lines afterStartUp;
};

Accounted Account(const Lines& log) {
    Accounted a;
    a.messages = TimesLogged(log, kResyncLine);
    a.plain = Count(log, kResyncLine);
    a.counted = CountLines(log, kResyncLine);
    const auto startedUp = std::find(log.begin(), log.end(), kStartedUp);
    for (auto at = startedUp == log.end() ? log.end() : startedUp + 1; at != log.end(); ++at)
        if (*at != kResyncLine && !IsCountOf(*at, kResyncLine)) a.afterStartUp.push_back(*at);
    return a;
}

// Waits, reading the log every 100 ms, until the device has sent its last
// message and the log accounts for `count`; a minute at most beyond what the
// sending takes on an idle machine. Answers the log's lines.
Lines WaitAccounted(const WorkFolder& folder, const Devices& devices, long count) {
    const std::string sent = "1 message " + std::to_string(kAsioResyncRequest) + " sent " + std::to_string(count) +
                             " times";
    Lines log;
    const ULONGLONG limit = GetTickCount64() + 90000;
    for (;;) {
        log = ReadLines(folder.File("Dbg.Log"));
        if ((Contains(devices.Events(0), sent) && Account(log).messages >= count) || GetTickCount64() > limit) break;
        Sleep(100);
    }
    EXPECT_TRUE(Contains(devices.Events(0), sent)) << "the device sent all " << count;
    return log;
}

// 512 frames at 48 kHz and a message after every 9th switch: one every
// 96 ms, within the 20 a second that the log writes one by one.
TEST(E2eMessageRate, TenMessagesASecondAreEachALineOfTheirOwn) {
    constexpr long kMessages = 80;
    WorkFolder folder;
    Devices devices(folder, 440);
    devices.Add(Resyncing(512, 9, kMessages), "Resync", false);
    Parvex parvex(folder);
    ASSERT_NE(parvex.WaitDialog(), nullptr);

    const Lines log = WaitAccounted(folder, devices, kMessages);
    const Accounted idle = Account(log);
    EXPECT_EQ(idle.plain, static_cast<size_t>(kMessages)) << "each one a line of its own";
    EXPECT_EQ(idle.counted, 0u);
    ASSERT_TRUE(Contains(log, kStartedUp));
    EXPECT_EQ(idle.afterStartUp, Lines()) << "written by the delivery look, no line of Parvex's own brought them";

    parvex.Exit();
    const Lines closed = ReadLines(folder.File("Dbg.Log"));
    const Accounted atExit = Account(closed);
    EXPECT_EQ(atExit.plain, static_cast<size_t>(kMessages));
    EXPECT_EQ(atExit.counted, 0u);
    ASSERT_GE(closed.size(), 2u);
    EXPECT_EQ(closed[closed.size() - 2], "Shutting down debug logging system...");
}

// 64 frames at 48 kHz and a message after every switch: 750 a second while
// the machine keeps up. The log writes 64 at once, then at most 20 a second,
// with a count line at the end of each flood (3.2 s after it began). The
// bound is taken over the time this test waited (from Parvex's start until
// the log accounted for every message), so that a machine that makes the
// device send slowly cannot break it; at the device's pace it is far below
// the number of messages.
TEST(E2eMessageRate, AMessageEverySwitchIsCountedWithinTheRate) {
    constexpr long kMessages = 3000;
    WorkFolder folder;
    Devices devices(folder, 441);
    devices.Add(Resyncing(64, 1, kMessages), "Resync", false);
    const ULONGLONG began = GetTickCount64();
    Parvex parvex(folder);
    ASSERT_NE(parvex.WaitDialog(), nullptr);

    const Lines log = WaitAccounted(folder, devices, kMessages);
    const double seconds = static_cast<double>(GetTickCount64() - began) / 1000.0 + 0.1;
    const Accounted idle = Account(log);
    std::printf("%ld messages: %zu lines of one, %zu count lines, in %.1f s\n", kMessages, idle.plain, idle.counted,
                seconds);
    EXPECT_EQ(idle.messages, kMessages) << "every message, counted or not";
    ASSERT_TRUE(Contains(log, kStartedUp));
    EXPECT_EQ(idle.afterStartUp, Lines()) << "the last flood's counts came at its end, with no line of Parvex's own";
    // Counts are written at each flood's end and before each of Parvex's
    // lines; a count of one is written as the plain line.
    const size_t ownLines = log.size() - idle.plain - idle.counted;
    const size_t countWrites = ownLines + static_cast<size_t>(seconds / 3.2) + 1;
    EXPECT_LE(idle.plain, 65 + static_cast<size_t>(20 * seconds) + countWrites) << seconds << " s";
    EXPECT_LE(idle.counted, countWrites);

    parvex.Exit();
    const Accounted atExit = Account(ReadLines(folder.File("Dbg.Log")));
    EXPECT_EQ(atExit.messages, kMessages) << "and no more after the device stopped";
    EXPECT_EQ(atExit.plain, idle.plain);
    EXPECT_EQ(atExit.counted, idle.counted);
}

}  // namespace
