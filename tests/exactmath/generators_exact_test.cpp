// The generators' samples against a reference evaluation of the same
// expressions with quadmath's sin, cos, log and 2^x rounded to double, sample
// for sample: every tone writer (plain, with the per-sample correction, with
// unit steps) in all three formats, from phases up to 1e10 rad, at
// frequencies from 10 Hz to half the rate and rates from 8000 to 768000 Hz;
// whole sweeps of both kinds; white noise at several seeds. Any difference
// fails: the samples are the truncations of the exact function values.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "FixedClock.h"
#include "ExactMath.h"
#include "GaussRandom.h"
#include "QuadReference.h"
#include "SineGenerator.h"
#include "WhiteNoiseGenerator.h"

namespace {

// The reference sweep wraps its phase with fmod by this value whenever a buffer ends at or past
// it, so every sample after the first wrap depends on this exact double.
const double kTwoPi = 6.283185307179586;
// Each plan draws one rate with rng() % 9, so every case is one of these nine rates.
const double kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000, 384000, 768000};

// First differences of one test across the worker threads.
class Differences {
public:
    // Worker threads of ParallelFor call this concurrently, so the lock guards both members. Only
    // the first ten lines are kept for display, but every difference is counted.
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (first_.size() < 10) first_.push_back(what);
        ++count_;
    }
    // The atomic counter needs no lock; it is read only after ParallelFor has joined its threads.
    void AddSamples(long n) { samples_ += n; }
    // The minimum sample count keeps a run that silently skipped its work from passing with zero
    // differences.
    void Expect(long minimumSamples) {
        EXPECT_GE(samples_.load(), minimumSamples);
        EXPECT_EQ(count_, 0);
        for (const std::string& line : first_) ADD_FAILURE() << line;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> first_;
    long count_ = 0;
    std::atomic<long> samples_{0};
};

// ---- Tones -----------------------------------------------------------------

enum class Writer { SustainPlain, AttackPlain, DecayPlain, SustainDC, AttackDC, DecayDC, SustainSteps, DecaySteps };
// This must equal the number of enumerators of Writer, because index % kWriters picks the writer.
// That makes every eight consecutive case indices cover each writer once.
const int kWriters = 8;

// The reference: the tone's sample rule one sample after the other, with
// the reference sine.
struct ReferenceTone {
    // ReferenceTone is filled by aggregate initialisation in the order the generator's fields are
    // listed there, so reordering these fields would silently swap values.
    double phase, phaseInc, amplitude, envelope, envelopeStep, dcStep, dcAccum;
    unsigned fullScale;
    int pendingSteps;

    // The phase is advanced before the sine is taken, so the first sample uses the start phase
    // plus one increment. An attack adds its step to the envelope before using it, and a decay
    // subtracts it first.
    int32_t Next(Writer w) {
        phase = phaseInc + phase;
        const double sine = quadref::Sin(phase);
        double v;
        if (w == Writer::SustainPlain || w == Writer::SustainDC || w == Writer::SustainSteps) {
            v = sine * amplitude;
        } else if (w == Writer::AttackPlain || w == Writer::AttackDC) {
            envelope = envelopeStep + envelope;
            v = (sine * amplitude) * (envelope / fullScale);
        } else {
            envelope = envelope - envelopeStep;
            v = (sine * amplitude) * (envelope / fullScale);
        }
        // The cast truncates toward zero, so v = -3.7 gives -3 and 3.7 gives 3.
        const int32_t s = static_cast<int32_t>(v);
        // Only the three DC writers go on to the correction below. The others, SustainSteps
        // included, return the truncated sample.
        if (w != Writer::SustainDC && w != Writer::AttackDC && w != Writer::DecayDC) return s;
        // The per-sample correction: whole units of the accumulator move into
        // the sample, never beyond plus or minus full scale.
        dcAccum = dcStep + dcAccum;
        // With dcStep 0.61, the first sample leaves the accumulator at 0.61 and returns here. The
        // second raises it to 1.22, so one unit is applied and 0.22 remains.
        if (std::floor(std::fabs(dcAccum)) == 0) return s;
        const int64_t want = static_cast<int64_t>(std::trunc(dcAccum));
        // These bounds keep s + applied within plus or minus fullScale. If s already equals
        // fullScale, high is 0, so a wanted +1 is clamped to 0 and stays in the accumulator for
        // later samples.
        const int64_t high = static_cast<int64_t>(fullScale) - s, low = -static_cast<int64_t>(fullScale) - s;
        const int64_t applied = want < low ? low : want > high ? high : want;
        dcAccum = dcAccum - static_cast<double>(applied);
        return static_cast<int32_t>(s + applied);
    }
    // Each call moves pendingSteps one unit toward zero and shifts the sample one unit in the
    // direction of its sign. The test calls it once per case.
    int32_t Step(int32_t s) {
        if (pendingSteps < 0) {
            ++pendingSteps;
            return s - 1;
        }
        --pendingSteps;
        return s + 1;
    }
};

