// White noise: samples against its reseeded GaussRandom, rounding, level
// bounds, determinism of a seed time, and a flat spectrum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "FixedClock.h"
#include "NoisePeak.h"
#include "WhiteNoiseGenerator.h"

namespace {

// The samples the white-noise rule gives for n values from a reference generator:
// Gaussian pairs, rounded half away from zero.
std::vector<int32_t> ExpectedSamples(GaussRandom& random, double amplitude, unsigned n) {
    std::vector<int32_t> out;
    while (out.size() < n) {
        double first;
        double second;
        random.NextGaussPair(first, second);
        out.push_back(static_cast<int32_t>(std::round(amplitude * first)));
        if (out.size() < n) {
            out.push_back(static_cast<int32_t>(std::round(amplitude * second)));
        }
    }
    return out;
}

// The rounding as first written, with a branch on the sign of g: the rule
// that the branch-free form must reproduce bit for bit.
int32_t RoundedByBranch(double amplitude, double g) {
    double v = amplitude * g;
    return static_cast<int32_t>(g >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5));
}

// The rounding by branch and the two-lane rounding the fill uses, with g in
// either lane (the other lane holding -g).
void ExpectRoundedAsByBranch(double amplitude, double g) {
    const int32_t want = RoundedByBranch(amplitude, g);
    ASSERT_EQ(RoundedWhiteSample(amplitude, g), want) << "amplitude " << amplitude << " g " << g;
    int32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes),
                     RoundedWhiteSamples(_mm_set1_pd(amplitude), _mm_set_pd(-g, g)));
    ASSERT_EQ(lanes[0], want) << "two lanes: amplitude " << amplitude << " g " << g;
    ASSERT_EQ(lanes[1], RoundedByBranch(amplitude, -g)) << "two lanes: amplitude " << amplitude
                                                        << " g " << -g;
}

// The amplitudes a generator can have: one below full scale at 0 dB and the
// extremes of the attenuations, plus powers of two, with which v = g exactly
// so that the ties below really are ties.
const double kAmplitudes[] = {
    32766.0, 8388606.0, 2147483646.0,
    std::pow(10.0, (90.30873362283398 - 90) / 20.0) - 1,
    std::pow(10.0, (90.30873362283398 - 1) / 20.0) - 1,
    std::pow(10.0, (186.63859730762366 - 90) / 20.0) - 1,
    std::pow(10.0, (186.63859730762366 - 1) / 20.0) - 1,
    1.0, 1024.0, 1073741824.0,
};

