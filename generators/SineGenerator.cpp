// Tone planning and the tone's buffer walk.
//
// A tone is made of whole cycles: an attack whose level rises linearly, a
// sustain at full amplitude and a decay falling linearly, each ramp lasting
// whole cycles (at least 10 ms where the tone is long enough). A timed tone of
// at most 10 s is computed once without a buffer (the dry run) before it
// starts; its sum tells how much offset the written tone must lose, either as
// a few unit steps at fixed places (step mode) or spread over every sample
// (per-sample mode), so that the written tone sums to exactly zero.
//
// Real-time rules for the Fill* walk and the writers it calls: no
// allocation, lock, log or wait; only the plan published before bToneActive.
#include "SineGenerator.h"

#include <float.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "DbgLog.h"
#include "ExactMath.h"
#include "ScaledSamples.h"
#include "SineBlocks.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Truncation toward zero, the same as copysign(floor(|v|), v) converted to
// a 32-bit integer for every value a generator computes.
inline int32_t Truncate(double v) { return static_cast<int32_t>(v); }

}  // namespace

SineGenerator::SineGenerator(unsigned framesPerBuffer, int format)
    : format(format), framesPerBuffer(framesPerBuffer) {
    b16Bit = (format == 0);
    fullScale = FullScaleOf(format);
    bToneActive.store(false, std::memory_order_relaxed);
    bSweepActive.store(false, std::memory_order_relaxed);
    bLogSweep.store(0, std::memory_order_relaxed);
    // Default floating-point control state (exceptions masked, round to
    // nearest) for the constructing thread.
    _fpreset();
    // The fade-out factors depend only on the buffer length, so one table
    // serves every sweep and the driver's thread never frees it. Without it
    // no sweep starts.
    fadeTable = new (std::nothrow) double[framesPerBuffer];
    if (fadeTable) MakeFadeTable(fadeTable, framesPerBuffer);
}

SineGenerator::~SineGenerator() { delete[] fadeTable; }

double SineGenerator::Amplitude(unsigned attenuationDb) const {
    if (attenuationDb == 0) {
        // Two units below full scale, so that a unit step or a final
        // correction can never pass full scale.
        return format == 0 ? 32765.0 : format == 1 ? 8388605.0 : 2147483645.0;
    }
    return AttenuatedAmplitude(format, attenuationDb);
}

double SineGenerator::PhaseIncrement(double sampleRate, double frequency) {
    return kTwoPi / (sampleRate / frequency);
}

void SineGenerator::ResetState() {
    envelope = 0.0;
    phase = 0.0;
    sampleSum = 0;
    decayCount = 0;
    attackCount = 0;
    sweepSamples = 0;
    bufferIndex.store(0, std::memory_order_relaxed);
    dcAccum = 0.0;
    bAttackDone = false;
    bDecayStarted = false;
}

// ---- One sample ------------------------------------------------------------

// The phases of the next n samples, phase = phaseInc + phase one sample
// after the other as always. On locals: a store into phases could be a
// store into the generator's own doubles as far as the compiler knows.
void SineGenerator::AdvancePhases(double* phases, unsigned n) {
    double p = phase;
    const double increment = phaseInc;
    for (unsigned i = 0; i < n; ++i) {
        p = increment + p;
        phases[i] = p;
    }
    phase = p;
}

// Advances the phase count times and hands the correctly rounded sines to
// emit(offset, sines, n), a block of n samples starting at sample offset
// (SineBlocks.h).
template <typename Emit> void SineGenerator::ForEachSine(unsigned count, Emit emit) {
    SinesInBlocks(count, [this](double* phases, unsigned n) { AdvancePhases(phases, n); }, emit);
}

// ForEachSine with emit(index, sine) for each sample.
template <typename Emit> void SineGenerator::ForEachSineSample(unsigned count, Emit emit) {
    ForEachSine(count, [&](unsigned offset, const double* sines, unsigned n) {
        for (unsigned i = 0; i < n; ++i) emit(offset + i, sines[i]);
    });
}

double SineGenerator::Attacked(double sine) {
    envelope = envelopeStep + envelope;
    return (sine * amplitude) * (envelope / fullScale);
}

