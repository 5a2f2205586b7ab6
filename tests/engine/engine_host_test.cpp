// The host object on the simulated device: construction outcomes, the output
// list, the start-up log, buffer creation, rebuilds and the release order.
#include <algorithm>
#include <cstring>

#include "AsioNames.h"
#include "EngineTestSupport.h"
#include "SineGenerator.h"

using namespace enginetest;
using Lines = std::vector<std::string>;

namespace {

// Registering at static initialization puts the log environment in place before any test runs;
// gtest takes ownership of the object, and the pointer is kept only so the call is made.
const testing::Environment* const kLog =
    testing::AddGlobalTestEnvironment(new LogEnvironment("engine_host_test.run"));

// Builds the device that most tests here use, with four outputs of the given type and a preferred
// size of 512 frames.
parvexsim::DeviceSettings FourOutputs(ASIOSampleType type = ASIOSTInt32LSB) {
    parvexsim::DeviceSettings s = Device(4, type, 512);
    // The latencies 100 and 200 are the values that the start-up log's "inputLatency: 100,
    // outputLatency: 200" lines are checked against.
    s.inputLatency = 100;
    s.outputLatency = 200;
    return s;
}

// The channel lines of the constructor, as they are logged.
std::string ChannelLine(int i, long group, const std::string& name, long type) {
    // Builds the exact text of one channel line. For example, ChannelLine(10, 0, "Lone", 16) gives
    // "Channel: 10 - Group: 0 - Lone, ASIO sample type: ASIOSTInt16LSB".
    return "Channel: " + std::to_string(i) + " - Group: " + std::to_string(group) + " - " + name +
           ", ASIO sample type: " + AsioSampleTypeName(type);
}

}  // namespace

// ---- names and labels ----------------------------------------------------------

TEST(SampleTypeNames, EveryPublishedTypeAndUnknownOnes) {
    // Covers every published code (0-4, 8-11, 16-20, 24-27) and the gaps next to them (5, 12, 21,
    // 28), plus negatives. The smallest int is written as -2147483647 - 1 because the literal
    // 2147483648 does not fit in an int.
    const std::pair<long, const char*> names[] = {
        {0, "ASIOSTInt16MSB"},    {1, "ASIOSTInt24MSB"},    {2, "ASIOSTInt32MSB"},
        {3, "ASIOSTFloat32MSB"},  {4, "ASIOSTFloat64MSB"},  {8, "ASIOSTInt32MSB16"},
        {9, "ASIOSTInt32MSB18"},  {10, "ASIOSTInt32MSB20"}, {11, "ASIOSTInt32MSB24"},
        {16, "ASIOSTInt16LSB"},   {17, "ASIOSTInt24LSB"},   {18, "ASIOSTInt32LSB"},
        {19, "ASIOSTFloat32LSB"}, {20, "ASIOSTFloat64LSB"}, {24, "ASIOSTInt32LSB16"},
        {25, "ASIOSTInt32LSB18"}, {26, "ASIOSTInt32LSB20"}, {27, "ASIOSTInt32LSB24"},
        {5, "Unknown format"},    {12, "Unknown format"},   {21, "Unknown format"},
        {28, "Unknown format"},   {-1, "Unknown format"},   {-2147483647 - 1, "Unknown format"},
    };
    // The streamed code names the entry that failed.
    for (const auto& n : names) EXPECT_STREQ(AsioSampleTypeName(n.first), n.second) << n.first;
}

// LogSampleType finishes the line that is currently open. DbgLogText("x ") leaves the line open,
// so the first name joins it; the second call starts a new line, and 99 maps to "Unknown format".
TEST(LogSampleType, EndsTheLineWithTheName) {
    LogTail log;
    DbgLogText("x ");
    LogSampleType(27);
    LogSampleType(99);
    EXPECT_EQ(log.Lines(), (Lines{"x ASIO sample type: ASIOSTInt32LSB24", "ASIO sample type: Unknown format"}));
}

