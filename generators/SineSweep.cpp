// Sweeps of the sine generator: B buffers whose frequency moves linearly (a
// constant change of the phase step per sample) or logarithmically (equal
// octaves per sample), then one fade-out buffer that holds the frequency and
// falls linearly to a last sample of exactly 0.
//
// Real-time rules for FillSweep*: no allocation, release, lock, log or wait.
// The fade table is made with the generator and only read here.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <emmintrin.h>

#include "ExactMath.h"
#include "ScaledSamples.h"
#include "SineBlocks.h"
#include "SineGenerator.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

unsigned SineGenerator::SweepBuffers(double sampleRate, double seconds, unsigned framesPerBuffer) {
    return static_cast<unsigned>(std::floor(sampleRate * seconds / framesPerBuffer + 0.5));
}

double SineGenerator::LeastSweepSeconds(double sampleRate, unsigned framesPerBuffer) {
    if (!(sampleRate > 0) || framesPerBuffer == 0) return 0.0;
    // Two buffers after rounding: rate x seconds / F of at least 1.5. The
    // search starts a little below that, in whole milliseconds as the user
    // types them, and asks the planner's own count.
    const double below = std::floor(1.5 * framesPerBuffer / sampleRate * 1000.0) - 2.0;
    const unsigned first = below < 1.0 ? 1u : static_cast<unsigned>(below);
    for (unsigned k = first; k < first + 1000u; ++k) {
        const double seconds = k / 1000.0;
        if (SweepBuffers(sampleRate, seconds, framesPerBuffer) >= 2) return seconds;
    }
    return 0.0;
}

StartOutcome SineGenerator::StartSweep(double sampleRate, double startHz, double endHz,
                                       double seconds, unsigned attenuationDb) {
    if (bToneActive.load(std::memory_order_acquire)) return StartOutcome::kBusy;
    if (bSweepActive.load(std::memory_order_acquire)) {
        bSweepRestart.store(true, std::memory_order_release);
        return StartOutcome::kArmed;
    }
    // bSweepActive is clear: the fill that ended the last sweep no longer
    // touches the plan.
    const unsigned F = framesPerBuffer;
    this->sampleRate = sampleRate;
    const unsigned B = SweepBuffers(sampleRate, seconds, F);
    sweepBuffersLeft.store(B, std::memory_order_relaxed);
    const int S = static_cast<int>(std::floor(sampleRate * seconds + 0.5));
    sweepSamples = S;
    if (B < 2) return StartOutcome::kSweepTooShort;

    logSweepIndex = 0;
    sweepBuffersLeft.store(B + 1, std::memory_order_relaxed);  // and the fade-out buffer
    const double incStart = PhaseIncrement(sampleRate, startHz);
    const double incEnd = PhaseIncrement(sampleRate, endHz);
    const unsigned stepsOverSweep = F * (B + 1);
    sweepIncStep = (incStart - incEnd) / stepsOverSweep;
    amplitude = Amplitude(attenuationDb);
    phaseInc = incStart;
    phase = 0.0;
    if (endHz > startHz) {
        bSweepUp = true;
        octaves = exactmath::Log(endHz / startHz) / exactmath::Log(2.0);
        sweepLowFreq = startHz;
    } else {
        bSweepUp = false;
        logSweepIndex = S;
        octaves = exactmath::Log(startHz / endHz) / exactmath::Log(2.0);
        sweepLowFreq = endHz;
    }
    octavesPerSample = octaves / (S - 1);

    sweepBuffersTotal = B + 1;
    savedPhase = 0.0;
    savedAmplitude = amplitude;
    savedPhaseInc = incStart;

    if (!fadeTable) return StartOutcome::kNoState;

    // Clear any restart request left over from a sweep that ended while it
    // was made, then publish the plan.
    bSweepRestart.store(false, std::memory_order_relaxed);
    bSweepActive.store(true, std::memory_order_release);
    return StartOutcome::kArmed;
}

void SineGenerator::MakeFadeTable(double* table, unsigned count) {
    if (count == 0) return;
    const double a0 = Amplitude(0);
    const double step = a0 / count;
    double d = a0;
    // Repeated subtraction, not multiplication: these are the factors the
    // fade-out buffer is specified with, to the bit.
    for (unsigned i = 0; i + 1 < count; ++i) {
        d = d - step;
        table[i] = d / fullScale;
    }
    table[count - 1] = 0.0;
}

namespace {

// The phase steps of logarithmic samples: each 2^x of steps[i] becomes
// PhaseIncrement(sampleRate, 2^x * lowFreq), two at a time. The same bits as
// one at a time: IEEE products and quotients are correctly rounded in either
// width, and two quotients per instruction halve the cost of the divisions
// that dominate a logarithmic sample's own work.
void LogSweepSteps(double* steps, unsigned n, double sampleRate, double lowFreq) {
    const __m128d twoPi = _mm_set1_pd(kTwoPi);
    const __m128d rate = _mm_set1_pd(sampleRate);
    const __m128d low = _mm_set1_pd(lowFreq);
    unsigned i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d f = _mm_mul_pd(_mm_loadu_pd(steps + i), low);
        _mm_storeu_pd(steps + i, _mm_div_pd(twoPi, _mm_div_pd(rate, f)));
    }
    if (i < n) steps[i] = SineGenerator::PhaseIncrement(sampleRate, steps[i] * lowFreq);
}

}  // namespace

