#include "WhiteNoiseGenerator.h"
#include "NoiseRun.h"

#include <new>

namespace {

// Exactly n samples, two per Gaussian pair; an odd n drops the last pair's
// second value.
template <typename Sample>
void WriteWhite(Sample* out, unsigned n, GaussRandom& random, double amplitude) {
    double first;
    double second;
    unsigned i = 0;
    for (; i + 1 < n; i += 2) {
        random.NextGaussPair(first, second);
        out[i] = static_cast<Sample>(RoundedWhiteSample(amplitude, first));
        out[i + 1] = static_cast<Sample>(RoundedWhiteSample(amplitude, second));
    }
    if (i < n) {
        random.NextGaussPair(first, second);
        out[i] = static_cast<Sample>(RoundedWhiteSample(amplitude, first));
    }
}

}  // namespace

WhiteNoiseGenerator::WhiteNoiseGenerator(int sampleFormat, SeedClock seedClock)
    : bActive(false),
      gaussRandom(new (std::nothrow) GaussRandom(seedClock)),
      amplitude(0.0),
      sampleRate(0),
      samplesLeft(0),
      format(sampleFormat),
      bContinuous(false),
      bStopRequest(false) {
    if (gaussRandom != nullptr) {
        gaussRandom->Reseed(0);
    }
}

WhiteNoiseGenerator::~WhiteNoiseGenerator() {
    delete gaussRandom;
}

double WhiteNoiseGenerator::Amplitude(unsigned attenuationDb) {
    return NoiseAmplitude(format, attenuationDb);
}

void WhiteNoiseGenerator::Start(unsigned rate, double seconds, unsigned attenuationDb) {
    // Without its random generator the noise can never run.
    if (bActive.load(std::memory_order_acquire) || gaussRandom == nullptr) {
        return;
    }
    bContinuous = false;
    bStopRequest.store(false, std::memory_order_relaxed);
    sampleRate = rate;
    amplitude = Amplitude(attenuationDb) - 1;
    if (seconds < 0) {
        seconds = 100;
        bContinuous = true;
    }
    samplesLeft = NoiseSampleCount(sampleRate, seconds);
    gaussRandom->Reseed(0);
    bActive.store(true, std::memory_order_release);
}

void WhiteNoiseGenerator::Stop() {
    bStopRequest.store(true, std::memory_order_release);
}

void WhiteNoiseGenerator::Fill(void* buffer, unsigned frames, unsigned short bytesPerSample) {
    FillNoiseBuffer(buffer, frames, bytesPerSample, bActive, bStopRequest, samplesLeft, bContinuous,
                    gaussRandom != nullptr,
                    [this](auto* out, unsigned n) { WriteWhite(out, n, *gaussRandom, amplitude); });
}
