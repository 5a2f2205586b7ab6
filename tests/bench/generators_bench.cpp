// Generator costs, printed as figures (nothing is judged here): nanoseconds
// per sample of the sine writers and sweeps as the buffer switch calls them,
// the time to plan a 10 s tone at 768000 Hz, then the noise generators.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "SineGenerator.h"

void RunNoiseBenchmarks();

namespace {

using Clock = std::chrono::steady_clock;

const unsigned kFrames = 512;
const int kBuffers = 4000;

double NanosecondsSince(Clock::time_point begin) {
    return std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
}

// Keeps the samples observable so the work is not optimised away.
volatile int64_t sink;

template <typename Sample> void Fill(SineGenerator& gen, Sample* buffer);
template <> void Fill<int16_t>(SineGenerator& gen, int16_t* buffer) { gen.FillTone16(buffer, nullptr); }
template <> void Fill<int32_t>(SineGenerator& gen, int32_t* buffer) { gen.FillTone32(buffer, nullptr); }

template <typename Sample> void FillSweep(SineGenerator& gen, Sample* buffer);
template <> void FillSweep<int16_t>(SineGenerator& gen, int16_t* b) { gen.FillSweep16(b, nullptr); }
template <> void FillSweep<int32_t>(SineGenerator& gen, int32_t* b) { gen.FillSweep32(b, nullptr); }

template <typename Sample> void Attack(SineGenerator& gen, Sample* buffer, unsigned count);
template <> void Attack<int16_t>(SineGenerator& gen, int16_t* b, unsigned n) { gen.AttackPlain16(b, n); }
template <> void Attack<int32_t>(SineGenerator& gen, int32_t* b, unsigned n) { gen.AttackPlain32(b, n); }

// A continuous tone past its attack: every buffer is a whole sustain buffer.
template <typename Sample> void MeasureSustain(const char* name) {
    SineGenerator gen(kFrames, sizeof(Sample) == 2 ? 0 : 2);
    gen.StartTone(48000.0, 1000.0, -1.0, 0);
    std::vector<Sample> buffer(kFrames);
    for (int b = 0; b < 4; ++b) Fill(gen, buffer.data());
    const auto begin = Clock::now();
    for (int b = 0; b < kBuffers; ++b) Fill(gen, buffer.data());
    const double ns = NanosecondsSince(begin);
    sink = buffer[kFrames / 2];
    std::printf("%-28s %8.2f ns/sample\n", name, ns / (double(kBuffers) * kFrames));
}

// The ramp writer over whole attacks of a 20 Hz tone (K = 2399 samples).
template <typename Sample> void MeasureRamp(const char* name) {
    SineGenerator gen(kFrames, sizeof(Sample) == 2 ? 0 : 2);
    gen.StartTone(48000.0, 20.0, -1.0, 0);
    const unsigned K = gen.rampSamples;
    std::vector<Sample> buffer(kFrames);
    uint64_t samples = 0;
    const auto begin = Clock::now();
    while (samples < uint64_t(kBuffers) * kFrames) {
        gen.envelope = 0.0;
        gen.attackCount = 0;
        for (unsigned done = 0; done < K; done += kFrames) {
            const unsigned n = K - done < kFrames ? K - done : kFrames;
            Attack(gen, buffer.data(), n);
            samples += n;
        }
    }
    const double ns = NanosecondsSince(begin);
    sink = buffer[1];
    std::printf("%-28s %8.2f ns/sample\n", name, ns / double(samples));
}

template <typename Sample> void MeasureSweep(const char* name, int kind) {
    SineGenerator gen(kFrames, sizeof(Sample) == 2 ? 0 : 2);
    gen.bLogSweep = kind;
    gen.StartSweep(48000.0, 20.0, 20000.0, 120.0, 0);
    std::vector<Sample> buffer(kFrames);
    const auto begin = Clock::now();
    for (int b = 0; b < kBuffers; ++b) FillSweep(gen, buffer.data());
    const double ns = NanosecondsSince(begin);
    sink = buffer[kFrames / 2];
    std::printf("%-28s %8.2f ns/sample\n", name, ns / (double(kBuffers) * kFrames));
}

void MeasurePlanning() {
    const int runs = 3;
    double total = 0.0;
    for (int r = 0; r < runs; ++r) {
        SineGenerator gen(kFrames, 2);
        const auto begin = Clock::now();
        gen.StartTone(768000.0, 997.0, 10.0, 0);
        total += NanosecondsSince(begin);
        sink = gen.numBuffers;
    }
    std::printf("%-28s %8.2f ms\n", "StartTone 10 s at 768000 Hz", total / runs / 1e6);
}

}  // namespace

int main() {
    MeasureSustain<int16_t>("FillTone16 sustain");
    MeasureSustain<int32_t>("FillTone32 sustain");
    MeasureRamp<int16_t>("ramp 16-bit");
    MeasureRamp<int32_t>("ramp 32-bit");
    MeasurePlanning();
    MeasureSweep<int16_t>("FillSweep16 linear", 0);
    MeasureSweep<int32_t>("FillSweep32 linear", 0);
    MeasureSweep<int16_t>("FillSweep16 logarithmic", 1);
    MeasureSweep<int32_t>("FillSweep32 logarithmic", 1);
    RunNoiseBenchmarks();
    return 0;
}
