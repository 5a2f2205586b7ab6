// Pink noise by the row-based (Voss-McCartney) method: five random rows, one
// replaced per sample as chosen by the trailing zero bits of a counter, plus a
// fresh white term. Random values come from a linear congruential generator;
// the rows, their running sum and each sample's scaled sum are single
// precision, widened to double only for the multiplication by the amplitude.
//
// Threads: Start and Stop run on the user-interface thread, Fill on the
// driver's thread inside the buffer switch, with no lock. Start writes the
// whole plan and then publishes bActive (release); the engine reads bActive
// (acquire) and calls Fill only while it is set; Fill clears bActive (release)
// as its very last action after the noise's final buffer, so a following Start
// never touches state that a fill is still using.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <time.h>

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
    PinkNoiseState* state;  // null only when its allocation failed
    double amplitude;
    unsigned sampleRate;
    unsigned samplesLeft;
    int format;
    bool bContinuous;
    std::atomic<bool> bStopRequest;
    SeedClock seedClock;
};