TEST(BuildPairLabel, NumbersFollowABlankAndADigit) {
    // The short form "A / n" appears only when the left name ends in one digit, standing alone or
    // after a blank. The right part is then that digit plus one, not text taken from the right
    // name: " 1" with "x" still gives " 1 / 2", and "Out 9" gives "/ 10". Every other case joins
    // both full names, including "Ch 10" and names like "Out1".
    const char* cases[][3] = {
        {"Out 1", "Out 2", "Out 1 / 2"},     {"Out 9", "Out 10", "Out 9 / 10"},
        {"Out L", "Out R", "Out L / Out R"}, {"Ch 10", "Ch 11", "Ch 10 / Ch 11"},
        {"1", "2", "1 / 2"},                 {" 1", "x", " 1 / 2"},
        {"Out1", "Out2", "Out1 / Out2"},     {"", "R", " / R"},
    };
    for (const auto& c : cases) {
        char label[128];
        BuildPairLabel(label, c[0], c[1]);
        EXPECT_STREQ(label, c[2]) << c[0];
    }
    // Two 31-character names plus " / " make 65 characters, and both names pass through whole into
    // the 128-byte label.
    char label[128];
    const std::string longest(31, 'n');
    BuildPairLabel(label, longest.c_str(), longest.c_str());
    EXPECT_EQ(std::string(label), longest + " / " + longest);
}

// ---- construction ----------------------------------------------------------------

TEST(HostConstructor, ReadyFillsTheOutputListAndTheFullStartUpLogIsExact) {
    parvexsim::DeviceSettings s = FourOutputs();
    s.fast = false;  // paced, so the half-second check sees real switches
    s.sampleRate = 44100.0;
    // Channels 2 and 3 are put in group 1 so that the channel lines show a group other than 0.
    s.outputs[2].group = 1;
    s.outputs[3].group = 1;
    ComboWindow list;
    LogTail log;
    Host h(s, list.combo);
    ASSERT_TRUE(h.host->bInitSuccess);
    EXPECT_STREQ(h.host->errorText, "");
    // Each label is built from a pair's two channel names, so "Out 1" and "Out 2" give "Out 1 /
    // 2".
    EXPECT_EQ(list.Items(), (Lines{"Out 1 / 2", "Out 3 / 4"}));
    EXPECT_EQ(list.Selection(), 0);
    EXPECT_EQ(OutputPairOfListItem(list.combo, 0), 0);
    EXPECT_EQ(OutputPairOfListItem(list.combo, 1), 1);
    // An index past the last list item maps to CB_ERR, not to a pair.
    EXPECT_EQ(OutputPairOfListItem(list.combo, 2), CB_ERR);
    // With an Int32LSB device the constructor hands the int32 switch routine to the driver and
    // leaves the time-info callback null.
    EXPECT_EQ(h.host->callbacks.bufferSwitch, &bufferSwitchInt32);
    EXPECT_EQ(h.host->callbacks.sampleRateDidChange, &sampleRateDidChangeCallback);
    EXPECT_EQ(h.host->callbacks.asioMessage, &asioMessages);
    EXPECT_EQ(h.host->callbacks.bufferSwitchTimeInfo, nullptr);
    EXPECT_EQ(asioDriverInfo.channelMode.load(), 0);

    // Passing nullptr builds on the driver object that the host was constructed with.
    ASSERT_TRUE(h.host->CreatePrimaryBuffer(nullptr));
    EXPECT_TRUE(h.host->started);
    Lines lines = log.Lines();
    ASSERT_EQ(lines.size(), 22u);
    const std::string counted = lines[20];
    ASSERT_EQ(counted.rfind("dwCountBuffers: ", 0), 0u);
    EXPECT_GT(std::stoi(counted.substr(16)), 0);
    lines[20] = "dwCountBuffers: <n>";
    // "dwBufferSizeBytes: 2048" is 512 frames times 4 bytes per Int32LSB sample.
    EXPECT_EQ(lines, (Lines{
                         "Engine Test Device",
                         "Driver Vers: 1",
                         "numInputChannels: 2, numOutputChannels: 4",
                         "inputLatency: 100, outputLatency: 200",
                         "Buffer size...",
                         "preferredSize: 512, granularity: -1",
                         "minSize: 32, maxSize: 4096",
                         "sampleRate: 44100",
                         "Channels available...",
                         "Channel: 0 - Group: 0 - Out 1, ASIO sample type: ASIOSTInt32LSB",
                         "Channel: 1 - Group: 0 - Out 2, ASIO sample type: ASIOSTInt32LSB",
                         "Channel: 2 - Group: 1 - Out 3, ASIO sample type: ASIOSTInt32LSB",
                         "Channel: 3 - Group: 1 - Out 4, ASIO sample type: ASIOSTInt32LSB",
                         "bOutputReady = true",
                         "outputBuffers to activate: 4",
                         "asioDriverInfo.inputLatency: 100, asioDriverInfo.outputLatency: 200",
                         "Using: Out 1 / Out 2",
                         "dwBufferSizeBytes: 2048",
                         "OK - we are now playing silence.",
                         "Going to sleep for 500 ms to see if count_buffers_played increments",
                         "dwCountBuffers: <n>",
                         "OK - Very encouraging - we played some buffers of silence.",
                     }));
}

