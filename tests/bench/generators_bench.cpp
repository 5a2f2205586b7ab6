// Generator costs, printed as figures (nothing is judged here): nanoseconds
// per sample of each signal as the buffer switch computes it, in 512-frame
// buffers, at 768000 Hz with 32-bit samples and at 48000 Hz with 16-bit
// samples; then the time to plan a 10 s tone at 768000 Hz.
//
//   generators_bench.exe             7 interleaved rounds, their medians, then the planning
//   generators_bench.exe --round     one round as lines "<rate> <bits> <signal> <samples> <ns>"
//   generators_bench.exe --planning  the planning times only
//
// scripts/bench.sh runs the rounds one by one, each followed by sox making
// the same signals at the same length, all on one core, and prints both.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "PinkNoiseGenerator.h"
#include "SineGenerator.h"
#include "WhiteNoiseGenerator.h"

namespace {

using Clock = std::chrono::steady_clock;

const unsigned kFrames = 512;
const unsigned kBuffers = 4096;
const unsigned kSamples = kFrames * kBuffers;  // per measurement
const int kRounds = 7;

struct Config {
    unsigned rate;
    int format;  // 2: 32-bit samples, 0: 16-bit samples
    int bits;
};
const Config kConfigs[] = {{768000, 2, 32}, {48000, 0, 16}};

enum Signal { kSine, kLinearSweep, kLogSweep, kPink, kWhite, kSignalCount };
const char* const kSignalNames[kSignalCount] = {"sine", "linear-sweep", "log-sweep", "pink",
                                                "white"};

// Keeps the samples observable so that no fill is optimised away.
volatile int64_t sink;

double NanosecondsSince(Clock::time_point begin) {
    return std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
}

// Times kBuffers calls of fill(buffer) after `warm` untimed ones.
template <typename Sample, typename Fill>
double TimeFills(unsigned warm, Fill fill) {
    std::vector<Sample> buffer(kFrames);
    for (unsigned b = 0; b < warm; ++b) fill(buffer.data());
    int64_t checksum = 0;
    const auto begin = Clock::now();
    for (unsigned b = 0; b < kBuffers; ++b) {
        fill(buffer.data());
        checksum += buffer[b % kFrames];
    }
    const double ns = NanosecondsSince(begin);
    sink = sink + checksum;
    return ns / kSamples;
}

void FillTone(SineGenerator& gen, int16_t* buffer) { gen.FillTone16(buffer, nullptr); }
void FillTone(SineGenerator& gen, int32_t* buffer) { gen.FillTone32(buffer, nullptr); }
void FillSweep(SineGenerator& gen, int16_t* buffer) { gen.FillSweep16(buffer, nullptr); }
void FillSweep(SineGenerator& gen, int32_t* buffer) { gen.FillSweep32(buffer, nullptr); }

// A continuous 1000 Hz tone at 0 dB, timed past its attack (whole sustain buffers).
template <typename Sample> double MeasureSine(const Config& c) {
    SineGenerator gen(kFrames, c.format);
    gen.StartTone(c.rate, 1000.0, -1.0, 0);
    const unsigned warm = gen.rampSamples / kFrames + 2;
    return TimeFills<Sample>(warm, [&](Sample* b) { FillTone(gen, b); });
}

// 20 Hz to 20 kHz over 120 s at 0 dB, timed from its start.
template <typename Sample> double MeasureSweep(const Config& c, int kind) {
    SineGenerator gen(kFrames, c.format);
    gen.bLogSweep = kind;
    gen.StartSweep(c.rate, 20.0, 20000.0, 120.0, 0);
    return TimeFills<Sample>(1, [&](Sample* b) { FillSweep(gen, b); });
}

// A continuous noise at 0 dB.
template <typename Generator, typename Sample> double MeasureNoise(const Config& c) {
    Generator gen(c.format);
    gen.Start(c.rate, -1.0, 0);
    return TimeFills<Sample>(1, [&](Sample* b) { gen.Fill(b, kFrames, sizeof(Sample)); });
}

template <typename Sample> double Measure(int signal, const Config& c) {
    switch (signal) {
    case kSine: return MeasureSine<Sample>(c);
    case kLinearSweep: return MeasureSweep<Sample>(c, 0);
    case kLogSweep: return MeasureSweep<Sample>(c, 1);
    case kPink: return MeasureNoise<PinkNoiseGenerator, Sample>(c);
    default: return MeasureNoise<WhiteNoiseGenerator, Sample>(c);
    }
}

double Measure(int signal, const Config& c) {
    return c.bits == 16 ? Measure<int16_t>(signal, c) : Measure<int32_t>(signal, c);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One measurement of every signal in every configuration; results[signal][config].
void Round(std::vector<double> (&results)[kSignalCount][2]) {
    for (int s = 0; s < kSignalCount; ++s) {
        for (int c = 0; c < 2; ++c) {
            results[s][c].push_back(Measure(s, kConfigs[c]));
        }
    }
}

// How many dry-run passes the plan of a timed tone made. A tone that ends
// exactly on a sample gets the zero-crossing test, and when that fails a
// second pass with the decay start one sample later; so the plan took two
// passes exactly when its decay start lies one past the first plan's.
int DryRunPasses(const SineGenerator& gen, double rate, double frequency, double seconds) {
    const double r = rate / frequency;
    const double whole = std::floor(frequency * seconds);
    const double cycles = whole + (frequency * seconds - whole >= 0.5 ? 1 : 0);
    const double nominal = std::floor(cycles * r);
    if (std::fmod(cycles * r, nominal) != 0) {
        return 1;
    }
    const double half = std::floor(cycles / 2);
    const double ramp =
        half * (1.0 / frequency) <= 0.01 ? half : std::min(half, std::ceil(frequency * 0.01));
    const double rampWhole = std::floor(ramp * r);
    const double decay = std::floor((cycles - ramp) * r);
    const double firstPlan = decay <= rampWhole ? decay + 1 : decay;
    const double planned = double(gen.decayBuffer) * gen.framesPerBuffer + gen.decayOffset;
    return planned == firstPlan ? 1 : 2;
}

void PrintPlanning() {
    const double rate = 768000.0;
    std::printf("planning a 10 s tone at 768000 Hz, 32-bit (median of 3):\n");
    // 997 Hz does not end exactly on a sample, so it never takes the second pass.
    for (double frequency : {440.0, 997.0, 12345.0, 20000.0}) {
        std::vector<double> ms;
        int passes = 0;
        for (int run = 0; run < 3; ++run) {
            SineGenerator gen(kFrames, 2);
            const auto begin = Clock::now();
            gen.StartTone(rate, frequency, 10.0, 0);
            ms.push_back(NanosecondsSince(begin) / 1e6);
            passes = DryRunPasses(gen, rate, frequency, 10.0);
            sink = gen.numBuffers;
        }
        std::printf("  %7.0f Hz %8.1f ms  (%s)\n", frequency, Median(ms),
                    passes == 1 ? "one pass" : "two passes: the decay start moved");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    std::vector<double> results[kSignalCount][2];
    if (std::strcmp(mode, "--round") == 0) {
        Round(results);
        for (int s = 0; s < kSignalCount; ++s) {
            for (int c = 0; c < 2; ++c) {
                std::printf("%u %d %s %u %.3f\n", kConfigs[c].rate, kConfigs[c].bits,
                            kSignalNames[s], kSamples, results[s][c][0]);
            }
        }
        return 0;
    }
    if (std::strcmp(mode, "--planning") != 0) {
        for (int r = 0; r < kRounds; ++r) Round(results);
        std::printf("ns per sample, median of %d interleaved rounds of %u samples:\n", kRounds,
                    kSamples);
        std::printf("  %-14s %18s %18s\n", "signal", "768000 Hz 32-bit", "48000 Hz 16-bit");
        for (int s = 0; s < kSignalCount; ++s) {
            std::printf("  %-14s %18.2f %18.2f\n", kSignalNames[s], Median(results[s][0]),
                        Median(results[s][1]));
        }
    }
    PrintPlanning();
    return 0;
}
