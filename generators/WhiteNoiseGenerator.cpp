#include "WhiteNoiseGenerator.h"

#include <new>

namespace {

// Four samples, f0 g0 f1 g1, at out.
inline void StoreFour(int32_t* out, __m128i samples) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), samples);
}
// |samples| <= 32766: the saturating pack is the plain conversion.
inline void StoreFour(int16_t* out, __m128i samples) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(samples, samples));
}

// Exactly n samples, two per Gaussian pair; an odd n drops the last pair's
// second value. The pairs come a block at a time (bounded, on the stack),
// and are rounded two pairs at a time.
template <typename Sample>
void WriteWhite(Sample* out, unsigned n, GaussRandom& random, double amplitude) {
    const unsigned kPairs = 64;
    double first[kPairs];
    double second[kPairs];
    const __m128d amplitudes = _mm_set1_pd(amplitude);
    while (n != 0) {
        const unsigned samples = n < 2 * kPairs ? n : 2 * kPairs;
        const unsigned whole = samples / 2;
        random.NextGaussPairs(first, second, (samples + 1) / 2);
        unsigned k = 0;
        for (; k + 1 < whole; k += 2) {
            const __m128i f = RoundedWhiteSamples(amplitudes, _mm_loadu_pd(first + k));
            const __m128i g = RoundedWhiteSamples(amplitudes, _mm_loadu_pd(second + k));
            StoreFour(out + 2 * k, _mm_unpacklo_epi32(f, g));
        }
        for (; k < whole; ++k) {
            out[2 * k] = static_cast<Sample>(RoundedWhiteSample(amplitude, first[k]));
            out[2 * k + 1] = static_cast<Sample>(RoundedWhiteSample(amplitude, second[k]));
        }
        if (samples & 1) {
            out[2 * whole] = static_cast<Sample>(RoundedWhiteSample(amplitude, first[whole]));
        }
        out += samples;
        n -= samples;
    }
}

}  // namespace

WhiteNoiseGenerator::WhiteNoiseGenerator(int sampleFormat, SeedClock seedClock)
    : gaussRandom(new (std::nothrow) GaussRandom(seedClock)),
      amplitude(0.0),
      format(sampleFormat) {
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

StartOutcome WhiteNoiseGenerator::Start(unsigned rate, double seconds, unsigned attenuationDb) {
    return run.Start(rate, seconds, gaussRandom != nullptr, [&] {
        amplitude = Amplitude(attenuationDb) - 1;
        gaussRandom->Reseed(0);
    });
}

void WhiteNoiseGenerator::Stop() {
    run.Stop();
}

void WhiteNoiseGenerator::Fill(void* buffer, unsigned frames, unsigned short bytesPerSample) {
    run.Fill(buffer, frames, bytesPerSample, gaussRandom != nullptr,
             [this](auto* out, unsigned n) { WriteWhite(out, n, *gaussRandom, amplitude); });
}
