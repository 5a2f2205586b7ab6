// Gaussian white noise from GaussRandom's Box-Muller pairs, rounded half away
// from zero.
//
// The run (start, stop, counting, threads) is a NoiseRun, as for the pink
// noise; see NoiseRun.h. Start reseeds the random state as part of the plan,
// before the run arms.
#pragma once

#include <cmath>
#include <cstdint>
#include <emmintrin.h>

#include "GaussRandom.h"
#include "NoiseRun.h"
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

    // NoiseRun::Start, NoiseRun::Fill and NoiseRun::Stop, with the white
    // samples. seconds < 0: until stopped.
    StartOutcome Start(unsigned sampleRate, double seconds, unsigned attenuationDb);
    void Fill(void* buffer, unsigned frames, unsigned short bytesPerSample);
    void Stop();
    // Peak amplitude: NoiseAmplitude (SampleFormat.h).
    double Amplitude(unsigned attenuationDb);

    NoiseRun run;
    GaussRandom* gaussRandom;  // null only when its allocation failed
    double amplitude;
    int format;
};