TEST(HostConstructor, InitRefusedKeepsTheErrorTextAndThePreviousFacts) {
    // The global facts are set before the constructor runs, to show that a refused init leaves
    // them as they were. They are cleared again at the end so the next test starts from nothing.
    asioDriverInfo.Clear();
    asioDriverInfo.numOutputChannels = 77;
    asioDriverInfo.sampleRate = 32000.0;
    asioDriverInfo.selectedPair = 3;
    parvexsim::DeviceSettings s = FourOutputs();
    s.initFails = true;
    s.errorText = "The card is switched off";
    ComboWindow list;
    LogTail log;
    {
        Host h(s, list.combo);
        EXPECT_FALSE(h.host->bInitSuccess);
        EXPECT_STREQ(h.host->errorText, "The card is switched off");
        EXPECT_EQ(asioDriverInfo.numOutputChannels, 77);
        EXPECT_EQ(asioDriverInfo.sampleRate, 32000.0);
        EXPECT_EQ(asioDriverInfo.selectedPair.load(), 3);
        EXPECT_EQ(asioDriverInfo.bufferInfos, nullptr);
        EXPECT_EQ(pSineGenerator, nullptr);
        // The driver pointer is still recorded even though init was refused.
        EXPECT_EQ(ptrHostASIO, h.driver);
        EXPECT_TRUE(list.Items().empty());
        EXPECT_TRUE(log.Lines().empty());
    }
    // Deleting it stops the driver and disposes nothing.
    parvexsim::SimDevice& device = *parvexsim::SimDevice::Find(parvexsim::TestClsid(1));
    // After a refused init, destruction still calls stop and release, but never disposeBuffers.
    EXPECT_EQ(Calls(device), (Lines{"create", "init failed", "stop", "release"}));
    asioDriverInfo.Clear();
}

// With no outputs there is no sample type to take. sampleType stays 0 and the log stops right
// after "Channels available...". The 48000 rate comes from Device's settings.
TEST(HostConstructor, NoOutputChannelRefusesTheSampleType) {
    parvexsim::DeviceSettings s = FourOutputs();
    s.outputs.clear();
    LogTail log;
    Host h(s);
    EXPECT_FALSE(h.host->bInitSuccess);
    EXPECT_STREQ(h.host->errorText, "");
    EXPECT_EQ(asioDriverInfo.sampleType, 0);
    EXPECT_EQ(log.Lines(), (Lines{
                               "Engine Test Device",
                               "Driver Vers: 1",
                               "numInputChannels: 2, numOutputChannels: 0",
                               "inputLatency: 100, outputLatency: 200",
                               "Buffer size...",
                               "preferredSize: 512, granularity: -1",
                               "minSize: 32, maxSize: 4096",
                               "sampleRate: 48000",
                               "Channels available...",
                               "Can't support sound card's internal format!",
                           }));
}