double SineGenerator::Decayed(double sine) {
    envelope = envelope - envelopeStep;
    return (sine * amplitude) * (envelope / fullScale);
}

// Moves the whole part `whole` of a correction into the sample, but never
// beyond plus or minus full scale: what does not fit stays in dcAccum and
// goes into the samples that follow. Without a limit the sum would be the
// same, but a sample near a 0 dB peak would wrap to the opposite full scale.
int32_t SineGenerator::ApplyCorrection(int32_t sample, double whole) {
    const int64_t want = static_cast<int64_t>(whole);
    const int64_t high = static_cast<int64_t>(fullScale) - sample;
    const int64_t low = -static_cast<int64_t>(fullScale) - sample;
    const int64_t applied = std::min(std::max(want, low), high);
    dcAccum = dcAccum - static_cast<double>(applied);
    return static_cast<int32_t>(sample + applied);
}

int32_t SineGenerator::CorrectSample(int32_t sample) {
    dcAccum = dcStep + dcAccum;
    if (static_cast<int64_t>(std::floor(std::fabs(dcAccum))) != 0) {
        return ApplyCorrection(sample, std::trunc(dcAccum));
    }
    return sample;
}

// ---- Plain writers ---------------------------------------------------------

template <typename T> void SineGenerator::SustainPlain(T* buffer, unsigned count) {
    ForEachSine(count, [&](unsigned offset, const double* sines, unsigned n) {
        sampleSum += scaledsamples::StoreAndSum(sines, n, amplitude, buffer ? buffer + offset : nullptr);
    });
}

template <typename T> void SineGenerator::AttackPlain(T* buffer, unsigned count) {
    ForEachSineSample(count, [&](unsigned i, double sine) {
        const T s = static_cast<T>(Truncate(Attacked(sine)));
        sampleSum += s;
        if (buffer) buffer[i] = s;
    });
    attackCount += count;
}

template <typename T> void SineGenerator::DecayPlain(T* buffer, unsigned count) {
    ForEachSineSample(count, [&](unsigned i, double sine) {
        const T s = static_cast<T>(Truncate(Decayed(sine)));
        sampleSum += s;
        if (buffer) buffer[i] = s;
    });
    decayCount += count;
}

void SineGenerator::SustainPlain16(int16_t* b, unsigned n) { SustainPlain(b, n); }
void SineGenerator::SustainPlain32(int32_t* b, unsigned n) { SustainPlain(b, n); }
void SineGenerator::AttackPlain16(int16_t* b, unsigned n) { AttackPlain(b, n); }
void SineGenerator::AttackPlain32(int32_t* b, unsigned n) { AttackPlain(b, n); }
void SineGenerator::DecayPlain16(int16_t* b, unsigned n) { DecayPlain(b, n); }
void SineGenerator::DecayPlain32(int32_t* b, unsigned n) { DecayPlain(b, n); }

// ---- Writers with the per-sample correction ---------------------------------

template <typename T> void SineGenerator::SustainDC(T* buffer, unsigned count) {
    ForEachSineSample(count, [&](unsigned i, double sine) {
        buffer[i] = static_cast<T>(CorrectSample(Truncate(sine * amplitude)));
    });
}

template <typename T> void SineGenerator::AttackDC(T* buffer, unsigned count) {
    ForEachSineSample(count, [&](unsigned i, double sine) {
        buffer[i] = static_cast<T>(CorrectSample(Truncate(Attacked(sine))));
    });
    attackCount += count;
}

template <typename T> void SineGenerator::DecayDC(T* buffer, unsigned count) {
    ForEachSineSample(count, [&](unsigned i, double sine) {
        buffer[i] = static_cast<T>(CorrectSample(Truncate(Decayed(sine))));
    });
    decayCount += count;
}

void SineGenerator::SustainDC16(int16_t* b, unsigned n) { SustainDC(b, n); }
void SineGenerator::SustainDC32(int32_t* b, unsigned n) { SustainDC(b, n); }
void SineGenerator::AttackDC16(int16_t* b, unsigned n) { AttackDC(b, n); }
void SineGenerator::AttackDC32(int32_t* b, unsigned n) { AttackDC(b, n); }
void SineGenerator::DecayDC16(int16_t* b, unsigned n) { DecayDC(b, n); }
void SineGenerator::DecayDC32(int32_t* b, unsigned n) { DecayDC(b, n); }

