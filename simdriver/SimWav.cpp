/*
 * Builds WAV headers for ASIO sample types and records per-channel buffer halves into a WAV file.
 * WavRecorder::Open writes a header that claims zero frames. Each Write interleaves one half into
 * block_ and appends it, stopping at maxFrames_. Flush rewrites the header at the start of the
 * file with the current frame count, then returns to the end. Close flushes and closes, and both
 * Open and the destructor call it, so opening again first finishes the previous file.
 */
#include "SimWav.h"

#include <cstring>

namespace parvexsim {

namespace {

// Little-endian, low byte first: 0x1234 is pushed as 0x34, then 0x12.
void Put16(std::vector<std::uint8_t>* b, std::uint32_t v) {
    b->push_back(static_cast<std::uint8_t>(v));
    b->push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>* b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutTag(std::vector<std::uint8_t>* b, const char* tag) { b->insert(b->end(), tag, tag + 4); }

// Bytes of one sample in the file (the 24-in-32 type keeps its container).
int FileBytes(ASIOSampleType type) { return SampleBytes(type); }

}  // namespace

int SampleBytes(ASIOSampleType type) {
    switch (type) {
        case ASIOSTInt16MSB:
        case ASIOSTInt16LSB:
            return 2;
        case ASIOSTInt24MSB:
        case ASIOSTInt24LSB:
            return 3;
        case ASIOSTFloat64MSB:
        case ASIOSTFloat64LSB:
            return 8;
        default:
            return 4;
    }
}

// Only little-endian types qualify, so Write can copy bytes as they are; the one exception is
// Int32LSB24.
bool Recordable(ASIOSampleType type) {
    return type == ASIOSTInt16LSB || type == ASIOSTInt24LSB || type == ASIOSTInt32LSB ||
           type == ASIOSTFloat32LSB || type == ASIOSTInt32LSB24;
}

std::vector<std::uint8_t> WavHeader(ASIOSampleType type, int channels, std::uint32_t rate,
                                    std::uint32_t frames) {
    const bool isFloat = type == ASIOSTFloat32LSB;
    // Examples: Int16LSB in stereo gives container 16 and a plain PCM header. Int32LSB24 gives
    // container 32 with 24 valid bits, so the header is extensible. Float32LSB in stereo stays
    // plain with format 3, because isFloat exempts it from the more-than-16-bits rule.
    const std::uint32_t container = static_cast<std::uint32_t>(FileBytes(type)) * 8;
    const std::uint32_t valid = type == ASIOSTInt32LSB24 ? 24 : container;
    const bool extensible = channels > 2 || (!isFloat && container > 16) || valid != container;
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels) * container / 8;
    const std::uint32_t dataBytes = frames * blockAlign;
    const std::uint32_t fmtSize = extensible ? 40 : (isFloat ? 18 : 16);
    const std::uint32_t factSize = isFloat ? 12 : 0;