// A pair is offered only when both its channels carry the output sample
// type; on a device whose output type is refused no pair can ever play, so
// none is offered, not even one whose second channel has a playable type.
TEST(HostConstructor, AnUnsupportedTypeIsLoggedAndRefusedWithNoPairListed) {
    // ASIOSTFloat64LSB (20) is a type the host refuses.
    parvexsim::DeviceSettings s = FourOutputs(ASIOSTFloat64LSB);
    s.outputs[1].type = ASIOSTInt32LSB;  // pair 0's second channel is playable
    ComboWindow list;
    LogTail log;
    Host h(s, list.combo);
    EXPECT_FALSE(h.host->bInitSuccess);
    EXPECT_STREQ(h.host->errorText, "");
    EXPECT_EQ(list.Items(), Lines());
    const Lines lines = log.Lines();
    // Only the last five lines matter here: the four channel lines, with channel 1 logged as type
    // 18, followed by the refusal.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(Lines(lines.end() - 5, lines.end()),
              (Lines{ChannelLine(0, 0, "Out 1", 20), ChannelLine(1, 0, "Out 2", 18),
                     ChannelLine(2, 0, "Out 3", 20), ChannelLine(3, 0, "Out 4", 20),
                     "Can't support sound card's internal format!"}));
}

TEST(HostConstructor, PairLabelsFromTheChannelNames) {
    // Eleven outputs make five full pairs. The eleventh channel has no partner, so it gets no list
    // entry.
    parvexsim::DeviceSettings s = Device(11, ASIOSTInt16LSB);
    const char* names[] = {"Out 1", "Out 2", "Out 9", "Out 10", "Out L", "Out R",
                           "Ch 10", "Ch 11", "X",     "Y",      "Lone"};
    for (int i = 0; i < 11; ++i) s.outputs[i].name = names[i];
    ComboWindow list;
    LogTail log;
    Host h(s, list.combo);
    ASSERT_TRUE(h.host->bInitSuccess);
    EXPECT_EQ(list.Items(), (Lines{"Out 1 / 2", "Out 9 / 10", "Out L / Out R", "Ch 10 / Ch 11", "X / Y"}));
    EXPECT_EQ(asioDriverInfo.numOutputPairs, 5);
    EXPECT_TRUE(log.Has(ChannelLine(10, 0, "Lone", 16)));  // the odd channel: logged, not listed
}

// The logged rate drops the fraction, while the stored rate keeps 44100.9.
TEST(HostConstructor, RateWithAFractionIsLoggedWithoutIt) {
    parvexsim::DeviceSettings s = FourOutputs();
    s.sampleRate = 44100.9;
    LogTail log;
    Host h(s);
    EXPECT_TRUE(log.Has("sampleRate: 44100"));
    EXPECT_EQ(asioDriverInfo.sampleRate, 44100.9);
}

// ---- pairs left out of the list --------------------------------------------------

TEST(OutputPairs, AListEntryPlaysThePairItNamesWhenAPairIsLeftOut) {
    // Six outputs of 64 frames. Making channel 3 Float64 leaves pair 1 (channels 2 and 3) out of
    // the list, so list item 1 names pair 2.
    parvexsim::DeviceSettings s = Device(6, ASIOSTInt32LSB, 64);
    s.outputs[3].type = ASIOSTFloat64LSB;  // pair 1 is not listed
    s.switchLimit = 0;  // started, but the test makes the switch
    ComboWindow list;
    Host h(s, list.combo);
    ASSERT_TRUE(h.host->bInitSuccess);
    EXPECT_EQ(list.Items(), (Lines{"Out 1 / 2", "Out 5 / 6"}));
    EXPECT_EQ(asioDriverInfo.numOutputPairs, 2);
    ASSERT_TRUE(StartForHandDriving(h));
    EXPECT_FALSE(asioDriverInfo.pairUsable[1]);
    EXPECT_TRUE(asioDriverInfo.pairUsable[2]);

    LogTail log;
    // The list item is mapped to its pair before selecting it; using the item index 1 directly
    // would name the unlisted pair 1.
    h.host->SelectOutputPair(OutputPairOfListItem(list.combo, 1));
    EXPECT_EQ(log.Lines(), (Lines{"Using: Out 5 / Out 6"}));
    // Every buffer is filled with 0xAA so that untouched bytes can be told apart. Channel 3's
    // buffer is filled as 64 frames of 8 bytes; the others are filled over dwBufferSizeBytes.
    for (int c = 0; c < 6; ++c) {
        std::memset(asioDriverInfo.bufferInfos[c].buffers[0], 0xAA, c == 3 ? 64 * 8 : dwBufferSizeBytes);
    }
    pSineGenerator->StartTone(48000.0, 1000.0, -1.0, 0);
    asioDriverInfo.channelMode = kChannelBoth;
    // Runs one switch on half 0 by hand. With kChannelBoth set, both channels of the selected pair
    // get the same tone.
    bufferSwitchInt32(0, ASIOFalse);
    const auto* left = static_cast<const int32_t*>(asioDriverInfo.bufferInfos[4].buffers[0]);
    const auto* right = static_cast<const int32_t*>(asioDriverInfo.bufferInfos[5].buffers[0]);
    EXPECT_EQ(std::memcmp(left, right, dwBufferSizeBytes), 0);
    EXPECT_NE(left[10], 0);
    // Pair 0 (usable, no longer selected) is cleared; pair 1 is never written.
    EXPECT_EQ(static_cast<const int32_t*>(asioDriverInfo.bufferInfos[0].buffers[0])[5], 0);
    const auto* unlisted = static_cast<const unsigned char*>(asioDriverInfo.bufferInfos[3].buffers[0]);
    // Every byte of the unlisted pair's channel 3 is still 0xAA, so that buffer was never written.
    for (int k = 0; k < 64 * 8; ++k) ASSERT_EQ(unlisted[k], 0xAA) << k;
}

