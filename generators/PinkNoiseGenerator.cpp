#include "PinkNoiseGenerator.h"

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
    : state(new (std::nothrow) PinkNoiseState),
      amplitude(0.0),
      format(sampleFormat),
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
    return run.Start(rate, seconds, state != nullptr, [&] {
        amplitude = Amplitude(attenuationDb) * kPinkGain;
        state->lcgState = static_cast<uint32_t>(seedClock(nullptr));
    });
}

void PinkNoiseGenerator::Stop() {
    run.Stop();
}

void PinkNoiseGenerator::Fill(void* buffer, unsigned frames, unsigned short bytesPerSample) {
    run.Fill(buffer, frames, bytesPerSample, state != nullptr,
             [this](auto* out, unsigned n) { WritePink(out, n, *state, amplitude); });
}
