#include "PinkNoiseGenerator.h"
#include "NoiseRun.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Scales the pink sum so that 0 dB uses as much of full scale as the sum's
// bound allows: 3 * 0.125 * 1.777935816517 stays below two thirds.
const double kPinkGain = 1.777935816517;

int32_t Truncate(double v) {
    return static_cast<int32_t>(std::copysign(std::floor(std::fabs(v)), v));
}

template <typename Sample>
void WritePink(Sample* out, unsigned n, PinkNoiseState& state, double amplitude) {
    for (unsigned i = 0; i < n; ++i) {
        float value = state.NextValue();
        out[i] = static_cast<Sample>(Truncate(static_cast<double>(value) * amplitude));
    }
}

}  // namespace

float PinkNoiseState::NextRandom() {
    lcgState = lcgState * 196314165u + 907633515u;
    // Sign 0, exponent of 2, mantissa = the top 23 bits: a float in [2, 4).
    uint32_t bits = (lcgState >> 9) | 0x40000000u;
    float number;
    std::memcpy(&number, &bits, sizeof number);
    float value = (number - 3.0f) * 0.5f;
    return value;
}

float PinkNoiseState::NextValue() {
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

PinkNoiseGenerator::PinkNoiseGenerator(int sampleFormat, SeedClock clock)
    : bActive(false),
      state(new (std::nothrow) PinkNoiseState),
      amplitude(0.0),
      sampleRate(0),
      samplesLeft(0),
      format(sampleFormat),
      bContinuous(false),
      bStopRequest(false),
      seedClock(clock) {
    if (state != nullptr) {
        state->lcgState = static_cast<uint32_t>(seedClock(nullptr));
        state->rowCounter = 1;
        state->runningSum = 0.0f;
        for (float& r : state->rows) {
            r = 0.0f;
        }
    }
}

PinkNoiseGenerator::~PinkNoiseGenerator() {
    delete state;
}

double PinkNoiseGenerator::Amplitude(unsigned attenuationDb) {
    return NoiseAmplitude(format, attenuationDb);
}

void PinkNoiseGenerator::Start(unsigned rate, double seconds, unsigned attenuationDb) {
    // Without its random state the generator can never run.
    if (bActive.load(std::memory_order_acquire) || state == nullptr) {
        return;
    }
    bContinuous = false;
    bStopRequest.store(false, std::memory_order_relaxed);
    sampleRate = rate;
    amplitude = Amplitude(attenuationDb) * kPinkGain;
    if (seconds < 0) {
        seconds = 100;
        bContinuous = true;
    }
    samplesLeft = NoiseSampleCount(sampleRate, seconds);
    state->lcgState = static_cast<uint32_t>(seedClock(nullptr));
    bActive.store(true, std::memory_order_release);
}

void PinkNoiseGenerator::Stop() {
    bStopRequest.store(true, std::memory_order_release);
}

void PinkNoiseGenerator::Fill(void* buffer, unsigned frames, unsigned short bytesPerSample) {
    FillNoiseBuffer(buffer, frames, bytesPerSample, bActive, bStopRequest, samplesLeft, bContinuous,
                    state != nullptr,
                    [this](auto* out, unsigned n) { WritePink(out, n, *state, amplitude); });
}
