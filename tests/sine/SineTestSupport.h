// Helpers shared by the sine generator tests: playing a signal buffer by
// buffer the way the buffer switch does, and an ideal tone to compare with.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "SineGenerator.h"

namespace sinetest {

constexpr double kTwoPi = 6.283185307179586;

// Buffers filled with the writer the engine uses for the format.
inline void FillToneOnce(SineGenerator& gen, std::vector<int64_t>& out, bool wide) {
    const unsigned n = gen.framesPerBuffer;
    if (!wide) {
        std::vector<int16_t> b(n, 0x5555);
        gen.FillTone16(b.data(), nullptr);
        out.insert(out.end(), b.begin(), b.end());
    } else {
        std::vector<int32_t> b(n, 0x55555555);
        gen.FillTone32(b.data(), nullptr);
        out.insert(out.end(), b.begin(), b.end());
    }
}

struct Played {
    std::vector<int64_t> samples;
    unsigned buffers = 0;
};

// Plays the active tone to its end (at most maxBuffers buffers).
inline Played PlayTone(SineGenerator& gen, unsigned maxBuffers, bool wide) {
    Played p;
    while (gen.bToneActive.load() && p.buffers < maxBuffers) {
        FillToneOnce(gen, p.samples, wide);
        ++p.buffers;
    }
    return p;
}

inline void FillSweepOnce(SineGenerator& gen, std::vector<int64_t>& out, bool wide) {
    const unsigned n = gen.framesPerBuffer;
    if (!wide) {
        std::vector<int16_t> b(n, 0x5555);
        gen.FillSweep16(b.data(), nullptr);
        out.insert(out.end(), b.begin(), b.end());
    } else {
        std::vector<int32_t> b(n, 0x55555555);
        gen.FillSweep32(b.data(), nullptr);
        out.insert(out.end(), b.begin(), b.end());
    }
}

inline Played PlaySweep(SineGenerator& gen, unsigned maxBuffers, bool wide) {
    Played p;
    while (gen.bSweepActive.load() && p.buffers < maxBuffers) {
        FillSweepOnce(gen, p.samples, wide);
        ++p.buffers;
    }
    return p;
}

// The ideal tone with attack, sustain and decay from closed-form phase and
// envelope: K ramp samples, the decay starting at sample decayStart, the
// phase of sample k being (k + 1) steps.
struct IdealTone {
    double amplitude;
    double phaseInc;
    unsigned K;
    unsigned decayStart;

    double Level(uint64_t k) const {
        const double J = K + 1.0;
        if (k < K) return (k + 1) / J;
        if (k < decayStart) return 1.0;
        if (k < decayStart + K) return (J - 1.0 - (k - decayStart)) / J;
        return 0.0;
    }
    double Value(uint64_t k) const {
        return std::sin((k + 1) * phaseInc) * amplitude * Level(k);
    }
};

}  // namespace sinetest