TEST(OutputPairs, WhenPairZeroIsLeftOutTheBuildPlaysTheListsFirstEntry) {
    parvexsim::DeviceSettings s = Device(4, ASIOSTInt32LSB, 64);
    // Channel 1's Float64 type makes pair 0 unusable, so the only entry in the list is pair 1.
    s.outputs[1].type = ASIOSTFloat64LSB;
    s.outputs[0].type = ASIOSTInt32LSB;
    ComboWindow list;
    LogTail log;
    Host h(s, list.combo);
    ASSERT_TRUE(h.host->bInitSuccess);
    EXPECT_EQ(list.Items(), (Lines{"Out 3 / 4"}));
    EXPECT_EQ(OutputPairOfListItem(list.combo, list.Selection()), 1);
    ASSERT_TRUE(h.host->CreatePrimaryBuffer(nullptr));
    EXPECT_EQ(asioDriverInfo.selectedPair.load(), 1);
    EXPECT_TRUE(log.Has("Using: Out 3 / Out 4"));
    // Shows that the build really streams on pair 1: fifty more switches must arrive within 30 s.
    EXPECT_TRUE(h.device->WaitForSwitches(h.device->SwitchCount() + 50, 30000));
}

// ---- buffer creation ----------------------------------------------------------------

class BufferBytesTest : public testing::TestWithParam<std::pair<ASIOSampleType, int>> {};

TEST_P(BufferBytesTest, HalfBufferSizeFollowsTheSampleType) {
    parvexsim::DeviceSettings s = FourOutputs(GetParam().first);
    // A refused start keeps the device from streaming while the buffers and the generator are
    // checked. A refused start still counts as a successful build.
    s.startError = ASE_NotPresent;
    Host h(s);
    ASSERT_TRUE(h.host->CreatePrimaryBuffer(nullptr));
    // Half-buffer bytes are 512 frames times the sample width. For example, Int24LSB gives 512 × 3
    // = 1536 bytes.
    EXPECT_EQ(dwBufferSizeBytes, GetParam().second);
    // Only the two 24-bit types get a scratch buffer. The generator's format is 0 for Int16, 1 for
    // these two types, and 2 for the rest.
    const bool scratch = GetParam().first == ASIOSTInt24LSB || GetParam().first == ASIOSTInt32LSB24;
    EXPECT_EQ(asioDriverInfo.scratch != nullptr, scratch);
    EXPECT_EQ(pSineGenerator->format, GetParam().first == ASIOSTInt16LSB ? 0 : scratch ? 1 : 2);
    EXPECT_EQ(pSineGenerator->framesPerBuffer, 512u);
}

INSTANTIATE_TEST_SUITE_P(Types, BufferBytesTest,
                         testing::Values(std::make_pair(ASIOSTInt16LSB, 1024),
                                         std::make_pair(ASIOSTInt24LSB, 1536),
                                         std::make_pair(ASIOSTInt32LSB, 2048),
                                         std::make_pair(ASIOSTFloat32LSB, 2048),
                                         std::make_pair(ASIOSTInt32LSB24, 2048)));

