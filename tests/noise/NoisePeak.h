// The level bound tests of the pink and the white noise: the largest
// magnitude a running noise writes over many buffers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

template <typename Sample, typename Generator>
double NoisePeakOf(Generator& gen, int buffers) {
    const unsigned kFrames = 4096;
    std::vector<Sample> buffer(kFrames);
    double peak = 0;
    for (int b = 0; b < buffers; ++b) {
        gen.Fill(buffer.data(), kFrames, sizeof(Sample));
        for (Sample s : buffer) {
            peak = std::max(peak, std::fabs(static_cast<double>(s)));
        }
    }
    return peak;
}

// The peak |sample| of `buffers` buffers of 4096 frames of 2 (16-bit) or 4
// (32-bit) bytes, filled by gen, which the caller has started.
template <typename Generator>
double NoisePeak(Generator& gen, unsigned short bytesPerSample, int buffers) {
    return bytesPerSample == 2 ? NoisePeakOf<int16_t>(gen, buffers)
                               : NoisePeakOf<int32_t>(gen, buffers);
}