TEST(WhiteNoiseRounding, MatchesTheBranchOnEdgeValues) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double belowHalf = std::nextafter(0.5, 0.0);  // + 0.5 rounds up to 1
    std::vector<double> edges = {0.0, -0.0, tiny, -tiny, 1e-300, -1e-300, 1.0, -1.0,
                                 std::nextafter(1.0, 0.0), std::nextafter(-1.0, 0.0),
                                 belowHalf, -belowHalf, 0.25, -0.25};
    // Ties and their neighbours for v = g: halves at small and large magnitudes.
    for (double k : {0.0, 1.0, 2.0, 3.0, 1000.0, 32765.0, 8388605.0, 2147483645.0}) {
        for (double sign : {1.0, -1.0}) {
            const double tie = sign * (k + 0.5);
            edges.insert(edges.end(), {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 2 * tie),
                                       sign * k, std::nextafter(sign * k, 0.0)});
        }
    }
    for (double amplitude : kAmplitudes) {
        for (double e : edges) {
            // As g itself (within [-1, 1]) and as the g that gives v = e.
            for (double g : {e, e / amplitude}) {
                if (std::fabs(g) > 1.0) {
                    continue;
                }
                ExpectRoundedAsByBranch(amplitude, g);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(WhiteNoiseRounding, MatchesTheBranchOnRandomValues) {
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-60, 0);
    for (double amplitude : kAmplitudes) {
        for (int i = 0; i < 200000; ++i) {
            // Values of every size, and values just around a half of the amplitude's scale.
            const double g = std::ldexp(uniform(random), exponent(random));
            const double near = std::floor(uniform(random) * amplitude) + 0.5;
            const double nearTie = std::nextafter(near, near + uniform(random)) / amplitude;
            for (double x : {g, nearTie}) {
                if (std::fabs(x) > 1.0) {
                    continue;
                }
                ExpectRoundedAsByBranch(amplitude, x);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(WhiteNoiseGenerator, ConstructorAndStartSeedFromTheClock) {
    g_fixedClockTime = 1700000000;
    WhiteNoiseGenerator gen(2, FixedClock);
    GaussRandom expected;
    expected.Seed(1700000000);
    EXPECT_EQ(gen.gaussRandom->NextUInt32(), expected.NextUInt32());

    g_fixedClockTime = 1700000005;
    gen.Start(48000, -1, 0);
    expected.Seed(1700000005);
    EXPECT_EQ(gen.gaussRandom->x[0], expected.x[0]);
    EXPECT_EQ(gen.gaussRandom->carry, expected.carry);
    g_fixedClockTime = 1700000000;
}

// Odd owed counts and odd buffers: exactly n noise samples (the last pair's
// second value dropped), then zeros, never past the buffer's end.
TEST(WhiteNoiseGenerator, OddCountsFillExactly) {
    g_fixedClockTime = 1700000000;
    // 0.01 s at 48000 Hz = 480 samples in buffers of 253 frames: 253, then 227.
    WhiteNoiseGenerator gen(0, FixedClock);
    gen.Start(48000, 0.01, 0);
    EXPECT_EQ(gen.amplitude, 32766.0);
    GaussRandom reference;
    reference.Seed(1700000000);
    std::vector<int32_t> expected = ExpectedSamples(reference, 32766.0, 253);

    std::vector<int16_t> buffer(256, 0x5A5A);
    gen.Fill(buffer.data(), 253, 2);
    ASSERT_TRUE(gen.run.bActive);
    for (unsigned i = 0; i < 253; ++i) {
        ASSERT_EQ(buffer[i], expected[i]) << "sample " << i;
    }
    EXPECT_EQ(buffer[253], 0x5A5A);

    // The first buffer's odd count dropped a second value; the next buffer
    // starts with a fresh pair.
    expected = ExpectedSamples(reference, 32766.0, 227);
    gen.Fill(buffer.data(), 253, 2);
    EXPECT_FALSE(gen.run.bActive);
    for (unsigned i = 0; i < 227; ++i) {
        ASSERT_EQ(buffer[i], expected[i]) << "sample " << i;
    }
    for (unsigned i = 227; i < 253; ++i) {
        ASSERT_EQ(buffer[i], 0) << "sample " << i;
    }
    EXPECT_EQ(buffer[253], 0x5A5A);
}

TEST(WhiteNoiseGenerator, ThirtyTwoBitSamplesAtAnAttenuation) {
    g_fixedClockTime = 1700000000;
    WhiteNoiseGenerator gen(1, FixedClock);
    gen.Start(44100, -1, 20);
    const double amplitude = std::pow(10.0, (138.47379696999255 - 20) / 20.0) - 1;
    EXPECT_EQ(gen.amplitude, amplitude);
    GaussRandom reference;
    reference.Seed(1700000000);
    std::vector<int32_t> expected = ExpectedSamples(reference, amplitude, 1024);
    std::vector<int32_t> buffer(512);
    for (int b = 0; b < 2; ++b) {
        gen.Fill(buffer.data(), 512, 4);
        for (unsigned i = 0; i < 512; ++i) {
            ASSERT_EQ(buffer[i], expected[b * 512 + i]) << "buffer " << b << " sample " << i;
        }
    }
}

// The fill computes its pairs a block at a time; every buffer must still be
// the pairs of NextGaussPair, one after another, each buffer starting a new
// pair. Buffers of 1 to 4096 frames, odd and even, at many seeds, both
// widths, a continuous run and a timed one whose last buffer owes an odd
// count.
TEST(WhiteNoiseGenerator, BufferSplitsMatchPairByPairAtManySeeds) {
    const unsigned splits[] = {1, 2, 3, 63, 64, 65, 4096};
    for (int seed = 0; seed < 12; ++seed) {
        for (unsigned frames : splits) {
            for (int format : {0, 2}) {
                for (bool timed : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << frames
                                                      << " frames, format " << format
                                                      << (timed ? ", timed" : ", continuous"));
                    g_fixedClockTime = 1700000000 + seed * 7919;
                    WhiteNoiseGenerator gen(format, FixedClock);
                    // Timed: floor(100100 * 0.01) = 1001 samples.
                    gen.Start(timed ? 100100 : 48000, timed ? 0.01 : -1, seed % 4 * 7);
                    GaussRandom reference;
                    reference.Seed(static_cast<int>(g_fixedClockTime));
                    // Enough buffers to end the timed run and to go on past it.
                    const unsigned total = (1001 / frames + 2) * frames;
                    unsigned owed = timed ? 1001 : total;
                    std::vector<int32_t> buffer32(frames + 1, 0x5A5A5A5A);
                    std::vector<int16_t> buffer16(frames + 1, 0x5A5A);
                    for (unsigned written = 0; written < total && gen.run.bActive; written += frames) {
                        const unsigned n = std::min(owed, frames);
                        owed -= n;
                        std::vector<int32_t> expected =
                            ExpectedSamples(reference, gen.amplitude, n);
                        expected.resize(frames, 0);
                        if (format == 0) gen.Fill(buffer16.data(), frames, 2);
                        else gen.Fill(buffer32.data(), frames, 4);
                        for (unsigned i = 0; i < frames; ++i) {
                            const int32_t got = format == 0 ? buffer16[i] : buffer32[i];
                            ASSERT_EQ(got, expected[i]) << "sample " << written + i;
                        }
                        ASSERT_EQ(buffer16[frames], 0x5A5A);
                        ASSERT_EQ(buffer32[frames], 0x5A5A5A5A);
                    }
                    EXPECT_EQ(gen.run.bActive, !timed);
                }
            }
        }
    }
    g_fixedClockTime = 1700000000;
}

TEST(WhiteNoiseGenerator, ZeroDbNeverExceedsOneBelowFullScale) {
    const struct {
        int format;
        unsigned short width;
        double limit;
    } formats[] = {{0, 2, 32766}, {1, 4, 8388606}, {2, 4, 2147483646}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        WhiteNoiseGenerator gen(f.format, FixedClock);
        gen.Start(48000, -1, 0);
        EXPECT_EQ(gen.amplitude, f.limit);
        const double peak = NoisePeak(gen, f.width, 1000);
        EXPECT_LE(peak, f.limit);
        EXPECT_GT(peak, 0.6 * f.limit);
    }
}

TEST(WhiteNoiseGenerator, TwoStartsWithTheSameSeedTimeGiveIdenticalSamples) {
    g_fixedClockTime = 1700000000;
    WhiteNoiseGenerator gen(0, FixedClock);
    std::vector<int16_t> runs[2];
    for (auto& run : runs) {
        gen.Start(48000, 0.1, 3);
        std::vector<int16_t> buffer(512);
        while (gen.run.bActive) {
            gen.Fill(buffer.data(), 512, 2);
            run.insert(run.end(), buffer.begin(), buffer.end());
        }
    }
    EXPECT_EQ(runs[0].size(), 10u * 512u);
    EXPECT_EQ(runs[0], runs[1]);

    // Another second, another sequence.
    g_fixedClockTime = 1700000001;
    gen.Start(48000, 0.1, 3);
    std::vector<int16_t> buffer(512);
    gen.Fill(buffer.data(), 512, 2);
    EXPECT_FALSE(std::equal(buffer.begin(), buffer.end(), runs[0].begin()));
    g_fixedClockTime = 1700000000;
}

void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    const double pi = std::acos(-1.0);
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w(std::cos(-2 * pi / len), std::sin(-2 * pi / len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk(1);
            for (size_t k = 0; k < len / 2; ++k) {
                std::complex<double> u = a[i + k];
                std::complex<double> v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

// Averaged over many blocks, the power per frequency bin of each octave band
// stays within 1 dB of the mean over all bins.
TEST(WhiteNoiseGenerator, SpectrumIsFlatWithinOneDbPerOctave) {
    const size_t n = 1024;
    const int blocks = 1024;
    WhiteNoiseGenerator gen(2, FixedClock);
    gen.Start(48000, -1, 0);
    std::vector<double> power(n / 2, 0.0);
    std::vector<int32_t> buffer(n);
    std::vector<std::complex<double>> spectrum(n);
    for (int b = 0; b < blocks; ++b) {
        gen.Fill(buffer.data(), static_cast<unsigned>(n), 4);
        for (size_t i = 0; i < n; ++i) {
            spectrum[i] = buffer[i] / 2147483647.0;
        }
        Fft(spectrum);
        for (size_t k = 1; k < n / 2; ++k) {
            power[k] += std::norm(spectrum[k]);
        }
    }
    double total = 0;
    for (size_t k = 1; k < n / 2; ++k) {
        total += power[k];
    }
    const double mean = total / (n / 2 - 1);
    for (size_t low = 1; low < n / 2; low *= 2) {
        double band = 0;
        for (size_t k = low; k < 2 * low; ++k) {
            band += power[k];
        }
        double db = 10.0 * std::log10(band / low / mean);
        EXPECT_LT(std::fabs(db), 1.0) << "bins " << low << " to " << 2 * low - 1;
    }
}

}  // namespace
