// WAV files of what the simulated device plays, in the channel's own format.
// Internal to the device; tests include it to check headers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AsioDriverInterface.h"

namespace parvexsim {

// Bytes of one sample of an ASIO sample type in the driver's buffer
// (unknown codes count as 4).
int SampleBytes(ASIOSampleType type);
// True for the five types the device can record: 16, 17, 18, 19 and 27.
bool Recordable(ASIOSampleType type);

// The 44- to 80-byte header ahead of `frames` frames of `channels` channels:
//   16 Int16LSB       PCM 16 bit
//   17 Int24LSB       PCM 24 bit in 3 bytes
//   18 Int32LSB       PCM 32 bit
//   27 Int32LSB24     PCM 24 valid bits in a 32-bit container; the buffer's
//                     right-aligned value is stored shifted left by 8, since
//                     WAV containers carry their valid bits at the top
//   19 Float32LSB     IEEE float 32 bit, with a "fact" chunk
// WAVE_FORMAT_EXTENSIBLE is used when a plain header would be ambiguous:
// more than 2 channels, more than 16 integer bits, or valid bits narrower
// than the container.
std::vector<std::uint8_t> WavHeader(ASIOSampleType type, int channels, std::uint32_t rate,
                                    std::uint32_t frames);

// Writes interleaved frames from per-channel buffer halves. Not thread-safe;
// the device calls it from the one thread that runs buffer switches.
class WavRecorder {
public:
    ~WavRecorder();
    // Opens (truncates) path; false when the file cannot be made or the type
    // cannot be recorded.
    bool Open(const std::string& path, ASIOSampleType type, int channels, std::uint32_t rate,
              long framesPerHalf, std::uint64_t maxFrames);
    bool IsOpen() const { return file_ != nullptr; }
    // halves[c] points to framesPerHalf samples of channel c.
    void Write(void* const* halves);
    void Flush();  // header sizes brought up to date, data on disk
    void Close();
    std::uint64_t Frames() const { return frames_; }

private:
    std::FILE* file_ = nullptr;
    ASIOSampleType type_ = 0;
    int channels_ = 0;
    std::uint32_t rate_ = 0;
    long framesPerHalf_ = 0;
    std::uint64_t maxFrames_ = 0;
    std::uint64_t frames_ = 0;
    std::vector<std::uint8_t> block_;
    int sinceFlush_ = 0;
};

}  // namespace parvexsim
