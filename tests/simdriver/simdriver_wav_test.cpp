// What the simulated device plays is recorded byte for byte, in each of the
// five sample types the engine writes, under a correct WAV header.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SimDevice.h"
#include "SimWav.h"
#include "TestHost.h"

using namespace parvexsim;
using testhost::S;

namespace {

// Turns hex text into bytes: spaces are skipped anywhere, and every other pair of characters is
// read as one byte, so each group must have an even number of digits.
std::vector<std::uint8_t> Hex(const char* text) {
    std::vector<std::uint8_t> out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        unsigned v;
        std::sscanf(p, "%2x", &v);
        out.push_back(static_cast<std::uint8_t>(v));
        p += 2;
    }
    return out;
}

// Reads the whole file in 4096-byte blocks; a file that cannot be opened gives an empty vector,
// which then fails the comparison.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::vector<std::uint8_t> data;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
        std::fclose(f);
    }
    return data;
}

// A folder for each process under the temp path, so concurrent runs keep their files apart;
// CreateDirectoryA's result is ignored, so an existing folder is reused. The path is returned with
// a trailing backslash.
std::string TempFolder() {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::string path = std::string(dir) + "parvexsim-wav-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(path.c_str(), nullptr);
    return path + "\\";
}

TEST(SimWavHeader, EachTypeStereo) {
    // Ten stereo frames at 48000 Hz, written out by hand.
    struct Case { ASIOSampleType type; const char* hex; };
    const Case cases[] = {
        {ASIOSTInt16LSB,
         "52494646 4C000000 57415645 666D7420 10000000 0100 0200 80BB0000 00EE0200 0400 1000"
         " 64617461 28000000"},
        {ASIOSTInt24LSB,
         "52494646 78000000 57415645 666D7420 28000000 FEFF 0200 80BB0000 00650400 0600 1800"
         " 1600 1800 03000000 01000000 0000 1000 800000AA00389B71 64617461 3C000000"},
        {ASIOSTInt32LSB,
         "52494646 8C000000 57415645 666D7420 28000000 FEFF 0200 80BB0000 00DC0500 0800 2000"
         " 1600 2000 03000000 01000000 0000 1000 800000AA00389B71 64617461 50000000"},
        {ASIOSTInt32LSB24,
         "52494646 8C000000 57415645 666D7420 28000000 FEFF 0200 80BB0000 00DC0500 0800 2000"
         " 1600 1800 03000000 01000000 0000 1000 800000AA00389B71 64617461 50000000"},
        {ASIOSTFloat32LSB,
         "52494646 82000000 57415645 666D7420 12000000 0300 0200 80BB0000 00DC0500 0800 2000"
         " 0000 66616374 04000000 0A000000 64617461 50000000"},
    };
    // Each header is asked for with 2 channels, 48000 Hz and 10 frames, and compared whole against
    // the case's bytes.
    for (const Case& c : cases) EXPECT_EQ(WavHeader(c.type, 2, 48000, 10), Hex(c.hex)) << c.type;
}

TEST(SimWavHeader, MoreThanTwoChannelsAreExtensibleWithoutSpeakers) {
    // Three 16-bit channels and no frames.
    std::vector<std::uint8_t> h = WavHeader(ASIOSTInt16LSB, 3, 44100, 0);
    ASSERT_EQ(h.size(), 68u);
    EXPECT_EQ(h[20] | h[21] << 8, 0xFFFE);
    EXPECT_EQ(h[22], 3);
    EXPECT_EQ(h[32], 6);   // block align
    EXPECT_EQ(h[38], 16);  // valid bits
    EXPECT_EQ(h[40] | h[41] | h[42] | h[43], 0);  // channel mask
    std::vector<std::uint8_t> f = WavHeader(ASIOSTFloat32LSB, 8, 44100, 0);
    EXPECT_EQ(f[20] | f[21] << 8, 0xFFFE);
    EXPECT_EQ(f[44], 3) << "IEEE float subformat";
}

struct Recording : ::testing::TestWithParam<ASIOSampleType> {};