// ---- Dispatchers and unit steps ----------------------------------------------

template <typename T> void SineGenerator::StepCorrection(T& sample) {
    if (pendingSteps < 0) {
        pendingSteps = pendingSteps + 1;
        sample = static_cast<T>(sample - 1);
    } else {
        pendingSteps = pendingSteps - 1;
        sample = static_cast<T>(sample + 1);
    }
}

void SineGenerator::StepCorrection16(int16_t& s) { StepCorrection(s); }
void SineGenerator::StepCorrection32(int32_t& s) { StepCorrection(s); }

template <typename T> bool SineGenerator::WriteAttack(T* buffer, unsigned count) {
    if (bDcPerSample) {
        AttackDC(buffer, count);
    } else {
        AttackPlain(buffer, count);
    }
    return attackCount != rampSamples;
}

template <typename T> void SineGenerator::WriteSustain(T* buffer, unsigned count) {
    if (bDcPerSample) {
        SustainDC(buffer, count);
        return;
    }
    SustainPlain(buffer, count);
    if (count == framesPerBuffer && std::abs(pendingSteps) >= 2) {
        StepCorrection(buffer[count - 1]);
    }
}

template <typename T> bool SineGenerator::WriteDecay(T* buffer, unsigned count) {
    const bool begins = (decayCount == 0);
    if (begins) envelope = fullScale;
    if (bDcPerSample) {
        DecayDC(buffer, count);
    } else {
        DecayPlain(buffer, count);
        if (begins && std::abs(pendingSteps) >= 2) StepCorrection(buffer[0]);
    }
    return decayCount != rampSamples;
}

bool SineGenerator::WriteAttack16(int16_t* b, unsigned n) { return WriteAttack(b, n); }
bool SineGenerator::WriteAttack32(int32_t* b, unsigned n) { return WriteAttack(b, n); }
void SineGenerator::WriteSustain16(int16_t* b, unsigned n) { WriteSustain(b, n); }
void SineGenerator::WriteSustain32(int32_t* b, unsigned n) { WriteSustain(b, n); }
bool SineGenerator::WriteDecay16(int16_t* b, unsigned n) { return WriteDecay(b, n); }
bool SineGenerator::WriteDecay32(int32_t* b, unsigned n) { return WriteDecay(b, n); }

// ---- Planning ------------------------------------------------------------

// Attack, sustain and decay without a buffer, summed into sampleSum.
template <typename T> void SineGenerator::DryRun(unsigned sustainSamples) {
    AttackPlain<T>(nullptr, rampSamples);
    SustainPlain<T>(nullptr, sustainSamples);
    DryRunDecay<T>();
}

template <typename T> void SineGenerator::DryRunDecay() {
    envelope = fullScale;
    DecayPlain<T>(nullptr, rampSamples);
}

// The dry run of a tone that ends on a sample: the decay should start right
// after the first positive sample that follows a non-positive one. When the
// last two of the sustainSamples + 2 sustain samples are not such a pair,
// the decay starts one sample later (once, without a new test) and the
// function returns true; sampleSum is then the later start's sum. That sum
// shares the attack and the sustain with the first: it resumes from the
// state at the first decay start with one more sustain sample, giving the
// same sum as a second pass from the beginning.
template <typename T> bool SineGenerator::DryRunToCrossing(unsigned sustainSamples) {
    AttackPlain<T>(nullptr, rampSamples);
    SustainPlain<T>(nullptr, sustainSamples);
    T lastTwo[2];
    SustainPlain(lastTwo, 2);
    const double phaseAtDecay = phase;
    const int64_t sumAtDecay = sampleSum;
    DryRunDecay<T>();
    if (lastTwo[0] <= 0 && lastTwo[1] > 0) return false;
    phase = phaseAtDecay;
    sampleSum = sumAtDecay;
    decayCount = 0;
    SustainPlain<T>(nullptr, 1);
    DryRunDecay<T>();
    return true;
}