// Only the int16_t and int32_t specialisations below are defined, so any other sample type fails
// to link.
template <typename T> void RunWriter(SineGenerator& gen, Writer w, T* buffer, unsigned n);

template <> void RunWriter<int16_t>(SineGenerator& g, Writer w, int16_t* b, unsigned n) {
    switch (w) {
        case Writer::SustainPlain: g.SustainPlain16(b, n); break;
        case Writer::AttackPlain: g.AttackPlain16(b, n); break;
        case Writer::DecayPlain: g.DecayPlain16(b, n); break;
        case Writer::SustainDC: g.SustainDC16(b, n); break;
        case Writer::AttackDC: g.AttackDC16(b, n); break;
        case Writer::DecayDC: g.DecayDC16(b, n); break;
        case Writer::SustainSteps: g.WriteSustain16(b, n); break;
        case Writer::DecaySteps: g.WriteDecay16(b, n); break;
    }
}

template <> void RunWriter<int32_t>(SineGenerator& g, Writer w, int32_t* b, unsigned n) {
    switch (w) {
        case Writer::SustainPlain: g.SustainPlain32(b, n); break;
        case Writer::AttackPlain: g.AttackPlain32(b, n); break;
        case Writer::DecayPlain: g.DecayPlain32(b, n); break;
        case Writer::SustainDC: g.SustainDC32(b, n); break;
        case Writer::AttackDC: g.AttackDC32(b, n); break;
        case Writer::DecayDC: g.DecayDC32(b, n); break;
        case Writer::SustainSteps: g.WriteSustain32(b, n); break;
        case Writer::DecaySteps: g.WriteDecay32(b, n); break;
    }
}