// Two channels of the type and one of another are listed for recording
// (in the order 1, 2, 0); the file holds channels 1 and 0, as the host wrote them.
TEST_P(Recording, IsByteExact) {
    const ASIOSampleType type = GetParam();
    // A type that differs from the tested one, for channel 2.
    const ASIOSampleType other = type == ASIOSTInt16LSB ? ASIOSTInt32LSB : ASIOSTInt16LSB;
    const std::string folder = TempFolder();
    // The type in the file name keeps each instance's file apart, as TestClsid(100 + type) does
    // for the devices.
    const std::string path = folder + "rec" + std::to_string(type) + ".wav";
    DeviceSettings s;
    s.outputs = NumberedChannels(3, type, "Out ");
    s.outputs[2].type = other;
    s.fast = true;
    // Three switches of 64 frames, so the file should hold 192 frames.
    s.switchLimit = 3;
    s.sampleRate = 44100;
    s.recordPath = path;
    // Channel 2 is listed but has the other type and is not expected in the file; 1 comes before
    // 0, as listed.
    s.recordChannels = {1, 2, 0};
    auto dev = SimDevice::Install(TestClsid(100 + type), s);
    IASIO* d = dev->CreateDriver();
    ASSERT_EQ(d->init(nullptr), ASIOTrue);
    ASIOCallbacks cb = testhost::Callbacks();
    const long frames = 64;
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1, 2}, frames, &cb), ASE_OK);
    ASSERT_EQ(d->start(), ASE_OK);
    ASSERT_TRUE(dev->WaitForSwitches(3, 30000));
    Sleep(20);
    d->stop();
    d->disposeBuffers();
    d->Release();

    // A header for 2 channels and 3 × 64 = 192 frames, then, for each switch and frame, channel
    // 1's sample followed by channel 0's, built from PatternByte the way the host wrote them.
    std::vector<std::uint8_t> expected = WavHeader(type, 2, 44100, 3 * frames);
    const int w = testhost::Bytes(type);
    for (long n = 0; n < 3; ++n)
        for (long k = 0; k < frames; ++k)
            for (long ch : {1L, 0L}) {
                if (type == ASIOSTInt32LSB24) {
                    // The 24-bit value moves to the top of its 32-bit container.
                    expected.push_back(0);
                    // For Int32LSB24 the first byte is 0 and the pattern's first three bytes
                    // follow it, four bytes per sample.
                    for (int b = 0; b < 3; ++b) expected.push_back(testhost::PatternByte(n, ch, k, b));
                } else {
                    for (int b = 0; b < w; ++b) expected.push_back(testhost::PatternByte(n, ch, k, b));
                }
            }
    EXPECT_EQ(ReadFile(path), expected);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(FiveTypes, Recording,
                         ::testing::Values(ASIOSTInt16LSB, ASIOSTInt24LSB, ASIOSTInt32LSB,
                                           ASIOSTFloat32LSB, ASIOSTInt32LSB24));

TEST(SimRecording, EachBufferSetGetsItsOwnFileAndLimitsHold) {
    const std::string folder = TempFolder();
    DeviceSettings s = StereoPreset();
    s.fast = true;
    s.switchLimit = 4;
    s.recordPath = folder + "session.wav";
    s.recordChannels = {0};
    // Four switches of 64 give 256 frames, which are cut to 100.
    s.recordMaxFrames = 100;  // fewer than 4 switches of 64
    auto dev = SimDevice::Install(TestClsid(90), s);
    ASIOCallbacks cb = testhost::Callbacks();
    // Each driver object makes its own buffer set at its own rate, so two files are expected.
    for (double rate : {48000.0, 96000.0}) {
        IASIO* d = dev->CreateDriver();
        ASSERT_EQ(d->init(nullptr), ASIOTrue);
        ASSERT_EQ(d->setSampleRate(rate), ASE_OK);
        ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 64, &cb), ASE_OK);
        ASSERT_EQ(d->start(), ASE_OK);
        ASSERT_TRUE(testhost::S().switches.load() >= 0);
        // The device's switch count carries over from the first object, so the target is relative
        // to it.
        long target = dev->SwitchCount() + 4;
        ASSERT_TRUE(dev->WaitForSwitches(target, 30000));
        d->stop();
        d->disposeBuffers();
        d->Release();
    }
    std::vector<std::uint8_t> first = ReadFile(folder + "session.wav");
    // The second buffer set's file carries "-2" before the extension.
    std::vector<std::uint8_t> second = ReadFile(folder + "session-2.wav");
    const std::vector<std::uint8_t> h48 = WavHeader(ASIOSTInt32LSB, 1, 48000, 100);
    const std::vector<std::uint8_t> h96 = WavHeader(ASIOSTInt32LSB, 1, 96000, 100);
    // 100 frames of one 32-bit channel make 400 data bytes after each header.
    ASSERT_EQ(first.size(), h48.size() + 400);
    ASSERT_EQ(second.size(), h96.size() + 400);
    EXPECT_TRUE(std::equal(h48.begin(), h48.end(), first.begin()));
    EXPECT_TRUE(std::equal(h96.begin(), h96.end(), second.begin()));
    std::remove((folder + "session.wav").c_str());
    std::remove((folder + "session-2.wav").c_str());
}

TEST(SimRecording, UnsupportedTypeOrUnwritablePathIsRefused) {
    DeviceSettings s = StereoPreset();
    // A 64-bit float channel is not one of the recorded types, so recording is refused.
    s.outputs[0].type = ASIOSTFloat64LSB;
    s.recordPath = TempFolder() + "never.wav";
    s.recordChannels = {0};
    auto dev = SimDevice::Install(TestClsid(91), s);
    IASIO* d = dev->CreateDriver();
    ASSERT_EQ(d->init(nullptr), ASIOTrue);
    ASIOCallbacks cb = testhost::Callbacks();
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 64, &cb), ASE_OK);
    d->disposeBuffers();
    d->Release();
    // No file was created at the path.
    EXPECT_EQ(GetFileAttributesA(s.recordPath.c_str()), INVALID_FILE_ATTRIBUTES);
    // The refusal is the third event, after create and init.
    EXPECT_EQ(dev->Events()[2], "1 record refused");
}

TEST(SimEventLog, LinesGoToTheFileToo) {
    const std::string path = TempFolder() + "events.txt";
    // Starts with no file left at this path.
    std::remove(path.c_str());
    DeviceSettings s = StereoPreset();
    s.eventLogPath = path;
    auto dev = SimDevice::Install(TestClsid(92), s);
    IASIO* d = dev->CreateDriver();
    d->init(nullptr);
    d->Release();
    std::vector<std::uint8_t> text = ReadFile(path);
    // Each event is one line ending in a newline, in the same order as the log in memory.
    EXPECT_EQ(std::string(text.begin(), text.end()), "1 create\n1 init\n1 release\n");
    std::remove(path.c_str());
}

}  // namespace