unsigned SineGenerator::WholeCycles(double frequency, double seconds) {
    double cyclesWhole;
    const double cyclesFraction = std::modf(frequency * seconds, &cyclesWhole);
    return static_cast<unsigned>(cyclesWhole) + (cyclesFraction >= 0.5 ? 1u : 0u);
}

namespace {

// Buffers of N samples that `samples` samples span.
unsigned BuffersSpanned(unsigned samples, unsigned N) {
    return samples / N + (samples % N != 0 ? 1u : 0u);
}

// Where the decay starting at sample layout.decayStart falls, the buffers the
// tone spans and its whole sustain buffers; false when the tone spans fewer
// than two buffers.
bool PlaceDecay(ToneLayout& layout, unsigned N) {
    const unsigned P = layout.decayStart;
    const unsigned K = layout.rampSamples;
    layout.decayBuffer = P / N;
    layout.decayOffset = P % N;
    layout.spannedSamples = P + K;
    layout.numBuffers = BuffersSpanned(layout.spannedSamples, N);
    if (layout.numBuffers < 2) return false;
    const unsigned A = K / N;
    layout.wholeSustainBuffers =
        (layout.decayBuffer <= A) ? 0u : layout.decayBuffer - A - (K % N != 0 ? 1u : 0u);
    return true;
}

// The layout of C whole cycles.
StartOutcome LayOutCycles(double sampleRate, double frequency, unsigned C, unsigned N,
                          ToneLayout& layout) {
    layout.cycles = C;
    if (C < 2) return StartOutcome::kTooFewCycles;

    const double r = sampleRate / frequency;  // samples per cycle
    const double t = 1.0 / frequency;
    const unsigned E = static_cast<unsigned>(std::floor(C * r));
    layout.cycleSamples = E;
    layout.endsBetweenSamples = std::fmod(C * r, E) != 0.0;
    layout.numBuffers = BuffersSpanned(E, N);
    if (layout.numBuffers < 2) return StartOutcome::kTooFewSamples;

    // Ramp cycles: half the tone when that lasts at most 10 ms, otherwise the
    // fewest whole cycles lasting at least 10 ms, at most half the tone.
    const unsigned h = C / 2;
    unsigned R;
    if (h * t <= 0.01) {
        R = h;
    } else {
        double rampWhole;
        const double rampFraction = std::modf(frequency * 0.01, &rampWhole);
        R = static_cast<unsigned>(rampWhole) + (rampFraction > 0 ? 1u : 0u);
        if (R > h) R = h;
    }
    const unsigned J = static_cast<unsigned>(std::floor(R * r));
    layout.rampCycleSamples = J;
    layout.rampSamples = J - 1;

    // Decay start P, with at least two sustain samples after the attack.
    const unsigned L = static_cast<unsigned>(std::floor((C - R) * r));
    const unsigned D = layout.endsBetweenSamples ? L + 1 : L;
    layout.decayStart = (D <= J) ? D + 1 : D;
    if (!PlaceDecay(layout, N)) return StartOutcome::kDecayUnplaceable;
    return StartOutcome::kArmed;
}

}  // namespace

StartOutcome SineGenerator::LayOutTone(double sampleRate, double frequency, double seconds,
                                       unsigned framesPerBuffer, ToneLayout& layout) {
    if (seconds < 0) seconds = 100.0;  // nominal plan of a tone that plays until stopped
    return LayOutCycles(sampleRate, frequency, WholeCycles(frequency, seconds), framesPerBuffer,
                        layout);
}