// The phases of the next n samples of the sweep (n <= kSineBlock), and the
// phase step and the logarithmic index after each. The kind is read once
// per sample, in order. On locals: a store into phases could be a store
// into the generator's own doubles as far as the compiler knows.
void SineGenerator::SweepPhases(double* phases, unsigned n) {
    double p = phase;
    double increment = phaseInc;
    const double incrementStep = sweepIncStep;
    unsigned i = 0;
    // Linear samples, until the first logarithmic one: both recurrences at once.
    for (; i < n; ++i) {
        if (bLogSweep.load(std::memory_order_relaxed) != 0) break;
        phases[i] = p;
        p += increment;
        increment -= incrementStep;
    }
    if (i < n) {
        // From the logarithmic sample i on: the kinds (sample i's was read
        // above), the logarithmic index, and 2^(index * octavesPerSample)
        // for each logarithmic sample, whose phase step follows from it;
        // then the recurrences.
        bool logarithmic[kSineBlock];
        double steps[kSineBlock];
        int index = logSweepIndex;
        const int samples = sweepSamples;
        const bool up = bSweepUp;
        const double octavesStep = octavesPerSample;
        for (unsigned j = i; j < n; ++j) {
            const bool isLogarithmic = j == i || bLogSweep.load(std::memory_order_relaxed) != 0;
            logarithmic[j] = isLogarithmic;
            steps[j] = 0.0;
            if (!isLogarithmic) continue;
            if (up) {
                if (index < samples) ++index;
            } else {
                if (index > 0) --index;
            }
            steps[j] = index * octavesStep;
        }
        logSweepIndex = index;
        exactmath::Exp2Block(steps + i, steps + i, n - i);
        LogSweepSteps(steps + i, n - i, sampleRate, sweepLowFreq);
        for (unsigned j = i; j < n; ++j) {
            phases[j] = p;
            if (!logarithmic[j]) {
                p += increment;
                increment -= incrementStep;
            } else {
                increment = steps[j];
                p += increment;
            }
        }
    }
    phase = p;
    phaseInc = increment;
}

template <typename T> void SineGenerator::FillSweep(T* buffer, T* copyTarget) {
    const unsigned F = framesPerBuffer;

    if (bSweepRestart.load(std::memory_order_acquire)) {
        logSweepIndex = bSweepUp ? 0 : sweepSamples;
        sweepBuffersLeft.store(sweepBuffersTotal, std::memory_order_relaxed);
        amplitude = savedAmplitude;
        phase = savedPhase;
        phaseInc = savedPhaseInc;
        bSweepRestart.store(false, std::memory_order_relaxed);
    }

    unsigned left = sweepBuffersLeft.load(std::memory_order_acquire);
    const bool fadeOut = (left == 1);
    if (fadeOut) {
        // The frequency holds; the last factor (0) is not needed, the last
        // sample is 0 by definition.
        double phases[kSineBlock];
        for (unsigned done = 0; done + 1 < F;) {
            const unsigned n = std::min(F - 1 - done, kSineBlock);
            for (unsigned i = 0; i < n; ++i) {
                phases[i] = phase;
                phase += phaseInc;
            }
            exactmath::SinBlock(phases, phases, n);
            for (unsigned i = 0; i < n; ++i) {
                buffer[done + i] = static_cast<T>(
                    static_cast<int32_t>(phases[i] * amplitude * fadeTable[done + i]));
            }
            done += n;
        }
        buffer[F - 1] = 0;
    } else {
        // Block by block (SineBlocks.h): the phases (the recurrences of
        // every sample, and the powers of two of the logarithmic ones),
        // then their sines at once.
        SinesInBlocks(F, [this](double* phases, unsigned n) { SweepPhases(phases, n); },
                      [&](unsigned offset, const double* sines, unsigned n) {
                          scaledsamples::Store(sines, n, amplitude, buffer + offset);
                      });
    }
    if (phase >= kTwoPi) phase = std::fmod(phase, kTwoPi);
    if (copyTarget) std::memcpy(copyTarget, buffer, F * sizeof(T));

    if (!fadeOut) {
        // A stop request may have stored 1 during this buffer: then the
        // decrement must not overwrite it (the request would be lost), and
        // the next buffer is the fade-out buffer.
        sweepBuffersLeft.compare_exchange_strong(left, left - 1, std::memory_order_acq_rel,
                                                 std::memory_order_relaxed);
        return;
    }
    sweepBuffersLeft.store(0, std::memory_order_relaxed);
    bSweepRestart.store(false, std::memory_order_relaxed);
    bSweepActive.store(false, std::memory_order_release);
}

void SineGenerator::FillSweep16(int16_t* buffer, int16_t* copyTarget) { FillSweep(buffer, copyTarget); }
void SineGenerator::FillSweep32(int32_t* buffer, int32_t* copyTarget) { FillSweep(buffer, copyTarget); }
