// Pink noise by the row-based (Voss-McCartney) method: five random rows, one
// replaced per sample as chosen by the trailing zero bits of a counter, plus a
// fresh white term. Random values come from a linear congruential generator;
// the rows, their running sum and each sample's scaled sum are single
// precision, widened to double only for the multiplication by the amplitude.
//
// The run (start, stop, counting, threads) is a NoiseRun; see NoiseRun.h.
// Start reseeds the random state as part of the plan, before the run arms.
#pragma once

#include <cstdint>
#include <cstring>
#include <time.h>

#include "NoiseRun.h"
#include "SampleFormat.h"
#include "StartOutcome.h"

// See GaussRandom.h: the clock that gives a start its seed (_time64 in the product).
typedef __time64_t (*SeedClock)(__time64_t*);

// The random state. It lives as long as the generator: a start reseeds only
// lcgState, so the counter, rows and sum carry over from run to run.
struct PinkNoiseState {
    uint32_t lcgState;
    int32_t rowCounter;
    float runningSum;
    float rows[5];

    // One random value in [-0.5, 0.5) from one step of the congruential generator.
    float NextRandom() {
        lcgState = lcgState * 196314165u + 907633515u;
        // Sign 0, exponent of 2, mantissa = the top 23 bits: a float in [2, 4).
        uint32_t bits = (lcgState >> 9) | 0x40000000u;
        float number;
        std::memcpy(&number, &bits, sizeof number);
        float value = (number - 3.0f) * 0.5f;
        return value;
    }

    // One pink value before scaling by the amplitude: (w + runningSum) * 0.125.
    // Defined here so that the fill loop compiles it inline.
    float NextValue() {
        uint32_t counter = static_cast<uint32_t>(rowCounter);
        int row = 4;
        if (counter != 0) {
            row = __builtin_ctz(counter);
            if (row > 4) {
                row = 4;
            }
        }
        float old = rows[row];
        for (;;) {
            float r = NextRandom();
            rows[row] = r;
            float change = r - old;
            runningSum = runningSum + change;
            if (runningSum >= -4.0f && runningSum <= 4.0f) {
                break;
            }
            // Only accumulated rounding could get here: undo and draw again.
            runningSum = runningSum - change;
        }
        // The counter wraps through the 32-bit range after a long run.
        rowCounter = static_cast<int32_t>(counter + 1u);
        float white = NextRandom();
        float out = (white + runningSum) * 0.125f;
        return out;
    }
};

class PinkNoiseGenerator {
public:
    explicit PinkNoiseGenerator(int format, SeedClock seedClock = _time64);
    ~PinkNoiseGenerator();
    PinkNoiseGenerator(const PinkNoiseGenerator&) = delete;
    PinkNoiseGenerator& operator=(const PinkNoiseGenerator&) = delete;

    // NoiseRun::Start, NoiseRun::Fill and NoiseRun::Stop, with the pink
    // samples. seconds < 0: until stopped.
    StartOutcome Start(unsigned sampleRate, double seconds, unsigned attenuationDb);
    void Fill(void* buffer, unsigned frames, unsigned short bytesPerSample);
    void Stop();
    // Peak amplitude: NoiseAmplitude (SampleFormat.h).
    double Amplitude(unsigned attenuationDb);

    NoiseRun run;
    PinkNoiseState* state;  // null only when its allocation failed
    double amplitude;
    int format;
    SeedClock seedClock;
};