// One writer call of n samples from a random plan: rate, frequency (10 Hz to
// half the rate, log-uniform), attenuation, start phase (0, or up to 1e10 rad,
// where the unwrapped phase of a continuous tone gets after hours).
template <typename T> void CheckToneCase(unsigned index, int format, Differences& diffs) {
    // Each case seeds its own generator from its index, so its plan does not depend on which
    // thread runs it or when.
    std::mt19937_64 rng(0x70e0000u + index);
    const Writer w = static_cast<Writer>(index % kWriters);
    const unsigned n = 30000;
    const double rate = kRates[rng() % (sizeof kRates / sizeof kRates[0])];
    // The frequency is 10 · (rate/20)^u with u in [0, 1), a log-uniform value from 10 Hz up to
    // half the rate. At 48000 Hz, u = 0.5 gives 10 · √2400 ≈ 490 Hz.
    const double frequency = 10 * std::pow(rate / 20, std::uniform_real_distribution<double>(0, 1)(rng));
    // Every fifth case starts at phase 0. The others start at 10^u rad for u in [1, 10), so from
    // 10 up to 1e10 rad.
    const double startPhase = (index % 5 == 0) ? 0.0 : std::pow(10.0, std::uniform_real_distribution<double>(1, 10)(rng));
    // Every third case is unattenuated; the rest draw 0 to 90 dB.
    const unsigned attenuation = (index % 3 == 0) ? 0 : static_cast<unsigned>(rng() % 91);

    SineGenerator gen(n, format);
    gen.phaseInc = SineGenerator::PhaseIncrement(rate, frequency);
    gen.phase = startPhase;
    gen.amplitude = gen.Amplitude(attenuation);
    // Dividing by n + 1 keeps the attack's last envelope near fullScale · n/(n+1), just short of
    // full scale. It also keeps a decay's last envelope near fullScale/(n+1), still above zero.
    gen.envelopeStep = gen.fullScale / static_cast<double>(n + 1);
    const bool decays = (w == Writer::DecayPlain || w == Writer::DecayDC || w == Writer::DecaySteps);
    gen.envelope = decays ? gen.fullScale : 0.0;
    // Bit 0 of the index picks the sign of the DC step, and bit 1 picks the direction of the unit
    // steps, so all four combinations occur.
    gen.dcStep = (index & 1) ? -0.37 : 0.61;
    gen.dcAccum = 0.0;
    gen.pendingSteps = (index & 2) ? -5 : 5;
    gen.decayCount = 0;
    gen.rampSamples = n;
    gen.bDcPerSample = false;

    // This copies the generator's state after setup, so the reference starts from exactly the
    // doubles the writer starts from.
    ReferenceTone ref{gen.phase, gen.phaseInc, gen.amplitude, gen.envelope, gen.envelopeStep,
                      gen.dcStep, gen.dcAccum, gen.fullScale, gen.pendingSteps};
    std::vector<T> got(n);
    RunWriter<T>(gen, w, got.data(), n);
    std::vector<T> want(n);
    for (unsigned i = 0; i < n; ++i) want[i] = static_cast<T>(ref.Next(w));
    // The unit steps: the sustain buffer's last sample, the decay's first.
    if (w == Writer::SustainSteps) want[n - 1] = static_cast<T>(ref.Step(want[n - 1]));
    if (w == Writer::DecaySteps) want[0] = static_cast<T>(ref.Step(want[0]));

    diffs.AddSamples(n);
    // Only the first differing sample of a case is recorded, so the count is of failing cases, not
    // of failing samples.
    for (unsigned i = 0; i < n; ++i) {
        if (got[i] == want[i]) continue;
        char line[200];
        std::snprintf(line, sizeof line,
                      "tone case %u (writer %d, format %d, %.0f Hz rate, %.6f Hz, start phase %.17g): "
                      "sample %u is %d, reference %d",
                      index, static_cast<int>(w), format, rate, frequency, startPhase, i,
                      static_cast<int>(got[i]), static_cast<int>(want[i]));
        diffs.Add(line);
        break;
    }
}

TEST(GeneratorsExact, EveryToneWriterInEveryFormatMatchesTheReference) {
    Differences diffs;
    // That makes 360 cases. index / 120 gives the format, and because 120 is a multiple of 8, each
    // format sees every writer 15 times.
    const unsigned cases = 3 * 8 * 15;  // formats x writers x plans
    quadref::ParallelFor(cases, [&](unsigned index) {
        const int format = static_cast<int>(index / (cases / 3));
        if (format == 0) CheckToneCase<int16_t>(index, format, diffs);
        else CheckToneCase<int32_t>(index, format, diffs);
    });
    // The floor is 360 · 30000 = 10,800,000 samples.
    diffs.Expect(static_cast<long>(cases) * 30000);
}

// ---- Sweeps ----------------------------------------------------------------