    std::vector<std::uint8_t> h;
    PutTag(&h, "RIFF");
    // The RIFF size counts everything after its own 8 bytes. For 16-bit stereo with 0 frames that
    // is 4+24+0+8+0 = 36, a 44-byte header.
    Put32(&h, 4 + (8 + fmtSize) + factSize + 8 + dataBytes);
    PutTag(&h, "WAVE");
    PutTag(&h, "fmt ");
    Put32(&h, fmtSize);
    Put16(&h, extensible ? 0xFFFE : (isFloat ? 3 : 1));
    Put16(&h, static_cast<std::uint32_t>(channels));
    Put32(&h, rate);
    Put32(&h, rate * blockAlign);
    Put16(&h, blockAlign);
    Put16(&h, container);
    if (extensible) {
        // cbSize 22 covers the valid bits (2 bytes), the channel mask (4) and the subformat GUID
        // (16).
        Put16(&h, 22);
        Put16(&h, valid);
        // Speaker positions for mono and stereo; none claimed for more channels.
        Put32(&h, channels == 1 ? 0x4 : channels == 2 ? 0x3 : 0);
        // KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: {0000000X-0000-0010-8000-00AA00389B71}
        static const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // The format code forms the low half of the GUID's first field; tail supplies the other 14
        // bytes.
        Put16(&h, isFloat ? 3 : 1);
        h.insert(h.end(), tail, tail + 14);
    } else if (isFloat) {
        // The 18-byte float fmt ends with cbSize 0.
        Put16(&h, 0);
    }
    if (isFloat) {
        // The fact chunk is the factSize of 12 bytes: tag, size 4, frame count.
        PutTag(&h, "fact");
        Put32(&h, 4);
        Put32(&h, frames);
    }
    PutTag(&h, "data");
    Put32(&h, dataBytes);
    return h;
}

WavRecorder::~WavRecorder() { Close(); }

bool WavRecorder::Open(const std::string& path, ASIOSampleType type, int channels,
                       std::uint32_t rate, long framesPerHalf, std::uint64_t maxFrames) {
    Close();
    if (!Recordable(type) || channels <= 0 || framesPerHalf <= 0) return false;
    file_ = std::fopen(path.c_str(), "wb+");
    if (!file_) return false;
    type_ = type;
    channels_ = channels;
    rate_ = rate;
    framesPerHalf_ = framesPerHalf;
    // A WAV file's sizes are 32-bit: stop before the data chunk would overflow.
    const std::uint64_t limit = 0xFFFFFF00ull / (static_cast<std::uint64_t>(channels) * 4);
    maxFrames_ = maxFrames < limit ? maxFrames : limit;
    frames_ = 0;
    sinceFlush_ = 0;
    // Holds exactly one interleaved half, so Write never reallocates.
    block_.assign(static_cast<size_t>(framesPerHalf) * static_cast<size_t>(channels) *
                      static_cast<size_t>(FileBytes(type)),
                  0);
    // The header's length depends only on type and channel count, so Flush can later overwrite it
    // in place without touching the data.
    std::vector<std::uint8_t> h = WavHeader(type_, channels_, rate_, 0);
    std::fwrite(h.data(), 1, h.size(), file_);
    return true;
}

void WavRecorder::Write(void* const* halves) {
    // After the cap is reached, later halves are dropped without error.
    if (!file_ || frames_ >= maxFrames_) return;
    const int bytes = FileBytes(type_);
    std::uint8_t* out = block_.data();
    for (long f = 0; f < framesPerHalf_; ++f) {
        for (int c = 0; c < channels_; ++c) {
            // Channel buffers are not interleaved: frame f of channel c sits at f * bytes within
            // halves[c].
            const std::uint8_t* in = static_cast<const std::uint8_t*>(halves[c]) +
                                     static_cast<size_t>(f) * static_cast<size_t>(bytes);
            if (type_ == ASIOSTInt32LSB24) {
                // Right-aligned 24-bit value -> valid bits at the top of the container.
                out[0] = 0;
                // Input bytes 56 34 12 (0x123456) become 00 56 34 12, which is 0x12345600.
                out[1] = in[0];
                out[2] = in[1];
                out[3] = in[2];
            } else {
                std::memcpy(out, in, static_cast<size_t>(bytes));
            }
            out += bytes;
        }
    }
    std::uint64_t frames = static_cast<std::uint64_t>(framesPerHalf_);
    // Trims the last write. With maxFrames_ 1000, frames_ 900 and halves of 256 frames, only 100
    // frames are written.
    if (frames > maxFrames_ - frames_) frames = maxFrames_ - frames_;
    std::fwrite(block_.data(), static_cast<size_t>(bytes) * static_cast<size_t>(channels_),
                static_cast<size_t>(frames), file_);
    frames_ += frames;
    // Keep the header nearly current, so a host that dies leaves a readable file.
    if (++sinceFlush_ >= 32) Flush();
}

void WavRecorder::Flush() {
    if (!file_) return;
    sinceFlush_ = 0;
    // frames_ never exceeds maxFrames_, which is at most limit, so the cast to 32 bits keeps the
    // full value.
    std::vector<std::uint8_t> h = WavHeader(type_, channels_, rate_, static_cast<std::uint32_t>(frames_));
    // Buffered data must reach the file before the seek; afterwards the stream returns to the end
    // so the next Write appends.
    std::fflush(file_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), file_);
    std::fseek(file_, 0, SEEK_END);
    std::fflush(file_);
}

void WavRecorder::Close() {
    // Close does nothing when no file is open, so the destructor is harmless after an explicit
    // Close.
    if (!file_) return;
    Flush();
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace parvexsim
