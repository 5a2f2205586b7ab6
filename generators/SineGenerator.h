// The sine source: continuous tones, tone bursts with click-free ramps, and
// linear or logarithmic sweeps, written as 16-bit or 32-bit integer samples.
//
// Threads. The start operations and Stop run on the user-interface thread;
// the Fill* operations run on the driver's thread inside the buffer switch.
// There is no lock between them:
//  - a start writes its whole plan and then publishes it with a release store
//    of its active flag; the buffer switch loads the flag (acquire, or the
//    default sequentially consistent load of std::atomic) before it calls a
//    fill, so the fill sees the whole plan;
//  - a fill clears its active flag as its very last action;
//  - Stop is one atomic store (bufferIndex, or sweepBuffersLeft while a sweep
//    runs) that the next fill picks up; the engine's sweep-kind operations
//    store bLogSweep, which the sweep reads at every sample.
// The fills never allocate, free, log or wait. The sweeps' fade table
// depends only on the buffer length: the constructor makes it and the
// destructor frees it, and the fills only read it.
//
// Samples are bit-exact: every expression keeps its order of operations in
// double precision, every sine and power of two is the correctly rounded
// value of its exact argument (ExactMath.h), and values are truncated toward
// zero.
#pragma once

#include <atomic>
#include <cstdint>

#include "SampleFormat.h"
#include "StartOutcome.h"

// The counts a tone's plan derives from its arguments before the dry run
// (see SineGenerator::LayOutTone): whole cycles C and their samples E, the
// ramp's cycle samples J and ramp length K = J - 1, the first decay sample P
// and where it falls, the samples P + K the tone spans with its decay, the
// buffers the tone spans and the whole sustain buffers W among them. A
// refused layout holds the counts made up to the refusal, 0 for the rest.
struct ToneLayout {
    unsigned cycles = 0;
    unsigned cycleSamples = 0;        // E = floor(C x rate / frequency)
    bool endsBetweenSamples = false;  // C cycles end between two samples
    unsigned rampCycleSamples = 0;
    unsigned rampSamples = 0;
    unsigned decayStart = 0;
    unsigned decayBuffer = 0;
    unsigned decayOffset = 0;
    unsigned spannedSamples = 0;      // P + K
    unsigned numBuffers = 0;
    unsigned wholeSustainBuffers = 0;
};

class SineGenerator {
public:
    // framesPerBuffer is the driver's buffer half in samples; format is the
    // SampleFormat the engine chose from the driver's output sample type.
    SineGenerator(unsigned framesPerBuffer, int format);
    ~SineGenerator();
    SineGenerator(const SineGenerator&) = delete;
    SineGenerator& operator=(const SineGenerator&) = delete;

    // Tones (user-interface thread). A negative duration plays until Stop.
    // The caller keeps frequency within 10 Hz .. sampleRate / 2, the
    // attenuation within 0 .. 90 dB and a duration of 0.01 .. 120 s. Armed,
    // or refused: busy (a tone or sweep is still being written), too few
    // cycles, samples that fit in one buffer, or a decay that cannot be
    // placed beyond one buffer; a refusal leaves bToneActive clear.
    StartOutcome StartTone(double sampleRate, double frequency, double seconds,
                           unsigned attenuationDb);
    // A tone fades out from its planned decay start; a sweep plays its
    // fade-out buffer next.
    void Stop();

    // Sweeps (user-interface thread). While a sweep runs, a further call asks
    // it to start over with its own parameters; the new ones are dropped
    // (armed all the same). Refused: busy while a tone is written, a sweep
    // of fewer than two buffers (SweepBuffers: less than 1.5 buffers before
    // rounding), or no fade table.
    StartOutcome StartSweep(double sampleRate, double startHz, double endHz, double seconds,
                            unsigned attenuationDb);

    // The planners' own arithmetic, for callers that must say what would
    // play. No state is read or written.
    //
    // Whole cycles of a tone: frequency x seconds rounded half up.
    static unsigned WholeCycles(double frequency, double seconds);
    // The layout of a tone of `seconds` (negative: the nominal 100 s of a
    // tone until stopped); kArmed when StartTone would plan it, else the
    // reason it refuses.
    static StartOutcome LayOutTone(double sampleRate, double frequency, double seconds,
                                   unsigned framesPerBuffer, ToneLayout& layout);
    // The shortest timed tone, in whole milliseconds, that StartTone plans at
    // this frequency, rate and buffer size: it plays, and a millisecond less
    // does not. 0 when none does (a rate of 0).
    static double LeastToneSeconds(double sampleRate, double frequency, unsigned framesPerBuffer);
    // The sweeping buffers of a sweep: rate x seconds / buffer rounded half up.
    static unsigned SweepBuffers(double sampleRate, double seconds, unsigned framesPerBuffer);
    // The shortest sweep, in whole milliseconds, that StartSweep plans at
    // this rate and buffer size; 0 when none does.
    static double LeastSweepSeconds(double sampleRate, unsigned framesPerBuffer);

    // Driver's thread, only while the matching active flag is set: each call
    // writes framesPerBuffer samples into buffer and, when copyTarget is not
    // null, the same samples into copyTarget.
    void FillTone16(int16_t* buffer, int16_t* copyTarget);
    void FillTone32(int32_t* buffer, int32_t* copyTarget);
    void FillSweep16(int16_t* buffer, int16_t* copyTarget);
    void FillSweep32(int32_t* buffer, int32_t* copyTarget);