// The reference sweep: the fill's rule buffer by buffer from the plan that
// StartSweep made, with the reference sine and power of two.
template <typename T>
void CheckSweepCase(unsigned index, Differences& diffs) {
    std::mt19937_64 rng(0x5ee90000u + index);
    const double rate = kRates[rng() % (sizeof kRates / sizeof kRates[0])];
    // F is the buffer length, from 64 to 1063 samples. StartSweep plans whole buffers of this
    // size.
    const unsigned F = 64 + static_cast<unsigned>(rng() % 1000);
    // The upper frequency is capped at 22050 Hz; at an 8000 Hz rate the cap is 4000 Hz.
    const double nyquist = std::min(22050.0, rate / 2);
    std::uniform_real_distribution<double> hz(10, nyquist);
    // Every seventh case sweeps from a frequency to itself.
    const double startHz = hz(rng), endHz = (index % 7 == 0) ? startHz : hz(rng);
    // The duration is about 250000 samples at any rate: 31.25 s at 8000 Hz and about 0.33 s at
    // 768000 Hz. Neither reaches the 0.01 or 120 s clamps.
    const double seconds = std::max(0.01, std::min(120.0, 250000 / rate));
    const int logarithmic = static_cast<int>(index & 1);
    const int format = static_cast<int>((index / 2) % 3);
    // Each index is run by both instantiations, but only the one whose width matches the format
    // continues, so each case is checked once.
    if ((format == 0) != (sizeof(T) == 2)) return;

    SineGenerator gen(F, format);
    gen.bLogSweep = logarithmic;
    gen.StartSweep(rate, startHz, endHz, seconds, (index % 4 == 0) ? 0 : 7);
    if (!gen.bSweepActive.load()) {
        diffs.Add("sweep case " + std::to_string(index) + " did not start");
        return;
    }
    // The plan's logarithm.
    const double hi = std::max(startHz, endHz), lo = std::min(startHz, endHz);
    // The comparison is exact: the generator's octaves must equal the quotient of the two
    // correctly rounded reference logarithms.
    if (gen.octaves != quadref::Log(hi / lo) / quadref::Log(2.0)) {
        diffs.Add("sweep case " + std::to_string(index) + ": octaves differ from the reference");
    }

    // The reference advances its own copies of the plan's phase, increment and log index,
    // independently of the generator it checks.
    double phase = gen.phase, phaseInc = gen.phaseInc;
    int logIndex = gen.logSweepIndex;
    const std::vector<double> fade(gen.fadeTable, gen.fadeTable + F);
    std::vector<T> buffer(F), want(F);
    long samples = 0;
    bool reported = false;
    // The last buffer applies the fade table to F - 1 samples at a constant increment and ends on
    // a zero sample. Earlier buffers follow the sweep rule.
    for (unsigned left = gen.sweepBuffersLeft.load(); left > 0; --left) {
        if (left == 1) {
            for (unsigned i = 0; i + 1 < F; ++i) {
                want[i] = static_cast<T>(static_cast<int32_t>(quadref::Sin(phase) * gen.amplitude * fade[i]));
                phase += phaseInc;
            }
            want[F - 1] = 0;
        } else {
            for (unsigned i = 0; i < F; ++i) {
                want[i] = static_cast<T>(static_cast<int32_t>(quadref::Sin(phase) * gen.amplitude));
                if (!logarithmic) {
                    phase += phaseInc;
                    phaseInc -= gen.sweepIncStep;
                } else {
                    // The log index is moved and clamped to [0, sweepSamples] before the new
                    // increment is formed. Each sample therefore uses the increment computed after
                    // the previous one.
                    if (gen.bSweepUp) {
                        if (logIndex < gen.sweepSamples) ++logIndex;
                    } else {
                        if (logIndex > 0) --logIndex;
                    }
                    const double power = logIndex * gen.octavesPerSample;
                    // The fast exponential is passed only as a candidate. quadref::Exp2 verifies
                    // it against logq and falls back to exp2q otherwise.
                    const double f = quadref::Exp2(power, exactmath::Exp2(power)) * gen.sweepLowFreq;
                    phaseInc = SineGenerator::PhaseIncrement(gen.sampleRate, f);
                    phase += phaseInc;
                }
            }
        }
        // The phase is wrapped only once per buffer, so it can grow past 2π within a buffer.
        if (phase >= kTwoPi) phase = std::fmod(phase, kTwoPi);
        if constexpr (sizeof(T) == 2) gen.FillSweep16(buffer.data(), nullptr);
        else gen.FillSweep32(buffer.data(), nullptr);
        samples += F;
        // The reported flag persists across buffers, so only the first mismatch of the whole sweep
        // is recorded. Filling continues, so the end-of-sweep check below still runs.
        for (unsigned i = 0; i < F && !reported; ++i) {
            if (buffer[i] == want[i]) continue;
            char line[200];
            std::snprintf(line, sizeof line,
                          "sweep case %u (%s, format %d, %.0f Hz rate, %.3f to %.3f Hz): sample %ld is %d, reference %d",
                          index, logarithmic ? "log" : "linear", format, rate, startHz, endHz,
                          samples - F + i, static_cast<int>(buffer[i]), static_cast<int>(want[i]));
            diffs.Add(line);
            reported = true;
        }
    }
    // After exactly sweepBuffersLeft fills, the sweep must have deactivated itself.
    if (gen.bSweepActive.load()) diffs.Add("sweep case " + std::to_string(index) + " did not end");
    diffs.AddSamples(samples);
}

