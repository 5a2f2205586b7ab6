// Nanoseconds per sample of the pink and the white noise in both sample
// widths, as the buffer switch calls them: 512-frame buffers of a continuous
// noise at 0 dB.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "PinkNoiseGenerator.h"
#include "WhiteNoiseGenerator.h"

void RunNoiseBenchmarks();

namespace {

const unsigned kFrames = 512;
const int kBuffers = 4000;
// Keeps the written samples observable so that no fill is optimised away.
volatile int64_t g_sink = 0;

template <typename Generator, typename Sample>
void Measure(const char* name) {
    const unsigned short width = sizeof(Sample);
    Generator gen(width == 2 ? 0 : 2);
    gen.Start(48000, -1, 0);
    std::vector<Sample> buffer(kFrames);
    int64_t checksum = 0;
    // One untimed pass warms caches and the first-call paths of the math library.
    gen.Fill(buffer.data(), kFrames, width);
    auto begin = std::chrono::steady_clock::now();
    for (int b = 0; b < kBuffers; ++b) {
        gen.Fill(buffer.data(), kFrames, width);
        checksum += buffer[b % kFrames];
    }
    auto end = std::chrono::steady_clock::now();
    double ns = std::chrono::duration<double, std::nano>(end - begin).count();
    g_sink = g_sink + checksum;
    std::printf("%-30s %8.2f ns/sample\n", name, ns / (static_cast<double>(kBuffers) * kFrames));
}

}  // namespace

void RunNoiseBenchmarks() {
    Measure<PinkNoiseGenerator, int16_t>("PinkNoise Fill 16-bit");
    Measure<PinkNoiseGenerator, int32_t>("PinkNoise Fill 32-bit");
    Measure<WhiteNoiseGenerator, int16_t>("WhiteNoise Fill 16-bit");
    Measure<WhiteNoiseGenerator, int32_t>("WhiteNoise Fill 32-bit");
}