double SineGenerator::LeastToneSeconds(double sampleRate, double frequency,
                                       unsigned framesPerBuffer) {
    if (!(sampleRate > 0) || !(frequency > 0) || framesPerBuffer == 0) return 0.0;
    // The fewest cycles that plan. The cycles decide the whole plan, and a
    // tone that fills two buffers after its ramps always plans, so the
    // search ends within a few cycles of that.
    const unsigned N = framesPerBuffer;
    const double r = sampleRate / frequency;
    const double enough = std::ceil((3.0 * N + 8.0) / r) + 8.0;
    unsigned fewest = 0;
    ToneLayout layout;
    for (unsigned C = 2; C <= enough && C < 0x7FFFFFFFu; ++C) {
        if (LayOutCycles(sampleRate, frequency, C, N, layout) == StartOutcome::kArmed) {
            fewest = C;
            break;
        }
    }
    if (fewest == 0) return 0.0;
    // Durations in whole milliseconds, k / 1000 as the user types them,
    // each put through the planner itself. Below `first` every duration
    // rounds to fewer cycles, none of which plans.
    const double below = std::floor((fewest - 0.5) / frequency * 1000.0) - 2.0;
    const unsigned first = below < 1.0 ? 1u : static_cast<unsigned>(below);
    for (unsigned k = first; k < 0xFFFFFFFFu; ++k) {
        const double seconds = k / 1000.0;
        const unsigned cycles = WholeCycles(frequency, seconds);
        if (cycles < fewest) continue;
        if (cycles > enough) break;
        if (LayOutTone(sampleRate, frequency, seconds, N, layout) == StartOutcome::kArmed) {
            return seconds;
        }
    }
    return 0.0;
}

StartOutcome SineGenerator::StartTone(double sampleRate, double frequency, double seconds,
                                      unsigned attenuationDb) {
    if (bSweepActive.load(std::memory_order_acquire) ||
        bToneActive.load(std::memory_order_acquire)) {
        return StartOutcome::kBusy;
    }
    const unsigned N = framesPerBuffer;
    this->sampleRate = sampleRate;
    DbgLogDouble("Requested frequency", frequency, 6);
    if (seconds >= 0) {
        DbgLogDouble("Requested seconds", seconds, 6);
        bContinuous = false;
    } else {
        bContinuous = true;
        seconds = 100.0;  // nominal plan of a tone that plays until stopped
    }

    ToneLayout layout;
    const StartOutcome outcome = LayOutTone(sampleRate, frequency, seconds, N, layout);
    if (outcome != StartOutcome::kArmed) return outcome;
    const unsigned J = layout.rampCycleSamples;
    const unsigned K = layout.rampSamples;
    rampSamples = K;
    auto adopt = [&]() {
        decayBuffer = layout.decayBuffer;
        decayOffset = layout.decayOffset;
        numBuffers = layout.numBuffers;
    };
    adopt();

    envelopeStep = fullScale / static_cast<double>(J);
    amplitude = Amplitude(attenuationDb);
    bDcPerSample = false;
    phaseInc = kTwoPi / (this->sampleRate / frequency);
    ResetState();

    if (seconds > 10) {
        // Long and continuous tones play without offset correction.
        pendingSteps = 0;
        bToneActive.store(true, std::memory_order_release);
        return StartOutcome::kArmed;
    }

    if (layout.endsBetweenSamples) {
        if (b16Bit) DryRun<int16_t>(layout.decayStart - K);
        else DryRun<int32_t>(layout.decayStart - K);
    } else {
        const unsigned P = layout.decayStart;
        const bool moved = b16Bit ? DryRunToCrossing<int16_t>(P - K - 2)
                                  : DryRunToCrossing<int32_t>(P - K - 2);
        if (moved) {
            // One sample later only lengthens the tone: it still spans two
            // buffers.
            layout.decayStart = P + 1;
            if (!PlaceDecay(layout, N)) return StartOutcome::kDecayUnplaceable;
            adopt();
        }
    }

    const int64_t S = sampleSum;
    const uint64_t magnitude = S < 0 ? 0 - static_cast<uint64_t>(S) : static_cast<uint64_t>(S);
    pendingSteps = 0;
    if (S != 0) {
        if (magnitude <= static_cast<uint64_t>(layout.wholeSustainBuffers) + 3) {
            pendingSteps = static_cast<int>(-S);
        } else {
            const unsigned O = layout.decayStart + K;
            dcStep = -(static_cast<double>(S) / O);
            bDcPerSample = true;
        }
    }

    ResetState();
    bToneActive.store(true, std::memory_order_release);
    return StartOutcome::kArmed;
}

void SineGenerator::Stop() {
    if (bSweepActive.load(std::memory_order_acquire)) {
        sweepBuffersLeft.store(1, std::memory_order_release);
    } else {
        bufferIndex.store(decayBuffer, std::memory_order_relaxed);
    }
}

// ---- The buffer walk -------------------------------------------------------

