#include "PinkNoiseGenerator.h"
#include "NoiseRun.h"

#include <new>

namespace {

// Scales the pink sum so that 0 dB uses as much of full scale as the sum's
// bound allows: 3 * 0.125 * 1.777935816517 stays below two thirds.
const double kPinkGain = 1.777935816517;

// The samples of one fill. The step works on a local copy of the state: the
// samples are stored through an integer pointer that could alias the state's
// words, so on the state itself every store would force its fields back to
// memory. The conversion truncates toward zero, and |v| stays below two thirds
// of full scale, well inside the 32-bit range.
template <typename Sample>
void WritePink(Sample* out, unsigned n, PinkNoiseState& state, double amplitude) {
    PinkNoiseState local = state;
    for (unsigned i = 0; i < n; ++i) {
        float value = local.NextValue();
        out[i] = static_cast<Sample>(static_cast<int32_t>(static_cast<double>(value) * amplitude));
    }
    state = local;
}

}  // namespace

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

StartOutcome PinkNoiseGenerator::Start(unsigned rate, double seconds, unsigned attenuationDb) {
    if (bActive.load(std::memory_order_acquire)) {
        return StartOutcome::kBusy;
    }
    // Without its random state the generator can never run.
    if (state == nullptr) {
        return StartOutcome::kNoState;
    }
    // A noise of no sample (a rate of 0) would end in its first buffer
    // having written nothing.
    if (NoiseSampleCount(rate, seconds < 0 ? 100 : seconds) == 0) {
        return StartOutcome::kTooFewSamples;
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
    return StartOutcome::kArmed;
}

void PinkNoiseGenerator::Stop() {
    bStopRequest.store(true, std::memory_order_release);
}

void PinkNoiseGenerator::Fill(void* buffer, unsigned frames, unsigned short bytesPerSample) {
    FillNoiseBuffer(buffer, frames, bytesPerSample, bActive, bStopRequest, samplesLeft, bContinuous,
                    state != nullptr,
                    [this](auto* out, unsigned n) { WritePink(out, n, *state, amplitude); });
}
