// Gaussian white noise from GaussRandom's Box-Muller pairs, rounded half away
// from zero. The start, stop and counting rules are those of the pink noise.
//
// Threads: Start and Stop run on the user-interface thread, Fill on the
// driver's thread inside the buffer switch, with no lock. Start writes the
// whole plan, reseeded random state included, and then publishes bActive
// (release); the engine reads bActive (acquire) and calls Fill only while it
// is set; Fill clears bActive (release) as its very last action after the
// noise's final buffer.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

#include "GaussRandom.h"
#include "SampleFormat.h"
#include "StartOutcome.h"

// amplitude * g rounded half away from zero: floor(v + 0.5) for g >= 0,
// ceil(v - 0.5) for g < 0. With a positive amplitude v has the sign of g, so
// v + 0.5 is at least 0.5 and v - 0.5 at most -0.5, and floor and ceil of
// them are both the truncation toward zero that the conversion does; the sum
// keeps its rounding, so ties and the last bits come out as before. Adding
// the half with g's sign needs no branch on the random value. |g| <= 1 keeps
// the result within the amplitude, which is one below full scale at most.
inline int32_t RoundedWhiteSample(double amplitude, double g) {
    double v = amplitude * g;
    return static_cast<int32_t>(v + std::copysign(0.5, g));
}

// RoundedWhiteSample of both lanes of g, in the low two 32-bit lanes.
inline __m128i RoundedWhiteSamples(__m128d amplitude, __m128d g) {
    const __m128d half = _mm_or_pd(_mm_set1_pd(0.5), _mm_and_pd(g, _mm_set1_pd(-0.0)));
    return _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(amplitude, g), half));
}

class WhiteNoiseGenerator {
public:
    explicit WhiteNoiseGenerator(int format, SeedClock seedClock = _time64);
    ~WhiteNoiseGenerator();
    WhiteNoiseGenerator(const WhiteNoiseGenerator&) = delete;
    WhiteNoiseGenerator& operator=(const WhiteNoiseGenerator&) = delete;

    // UI thread. seconds < 0: until stopped. Refused (nothing changes)
    // while active (busy), without the random state (its allocation failed:
    // such a generator never runs), and when the run would hold no sample
    // (a rate of 0).
    StartOutcome Start(unsigned sampleRate, double seconds, unsigned attenuationDb);
    // Driver thread, only while bActive is set. Writes exactly `frames`
    // samples of 2 (16-bit) or 3+ (32-bit) bytes; 0 or 1 bytes ends the noise
    // without writing. Never allocates, locks, logs or waits.
    void Fill(void* buffer, unsigned frames, unsigned short bytesPerSample);
    // Any thread, any time: the next fill writes one more full buffer and ends.
    void Stop();
    // Peak amplitude: full scale itself at 0 dB, else the shared attenuation rule.
    double Amplitude(unsigned attenuationDb);

    std::atomic<bool> bActive;
    GaussRandom* gaussRandom;  // null only when its allocation failed
    double amplitude;
    unsigned sampleRate;
    unsigned samplesLeft;
    int format;
    bool bContinuous;
    std::atomic<bool> bStopRequest;
};
