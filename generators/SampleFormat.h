// Sample formats the generators write, their full-scale values, the
// attenuation rule that all three generators share, and the noises' peak.
#pragma once

#include <cmath>

// 0 = 16-bit, 1 = 24-bit carried in 32-bit words, 2 (or any other code) = 32-bit.
typedef int SampleFormat;

inline unsigned FullScaleOf(SampleFormat format) {
    return format == 0 ? 32767u : format == 1 ? 8388607u : 2147483647u;
}

// 20 * log10 of the full-scale value, as constants so that every generator
// computes the same amplitude to the bit.
inline double FullScaleDbOf(SampleFormat format) {
    return format == 0   ? 90.30873362283398
           : format == 1 ? 138.47379696999255
                         : 186.63859730762366;
}

// Peak amplitude for a nonzero attenuation in whole dB below full scale.
// Each generator chooses its own value at 0 dB, where this is not used.
inline double AttenuatedAmplitude(SampleFormat format, unsigned attenuationDb) {
    return std::pow(10.0, (FullScaleDbOf(format) - attenuationDb) / 20.0);
}

// The noises' peak amplitude. Noise may use full scale itself at 0 dB: its
// samples stay below it by construction.
inline double NoiseAmplitude(SampleFormat format, unsigned attenuationDb) {
    if (attenuationDb == 0) {
        return FullScaleOf(format);
    }
    return AttenuatedAmplitude(format, attenuationDb);
}