TEST(CreatePrimaryBuffer, ARebuildOnANewDriverLogsNewSizesAndKeepsThePair) {
    parvexsim::DeviceSettings s = FourOutputs();
    // At 96000 Hz the device prefers 1024 frames instead of 512, so the rebuild sees a new size.
    s.preferredSizeByRate = {{96000.0, 1024}};
    Host h(s);
    ASSERT_TRUE(h.host->CreatePrimaryBuffer(nullptr));
    h.host->SelectOutputPair(1);
    asioDriverInfo.channelMode = kChannelRight;

    // What a sample-rate change does: release, set the rate, a new driver object.
    h.host->ReleaseBuffers();
    // The rate is set through the old driver object after the release. The rebuild then runs on a
    // fresh, initialised driver object, and the host takes that object as its driver.
    ASSERT_EQ(h.driver->setSampleRate(96000.0), ASE_OK);
    IASIO* second = h.device->CreateDriver();
    ASSERT_EQ(second->init(nullptr), ASIOTrue);
    LogTail log;
    ASSERT_TRUE(h.host->CreatePrimaryBuffer(second));
    EXPECT_EQ(ptrHostASIO, second);
    // Because the size changed, the size facts are queried and logged again. dwBufferSizeBytes
    // becomes 1024 × 4 = 4096, while the pair and the channel mode chosen before the release carry
    // over.
    EXPECT_EQ(log.Lines(), (Lines{
                               "New buffer size at this sample rate!",
                               "preferredSize: 1024, granularity: -1",
                               "minSize: 32, maxSize: 4096",
                               "asioDriverInfo.inputLatency: 100, asioDriverInfo.outputLatency: 200",
                               "Using: Out 3 / Out 4",
                               "dwBufferSizeBytes: 4096",
                           }));
    EXPECT_EQ(asioDriverInfo.selectedPair.load(), 1);
    EXPECT_TRUE(asioDriverInfo.pairSelected[1].load());
    EXPECT_FALSE(asioDriverInfo.pairSelected[0].load());
    EXPECT_EQ(asioDriverInfo.channelMode.load(), kChannelRight);
    EXPECT_EQ(pSineGenerator->framesPerBuffer, 1024u);

    // The same size again: no size lines, and the old sizes stay.
    asioDriverInfo.minSize = 7;
    h.host->ReleaseBuffers();
    IASIO* third = h.device->CreateDriver();
    ASSERT_EQ(third->init(nullptr), ASIOTrue);
    LogTail again;
    ASSERT_TRUE(h.host->CreatePrimaryBuffer(third));
    EXPECT_FALSE(again.Has("New buffer size at this sample rate!"));
    EXPECT_EQ(asioDriverInfo.minSize, 7);
    EXPECT_EQ(again.Lines().size(), 3u);

    // The host object is deleted by hand while the second and third driver objects are still open,
    // and only then are those two released.
    delete h.host;
    h.host = nullptr;
    pASIOBuffers = nullptr;
    second->Release();
    third->Release();
}

TEST(CreatePrimaryBuffer, CreateBuffersRefusedFailsAndNothingIsDisposedLater) {
    parvexsim::DeviceSettings s = FourOutputs();
    // With createBuffers refused, the build fails before any generator exists.
    s.createBuffersError = ASE_NoMemory;
    LogTail log;
    {
        Host h(s);
        EXPECT_FALSE(h.host->CreatePrimaryBuffer(nullptr));
        EXPECT_FALSE(h.host->buffersCreated);
        EXPECT_TRUE(log.Has("ptrASIO->createBuffers failed!"));
        EXPECT_EQ(pSineGenerator, nullptr);
    }
    // The device's events are read after the Host scope ends. No disposeBuffers appears anywhere,
    // since no buffers were ever created.
    const Lines events = parvexsim::SimDevice::Find(parvexsim::TestClsid(1))->Events();
    for (const std::string& e : events) EXPECT_EQ(e.find("disposeBuffers"), std::string::npos) << e;
}