    // Writes the planned tone from its current position into "SineWav.pcm"
    // as headerless 16-bit samples. Nothing else may fill the tone meanwhile.
    void SaveSineWav(unsigned samples);

    double Amplitude(unsigned attenuationDb) const;
    static double PhaseIncrement(double sampleRate, double frequency);
    void ResetState();
    void MakeFadeTable(double* table, unsigned count);

    // Plain writers: compute count samples, add each to sampleSum and, given
    // a buffer, store them. With a null buffer they are the planner's dry run.
    void SustainPlain16(int16_t* buffer, unsigned count);
    void SustainPlain32(int32_t* buffer, unsigned count);
    void AttackPlain16(int16_t* buffer, unsigned count);
    void AttackPlain32(int32_t* buffer, unsigned count);
    void DecayPlain16(int16_t* buffer, unsigned count);
    void DecayPlain32(int32_t* buffer, unsigned count);

    // Writers with the per-sample offset correction.
    void SustainDC16(int16_t* buffer, unsigned count);
    void SustainDC32(int32_t* buffer, unsigned count);
    void AttackDC16(int16_t* buffer, unsigned count);
    void AttackDC32(int32_t* buffer, unsigned count);
    void DecayDC16(int16_t* buffer, unsigned count);
    void DecayDC32(int32_t* buffer, unsigned count);

    // Dispatchers between the two families, with the unit steps of step mode.
    // WriteAttack and WriteDecay return true while their part is unfinished.
    bool WriteAttack16(int16_t* buffer, unsigned count);
    bool WriteAttack32(int32_t* buffer, unsigned count);
    void WriteSustain16(int16_t* buffer, unsigned count);
    void WriteSustain32(int32_t* buffer, unsigned count);
    bool WriteDecay16(int16_t* buffer, unsigned count);
    bool WriteDecay32(int32_t* buffer, unsigned count);
    void StepCorrection16(int16_t& sample);
    void StepCorrection32(int32_t& sample);

    // The generator's state. The engine reads the two active flags and
    // stores bLogSweep (0 linear, 1 logarithmic); the rest is the plan and
    // the position of the current signal.
    std::atomic<bool> bToneActive{false};
    std::atomic<bool> bSweepActive{false};
    int format = 0;
    // The dry run's sum. It is 64 bits wide so that the correction aims at
    // the true sum of a 24-bit or 32-bit tone, whose partial sums leave the
    // 32-bit range.
    int64_t sampleSum = 0;
    int pendingSteps = 0;
    unsigned fullScale = 0;
    unsigned rampSamples = 0;
    unsigned decayOffset = 0;
    unsigned decayBuffer = 0;
    std::atomic<unsigned> bufferIndex{0};
    unsigned decayCount = 0;
    unsigned attackCount = 0;
    int sweepSamples = 0;
    unsigned numBuffers = 0;
    unsigned sweepBuffersTotal = 0;
    std::atomic<unsigned> sweepBuffersLeft{0};
    unsigned framesPerBuffer = 0;
    double* fadeTable = nullptr;
    double dcStep = 0.0;
    double dcAccum = 0.0;
    double phaseInc = 0.0;
    double sweepIncStep = 0.0;
    double amplitude = 0.0;
    double phase = 0.0;
    double sweepLowFreq = 0.0;
    double sampleRate = 0.0;
    double octaves = 0.0;
    double octavesPerSample = 0.0;
    double savedAmplitude = 0.0;
    double savedPhase = 0.0;
    double savedPhaseInc = 0.0;
    double envelope = 0.0;
    double envelopeStep = 0.0;
    std::atomic<int> bLogSweep{0};
    int logSweepIndex = 0;
    bool bAttackDone = false;
    bool bDecayStarted = false;
    bool bDcPerSample = false;
    std::atomic<bool> bSweepRestart{false};
    bool b16Bit = false;
    bool bContinuous = false;
    bool bSweepUp = false;

private:
    template <typename T> void SustainPlain(T* buffer, unsigned count);
    template <typename T> void AttackPlain(T* buffer, unsigned count);
    template <typename T> void DecayPlain(T* buffer, unsigned count);
    template <typename T> void SustainDC(T* buffer, unsigned count);
    template <typename T> void AttackDC(T* buffer, unsigned count);
    template <typename T> void DecayDC(T* buffer, unsigned count);
    template <typename T> bool WriteAttack(T* buffer, unsigned count);
    template <typename T> void WriteSustain(T* buffer, unsigned count);
    template <typename T> bool WriteDecay(T* buffer, unsigned count);
    template <typename T> void StepCorrection(T& sample);
    template <typename T> void FillTone(T* buffer, T* copyTarget);
    template <typename T> void FillSweep(T* buffer, T* copyTarget);
    template <typename T> void DryRun(unsigned sustainSamples);
    template <typename T> void DryRunDecay();
    template <typename T> bool DryRunToCrossing(unsigned sustainSamples);

    void AdvancePhases(double* phases, unsigned n);
    void SweepPhases(double* phases, unsigned n);
    template <typename Emit> void ForEachSine(unsigned count, Emit emit);
    template <typename Emit> void ForEachSineSample(unsigned count, Emit emit);
    double Attacked(double sine);
    double Decayed(double sine);
    int32_t ApplyCorrection(int32_t sample, double whole);
    int32_t CorrectSample(int32_t sample);
};