template <typename T> void SineGenerator::FillTone(T* buffer, T* copyTarget) {
    const unsigned N = framesPerBuffer;
    const unsigned K = rampSamples;
    auto copy = [&]() {
        if (copyTarget) std::memcpy(copyTarget, buffer, N * sizeof(T));
    };
    // Stop may store bufferIndex at any time; an increment is one atomic
    // read-modify-write so that it never overwrites a stop request.
    auto advance = [&]() { bufferIndex.fetch_add(1, std::memory_order_relaxed); };

    unsigned start;
    unsigned count;
    if (!bAttackDone) {
        unsigned n = 0;
        const unsigned rem = K - attackCount;
        if (rem != 0) {
            n = std::min(N, rem);
            if (WriteAttack(buffer, n)) {
                copy();
                advance();
                return;
            }
            if (std::abs(pendingSteps) >= 2) StepCorrection(buffer[n - 1]);
            if (n == N) {
                copy();
                advance();
                return;
            }
        }
        bAttackDone = true;
        if (bufferIndex.load(std::memory_order_relaxed) != decayBuffer) {
            WriteSustain(buffer + n, N - n);
            copy();
            if (!bContinuous) advance();
            return;
        }
        // The decay starts in this buffer. A stop request can bring the decay
        // buffer here while its planned offset lies before the attack's end;
        // the decay then starts right after the attack's last sample.
        const unsigned d = std::max(decayOffset, n);
        WriteSustain(buffer + n, d - n);
        // d is 0 only when the attack ended with the previous buffer.
        if (d != 0 && std::abs(pendingSteps) >= 2) StepCorrection(buffer[d - 1]);
        bDecayStarted = true;
        start = d;
        count = std::min(N - d, K);
    } else if (bufferIndex.load(std::memory_order_relaxed) < decayBuffer) {
        WriteSustain(buffer, N);
        copy();
        if (!bContinuous) advance();
        return;
    } else if (!bDecayStarted) {
        bDecayStarted = true;
        const unsigned d = decayOffset;
        if (d != 0) WriteSustain(buffer, d);
        start = d;
        count = std::min(N - d, K);
    } else {
        start = 0;
        count = std::min(N, K - decayCount);
    }

    if (WriteDecay(buffer + start, count)) {
        copy();
        advance();
        return;
    }

    const unsigned e = start + count - 1;  // the tone's last sample
    if (bDcPerSample) {
        // Whole part of |dcAccum| + 0.1, so an accumulator just short of a
        // whole unit still gives that unit.
        const double c = std::floor(std::fabs(dcAccum) + 0.1);
        buffer[e] = static_cast<T>(ApplyCorrection(buffer[e], dcAccum >= 0 ? c : -c));
    } else if (pendingSteps != 0) {
        StepCorrection(buffer[e]);
    }
    std::memset(buffer + e + 1, 0, (N - e - 1) * sizeof(T));
    copy();
    if (!bContinuous) advance();
    bToneActive.store(false, std::memory_order_release);
}

void SineGenerator::FillTone16(int16_t* buffer, int16_t* copyTarget) { FillTone(buffer, copyTarget); }
void SineGenerator::FillTone32(int32_t* buffer, int32_t* copyTarget) { FillTone(buffer, copyTarget); }

void SineGenerator::SaveSineWav(unsigned samples) {
    const unsigned N = framesPerBuffer;
    int32_t* block = new (std::nothrow) int32_t[N];
    if (!block) return;
    FILE* file = std::fopen("SineWav.pcm", "wb");
    if (!file) {
        delete[] block;
        return;
    }
    // The low 16 bits of each sample, packed in place over the 32-bit block
    // (sample i's two bytes land below every sample not yet read).
    char* packed = reinterpret_cast<char*>(block);
    while (bToneActive.load(std::memory_order_acquire)) {
        FillTone32(block, nullptr);
        for (unsigned i = 0; i < N; ++i) {
            const int16_t low = static_cast<int16_t>(block[i]);
            std::memcpy(packed + i * sizeof(int16_t), &low, sizeof low);
        }
        const bool ended = !bToneActive.load(std::memory_order_relaxed);
        std::fwrite(packed, sizeof(int16_t), ended ? samples % N : N, file);
    }
    std::fclose(file);
    delete[] block;
}