TEST(GeneratorsExact, WholeSweepsOfBothKindsMatchTheReference) {
    Differences diffs;
    const unsigned cases = 36;
    quadref::ParallelFor(cases, [&](unsigned index) {
        CheckSweepCase<int16_t>(index, diffs);
        CheckSweepCase<int32_t>(index, diffs);
    });
    // The floor is 4,500,000 samples, half of the roughly 250000 that each of the 36 cases
    // produces.
    diffs.Expect(36L * 250000 / 2);
}

// ---- White noise -------------------------------------------------------------

// The reference pair of the Box-Muller rule for the uniforms of a second
// generator seeded alike.
void ReferencePair(GaussRandom& uniforms, double scale, double& first, double& second) {
    double u;
    do {
        u = uniforms.NextUniform();
    } while (u == 0.0);
    const double r = std::sqrt(-2.0 * quadref::Log(u));
    const double a = uniforms.NextUniform() * 6.2831853072;
    first = quadref::Cos(a) * r / scale;
    second = quadref::Sin(a) * r / scale;
}

TEST(GeneratorsExact, WhiteNoisePairsAndSamplesAtSeveralSeedsMatchTheReference) {
    // With u = 2^-32, r = √(64 ln 2) ≈ 6.66, so scale is that radius times a cosine near 1. The
    // generator's own scale must match this bit for bit.
    const double scale = std::sqrt(-2.0 * quadref::Log(0x1p-32)) * quadref::Cos(6.2831853072);
    EXPECT_EQ(GaussRandom().scale, scale);

    Differences diffs;
    const int seeds[] = {1, 2, 7, 12345, -7, 987654321, 1700000000, 0x7fffffff};
    // Each worker owns two generators seeded alike: one produces pairs, and the other feeds the
    // reference the same uniforms.
    quadref::ParallelFor(8, [&](unsigned s) {
        GaussRandom random, uniforms;
        random.Seed(seeds[s]);
        uniforms.Seed(seeds[s]);
        const long pairs = 300000;
        for (long i = 0; i < pairs; ++i) {
            double first, second, wantFirst, wantSecond;
            random.NextGaussPair(first, second);
            ReferencePair(uniforms, scale, wantFirst, wantSecond);
            // The first differing pair of a seed stops its loop, but all pairs are still added to
            // the sample count. The failure is carried by the difference count.
            if (first != wantFirst || second != wantSecond) {
                diffs.Add("seed " + std::to_string(seeds[s]) + ": pair " + std::to_string(i) + " differs");
                break;
            }
        }
        diffs.AddSamples(2 * pairs);
    });
    diffs.Expect(8L * 2 * 300000);

    // The generator's samples: the reference values rounded half away from zero.
    for (int format : {0, 2}) {
        // The generator is created after the global clock value is set. The reference uniforms are
        // seeded from that same value, which runs after ParallelFor has joined, so no thread races
        // on it.
        g_fixedClockTime = 1700000000 + format;
        WhiteNoiseGenerator gen(format, FixedClock);
        gen.Start(48000, -1, 3);
        GaussRandom uniforms;
        uniforms.Seed(static_cast<int>(g_fixedClockTime));
        const unsigned frames = 4096;
        std::vector<int32_t> samples32(frames);
        std::vector<int16_t> samples16(frames);
        long mismatches = 0;
        for (int buffer = 0; buffer < 100; ++buffer) {
            if (format == 0) gen.Fill(samples16.data(), frames, 2);
            else gen.Fill(samples32.data(), frames, 4);
            // Samples i and i + 1 are the first and second value of one Box-Muller pair, which is
            // why i advances by two.
            for (unsigned i = 0; i < frames; i += 2) {
                double first, second;
                ReferencePair(uniforms, scale, first, second);
                // std::round rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
                const int32_t a = static_cast<int32_t>(std::round(gen.amplitude * first));
                const int32_t b = static_cast<int32_t>(std::round(gen.amplitude * second));
                const int32_t gotA = format == 0 ? samples16[i] : samples32[i];
                const int32_t gotB = format == 0 ? samples16[i + 1] : samples32[i + 1];
                if (gotA != a || gotB != b) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0) << "format " << format;
    }
    // The clock value is restored after both formats have run.
    g_fixedClockTime = 1700000000;
}

}  // namespace