// Drivers keep the callback record they were handed and may call through it
// after disposeBuffers; a failed build or a reset's failed rebuild deletes
// the host object while the driver stays open. The record must outlive the
// host object: what a driver reads through it then is still the host's
// callbacks, for every buffer switch.
TEST(CreatePrimaryBuffer, TheDriversCallbackRecordOutlivesTheHostObject) {
    for (ASIOSampleType type : {ASIOSTInt16LSB, ASIOSTInt24LSB, ASIOSTInt32LSB, ASIOSTFloat32LSB,
                                ASIOSTInt32LSB24}) {
        SCOPED_TRACE(type);
        parvexsim::DeviceSettings s = FourOutputs(type);
        // With switchLimit 0 the device makes no switches on its own, so nothing calls through the
        // record while the host object is deleted.
        s.switchLimit = 0;
        Host h(s);
        ASSERT_TRUE(StartForHandDriving(h));
        const ASIOCallbacks* handed = h.device->HandedCallbacks();
        ASSERT_NE(handed, nullptr);
        const char* host = reinterpret_cast<const char*>(h.host);
        const char* record = reinterpret_cast<const char*>(handed);
        // The record the driver holds must not lie inside the bytes of the host object. Otherwise
        // the reads after the delete below would read freed memory.
        EXPECT_FALSE(record >= host && record < host + sizeof(ASIOBuffers));
        delete h.host;  // the driver object stays open
        h.host = nullptr;
        pASIOBuffers = nullptr;
        // After the delete, the record still names the switch routine that matches the type.
        EXPECT_EQ(handed->bufferSwitch, BufferSwitchFor(type));
        EXPECT_EQ(handed->sampleRateDidChange, &sampleRateDidChangeCallback);
        EXPECT_EQ(handed->asioMessage, &asioMessages);
        EXPECT_EQ(handed->bufferSwitchTimeInfo, nullptr);
    }
}

TEST(CreatePrimaryBuffer, InactiveChannelsAndChannelsOfAnotherTypeAreNotUsable) {
    parvexsim::DeviceSettings s = FourOutputs();
    // Channel 2 is inactive and channel 3 carries another type, so pair 1 cannot play. Only the
    // two channels of pair 0 are counted as output buffers.
    s.outputs[2].active = false;
    s.outputs[3].type = ASIOSTInt16LSB;  // listed (a playable type) but not the output's type
    s.startError = ASE_NotPresent;
    LogTail log;
    Host h(s);
    ASSERT_TRUE(h.host->CreatePrimaryBuffer(nullptr));
    const Lines lines = log.Lines();
    const auto at = std::find(lines.begin(), lines.end(),
                              "We failed to create the buffers we asked for, there was some problem.");
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(*(at + 1), "outputBuffers: 2");
    EXPECT_TRUE(asioDriverInfo.pairUsable[0]);
    EXPECT_FALSE(asioDriverInfo.pairUsable[1]);
    EXPECT_EQ(asioDriverInfo.channelInfos[3].isActive, ASIOFalse);
    // A partial set of buffers still counts as created.
    EXPECT_TRUE(h.host->buffersCreated);
}

// A refused start still lets the build succeed. The log ends at "Can't start!" and the half-second
// check is skipped.
TEST(CreatePrimaryBuffer, AStartRefusedStillSucceedsWithoutTheHalfSecondCheck) {
    parvexsim::DeviceSettings s = FourOutputs();
    s.startError = ASE_HWMalfunction;
    LogTail log;
    Host h(s);
    ASSERT_TRUE(h.host->CreatePrimaryBuffer(nullptr));
    EXPECT_FALSE(h.host->started);
    const Lines lines = log.Lines();
    EXPECT_EQ(lines.back(), "Can't start!");
    EXPECT_FALSE(log.Has("OK - we are now playing silence."));
}

TEST(CreatePrimaryBuffer, NoSwitchWithinHalfASecondIsOnlyLogged) {
    parvexsim::DeviceSettings s = FourOutputs();
    // No switches happen, so the count logged after the wait is 0. The build still returns true;
    // the failure is only logged.
    s.switchLimit = 0;
    LogTail log;
    Host h(s);
    ASSERT_TRUE(h.host->CreatePrimaryBuffer(nullptr));
    EXPECT_TRUE(h.host->started);
    const Lines lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"dwCountBuffers: 0", "Hmmm... No buffers played. Now what are we going to do?"}));
}

