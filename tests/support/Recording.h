// What the tests that listen to the simulated device's recordings share:
// reading its WAV recordings and measuring them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace testsupport {

// A WAV recording of the simulated device, every channel as doubles in -1..1.
struct Recording {
    unsigned rate = 0;
    unsigned channels = 0;
    std::vector<std::vector<double>> samples;  // [channel][frame]
    size_t Frames() const { return samples.empty() ? 0 : samples[0].size(); }
};

inline unsigned ReadLE(const std::string& b, size_t at, int bytes) {
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// Reads 16-bit and 32-bit integer and 32-bit float WAV files, plain or extensible.
inline Recording ReadWav(const std::string& path) {
    Recording r;
    const std::string b = ReadFileBytes(path);
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0) return r;
    unsigned format = 0, bits = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const size_t size = ReadLE(b, at + 4, 4);
        const size_t body = at + 8;
        if (id == "fmt ") {
            format = ReadLE(b, body, 2);
            r.channels = ReadLE(b, body + 2, 2);
            r.rate = ReadLE(b, body + 4, 4);
            bits = ReadLE(b, body + 14, 2);
            if (format == 0xFFFE) format = ReadLE(b, body + 24, 2);
        } else if (id == "data" && r.channels > 0) {
            const size_t width = bits / 8;
            const size_t end = std::min(b.size(), body + size);
            r.samples.assign(r.channels, {});
            for (size_t p = body; p + width * r.channels <= end; p += width * r.channels) {
                for (unsigned c = 0; c < r.channels; ++c) {
                    const unsigned raw = ReadLE(b, p + c * width, static_cast<int>(width));
                    double v;
                    if (format == 3) {
                        float f;
                        std::memcpy(&f, &raw, 4);
                        v = f;
                    } else if (width == 2) {
                        v = static_cast<int16_t>(raw) / 32768.0;
                    } else {
                        v = static_cast<int32_t>(raw) / 2147483648.0;
                    }
                    r.samples[c].push_back(v);
                }
            }
        }
        at = body + size + (size & 1);
    }
    return r;
}

// The stretch from the first to the last non-zero sample of a channel.
struct Span {
    size_t first = 0;
    size_t count = 0;  // 0: the channel is silent
};
inline Span Sounding(const std::vector<double>& x, size_t from = 0, size_t to = SIZE_MAX) {
    Span s;
    size_t last = 0;
    bool any = false;
    for (size_t i = from; i < std::min(to, x.size()); ++i) {
        if (x[i] != 0.0) {
            if (!any) s.first = i;
            any = true;
            last = i;
        }
    }
    if (any) s.count = last - s.first + 1;
    return s;
}

// Frequency from the rising zero crossings of a stretch of samples.
inline double MeasureFrequency(const std::vector<double>& x, size_t from, size_t count, unsigned rate) {
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = from + 1; i < from + count && i < x.size(); ++i) {
        if (x[i - 1] < 0.0 && x[i] >= 0.0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

// A tone's frequency over its steady part: the sounding stretch without its
// first and last 20 ms, where the tone rises and fades (ramps of whole
// cycles, about 10 ms) and its smallest samples are cut to zero, which moves
// a crossing by a sample. What remains are crossings at full level, so the
// figure is exact to a sample between the first and the last one, however
// long the stretch is; 0 when it is too short to hold two.
inline double SteadyFrequency(const std::vector<double>& x, const Span& s, unsigned rate) {
    const size_t edge = rate / 50;
    if (s.count <= 2 * edge) return 0.0;
    return MeasureFrequency(x, s.first + edge, s.count - 2 * edge, rate);
}

inline double Peak(const std::vector<double>& x, size_t from = 0, size_t count = SIZE_MAX) {
    double peak = 0.0;
    for (size_t i = from; i < x.size() && i - from < count; ++i) peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

// Frames from the first to the last sample that is not silent.
inline size_t SoundingFrames(const std::vector<double>& x) { return Sounding(x).count; }

}  // namespace testsupport
