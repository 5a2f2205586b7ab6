// What the pink and white noise generators share: the length of a run, the
// amplitude at 0 dB, and the walk through one buffer (stop requests, the last
// buffer of a timed run, the sample width).
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "SampleFormat.h"

// floor(sampleRate * seconds) as an unsigned count. Durations have no upper
// limit, so a count beyond 32 bits saturates instead of wrapping to a short
// noise (a plain double-to-unsigned conversion would be undefined there).
inline unsigned NoiseSampleCount(unsigned sampleRate, double seconds) {
    double count = std::floor(sampleRate * seconds);
    if (!(count > 0.0)) {
        return 0;
    }
    if (count >= 4294967295.0) {
        return 0xFFFFFFFFu;
    }
    return static_cast<unsigned>(count);
}

// Noise may use full scale itself at 0 dB: its samples stay below it by
// construction.
inline double NoiseAmplitude(SampleFormat format, unsigned attenuationDb) {
    if (attenuationDb == 0) {
        return FullScaleOf(format);
    }
    return AttenuatedAmplitude(format, attenuationDb);
}

// One buffer of a noise run, on the driver's thread. A stop request turns
// what is left into one more full buffer; a timed run's last buffer is padded
// with zeros. write(out, n) computes n samples into a 16-bit or 32-bit
// buffer; it is not called when the generator has no random state (never
// started), so a stray call writes silence. bActive is cleared last of all,
// so that a start after it sees no fill still at work.
template <typename Write>
void FillNoiseBuffer(void* buffer, unsigned frames, unsigned short bytesPerSample,
                     std::atomic<bool>& bActive, const std::atomic<bool>& bStopRequest,
                     unsigned& samplesLeft, bool bContinuous, bool hasState, Write write) {
    if (bStopRequest.load(std::memory_order_acquire) && samplesLeft != 0) {
        samplesLeft = frames;
    }
    unsigned n = samplesLeft;
    bool last = false;
    if (n > frames) {
        if (!bContinuous) {
            samplesLeft -= frames;
        }
        n = frames;
    } else {
        samplesLeft = 0;
        last = true;
    }

    if (bytesPerSample < 2) {
        bActive.store(false, std::memory_order_release);
        return;
    }
    if (!hasState) {
        n = 0;
        last = true;
    }
    if (bytesPerSample == 2) {
        int16_t* out = static_cast<int16_t*>(buffer);
        std::memset(out + n, 0, (frames - n) * sizeof *out);
        if (n != 0) {
            write(out, n);
        }
    } else {
        int32_t* out = static_cast<int32_t*>(buffer);
        std::memset(out + n, 0, (frames - n) * sizeof *out);
        if (n != 0) {
            write(out, n);
        }
    }
    if (last) {
        bActive.store(false, std::memory_order_release);
    }
}