TEST(CreatePrimaryBuffer, UsablePairsStartFromZeroedBuffers) {
    // For Int16 each half holds 1024 bytes, and both halves of all four channels must be zero
    // before any switch.
    parvexsim::DeviceSettings s = FourOutputs(ASIOSTInt16LSB);
    s.startError = ASE_NotPresent;
    Host h(s);
    ASSERT_TRUE(h.host->CreatePrimaryBuffer(nullptr));
    for (int c = 0; c < 4; ++c) {
        for (int half = 0; half < 2; ++half) {
            const auto* b = static_cast<const unsigned char*>(asioDriverInfo.bufferInfos[c].buffers[half]);
            for (int k = 0; k < dwBufferSizeBytes; ++k) ASSERT_EQ(b[k], 0);
        }
    }
}

// ---- release --------------------------------------------------------------------------

TEST(ReleaseBuffers, StopsBeforeFreeingAndKeepsTheFactsAndTheChoice) {
    parvexsim::DeviceSettings s = FourOutputs();
    Host h(s);
    ASSERT_TRUE(h.host->CreatePrimaryBuffer(nullptr));
    h.host->SelectOutputPair(1);
    asioDriverInfo.channelMode = kChannelLeft;
    pSineGenerator->StartTone(48000.0, 440.0, -1.0, 0);
    // Waiting for twenty switches makes sure the stream is really running before the release.
    ASSERT_TRUE(h.device->WaitForSwitches(h.device->SwitchCount() + 20, 30000));

    h.host->ReleaseBuffers();
    // No switch arrives in the 50 ms after the release, so the stream was stopped, not just
    // abandoned.
    const long switches = h.device->SwitchCount();
    Sleep(50);
    EXPECT_EQ(h.device->SwitchCount(), switches);
    EXPECT_FALSE(h.device->Streaming());
    EXPECT_EQ(asioDriverInfo.bufferInfos, nullptr);
    EXPECT_EQ(asioDriverInfo.channelInfos, nullptr);
    EXPECT_EQ(asioDriverInfo.pairSelected, nullptr);
    EXPECT_EQ(asioDriverInfo.pairUsable, nullptr);
    EXPECT_EQ(asioDriverInfo.scratch, nullptr);
    EXPECT_EQ(pSineGenerator, nullptr);
    EXPECT_EQ(pPinkNoiseGenerator, nullptr);
    EXPECT_EQ(pWhiteNoiseGenerator, nullptr);
    // The release frees the buffers and generators but keeps the chosen pair, the channel mode,
    // the device facts and the started flag.
    EXPECT_EQ(asioDriverInfo.selectedPair.load(), 1);
    EXPECT_EQ(asioDriverInfo.channelMode.load(), kChannelLeft);
    EXPECT_EQ(asioDriverInfo.numOutputChannels, 4);
    EXPECT_EQ(asioDriverInfo.preferredSize, 512);
    EXPECT_TRUE(h.host->started);
    // stop comes before disposeBuffers, so no switch can run on buffers that are being freed.
    EXPECT_EQ(Calls(*h.device),
              (Lines{"create", "init", "createBuffers", "start", "stop", "disposeBuffers"}));

    // Choosing a pair without a buffer set only keeps the choice.
    LogTail log;
    // With no buffer set in place, selecting a pair only records the choice and logs nothing.
    h.host->SelectOutputPair(0);
    EXPECT_EQ(asioDriverInfo.selectedPair.load(), 0);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(ReleaseBuffers, TheDestructorStopsTheStreamFirst) {
    parvexsim::DeviceSettings s = FourOutputs(ASIOSTInt24LSB);
    {
        Host h(s);
        ASSERT_TRUE(h.host->CreatePrimaryBuffer(nullptr));
        pSineGenerator->StartTone(48000.0, 440.0, -1.0, 0);
        ASSERT_TRUE(h.device->WaitForSwitches(h.device->SwitchCount() + 20, 30000));
    }
    // When the Host scope ends, the destructor stops the stream, then disposes the buffers, and
    // releases the driver last.
    EXPECT_EQ(Calls(*parvexsim::SimDevice::Find(parvexsim::TestClsid(1))),
              (Lines{"create", "init", "createBuffers", "start", "stop", "disposeBuffers", "release"}));
}
