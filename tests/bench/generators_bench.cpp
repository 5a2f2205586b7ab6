// Generator costs, printed as figures (nothing is judged here): nanoseconds
// per sample of each signal as the buffer switch computes it, in 512-frame
// buffers, at 768000 Hz with 32-bit samples and at 48000 Hz with 16-bit
// samples; then the time to plan a 10 s tone at 768000 Hz.
//
//   generators_bench.exe             9 interleaved rounds, their medians, then the planning
//   generators_bench.exe --round     one round: "clock <name>", then lines
//                                    "<rate> <bits> <signal> <samples> <ns>"
//   generators_bench.exe --planning  the planning times only
//
// The clock is the CPU time of the measuring thread, so that a program that
// shares the core (a build running beside the benchmark) does not count, and
// the figures compare with sox's CPU time (scripts/bench.sh). Windows's own
// thread clocks do not serve under Wine: GetThreadTimes counts 10 ms ticks
// and QueryThreadCycleTime is not implemented. A Windows thread under Wine on
// Linux is a Linux thread, and Linux's per-thread CPU clock counts
// nanoseconds; it is read with the system call itself (clock_gettime,
// CLOCK_THREAD_CPUTIME_ID), as Wine's own Unix side does. Elsewhere the steady
// wall clock stands in, and the output says so.
//
// scripts/bench.sh runs the rounds one by one, each followed by sox making
// the same signals, all on one core, and prints both.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <windows.h>

#include "PinkNoiseGenerator.h"
#include "SineGenerator.h"
#include "WhiteNoiseGenerator.h"

namespace {

using Clock = std::chrono::steady_clock;

const unsigned kFrames = 512;
const unsigned kBuffers = 4096;
const unsigned kSamples = kFrames * kBuffers;  // per measurement
const int kRounds = 9;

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

// True when the program runs under Wine on a Linux host (whose ntdll tells).
bool OnWineLinux() {
    typedef void (*HostVersion)(const char** sysname, const char** release);
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll) return false;
    // Through a function type without parameters: GCC accepts that cast
    // between function pointer types without a warning.
    const auto proc = reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "wine_get_host_version"));
    if (!proc) return false;
    const char* sysname = nullptr;
    const char* release = nullptr;
    reinterpret_cast<HostVersion>(proc)(&sysname, &release);
    return sysname && std::strcmp(sysname, "Linux") == 0;
}

// The calling thread's CPU time in nanoseconds from Linux's clock_gettime
// (x86-64 system call 228, clock 3: CLOCK_THREAD_CPUTIME_ID), or -1.
int64_t LinuxThreadNanoseconds() {
    struct {
        int64_t seconds;
        int64_t nanoseconds;
    } time = {0, 0};
    int64_t result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(int64_t{228}), "D"(int64_t{3}), "S"(&time)
                     : "rcx", "r11", "memory");
    return result == 0 ? time.seconds * 1000000000 + time.nanoseconds : -1;
}

// The thread's CPU time where it can be read (see the top), else the steady clock.
struct BenchClock {
    bool cpu;
    BenchClock() : cpu(OnWineLinux() && LinuxThreadNanoseconds() >= 0) {}
    double Nanoseconds() const {
        if (cpu) return static_cast<double>(LinuxThreadNanoseconds());
        return std::chrono::duration<double, std::nano>(Clock::now().time_since_epoch()).count();
    }
    const char* Name() const { return cpu ? "thread CPU time" : "wall clock"; }
};
const BenchClock benchClock;

double NanosecondsSince(double begin) { return benchClock.Nanoseconds() - begin; }

// Times kBuffers calls of fill(buffer) after `warm` untimed ones.
template <typename Sample, typename Fill>
double TimeFills(unsigned warm, Fill fill) {
    std::vector<Sample> buffer(kFrames);
    for (unsigned b = 0; b < warm; ++b) fill(buffer.data());
    int64_t checksum = 0;
    const double begin = benchClock.Nanoseconds();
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
    std::printf("planning a 10 s tone at 768000 Hz, 32-bit (median of 3; %s and wall clock):\n",
                benchClock.Name());
    // 997 Hz does not end exactly on a sample, so it never takes the second pass.
    for (double frequency : {440.0, 997.0, 12345.0, 20000.0}) {
        std::vector<double> ms, wallMs;
        int passes = 0;
        for (int run = 0; run < 3; ++run) {
            SineGenerator gen(kFrames, 2);
            const auto wallBegin = Clock::now();
            const double begin = benchClock.Nanoseconds();
            gen.StartTone(rate, frequency, 10.0, 0);
            ms.push_back(NanosecondsSince(begin) / 1e6);
            wallMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - wallBegin).count());
            passes = DryRunPasses(gen, rate, frequency, 10.0);
            sink = gen.numBuffers;
        }
        std::printf("  %7.0f Hz %8.1f ms %8.1f ms wall  (%s)\n", frequency, Median(ms), Median(wallMs),
                    passes == 1 ? "one pass" : "two passes: the decay start moved");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    std::vector<double> results[kSignalCount][2];
    if (std::strcmp(mode, "--round") == 0) {
        Round(results);
        std::printf("clock %s\n", benchClock.Name());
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
        std::printf("ns per sample (%s), median of %d interleaved rounds of %u samples:\n",
                    benchClock.Name(), kRounds, kSamples);
        std::printf("  %-14s %18s %18s\n", "signal", "768000 Hz 32-bit", "48000 Hz 16-bit");
        for (int s = 0; s < kSignalCount; ++s) {
            std::printf("  %-14s %18.2f %18.2f\n", kSignalNames[s], Median(results[s][0]),
                        Median(results[s][1]));
        }
    }
    PrintPlanning();
    return 0;
}
