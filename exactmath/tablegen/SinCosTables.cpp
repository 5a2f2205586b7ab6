// SinCosTables.h: the sine and cosine kernels' table of sin and cos at
// j/128, the bits of 2/pi and the splits of pi/2.
#include "TableGen.h"

namespace tablegen {

Header SinCosTables() {
    Header h("SinCosTables.h", "Tables and constants of the sine and cosine kernels (SinCos.cpp).");

    // Rows {A hi, A lo, B1, B2, B hi, B lo} at a = j/128.
    h.Comment("sin(a + z) = A + A (cos z - 1) + B sin z at a = j/128, j = 0..103, row {A hi, A lo, "
              "B1, B2, B hi, B lo}: kRows[0] for the sine (A = sin a, B = cos a), kRows[1] for the "
              "cosine (A = cos a, B = -sin a). {A hi, A lo} and {B hi, B lo} are A and B as "
              "double-doubles (hi the nearest double, lo the nearest double to the rest); B1 is B "
              "rounded to nearest to 26 significant bits (B1 times a 26-bit number is exact) and B2 "
              "the nearest double to B - B1.");
    h.Line("alignas(16) const double kRows[2][104][6] = {");
    for (int cosine = 0; cosine < 2; ++cosine) {
        h.Line("    {");
        for (int j = 0; j < 104; ++j) {
            const Real a = Real(j) / Real(128);
            const Real A = cosine ? Cos(a) : Sin(a);
            const Real B = cosine ? -Sin(a) : Cos(a);
            const std::vector<double> ad = Parts(A, 2);
            // -sin a as the negated parts of sin a: -0 and -0 at a = 0.
            std::vector<double> bd = Parts(cosine ? Sin(a) : B, 2);
            if (cosine) bd = {-bd[0], -bd[1]};
            const double b1 = NearestWithBits(B, 26);
            const double b2 = Nearest(B - Real(b1));
            h.Line("        " + Row({ad[0], ad[1], b1, b2, bd[0], bd[1]}) + ",");
        }
        h.Line("    },");
    }
    h.Line("};");

    const std::vector<unsigned long long> words = FractionWords(Real(2) / Pi(), 24);
    h.Comment("The bits of 2/pi after the binary point, most significant first (truncated after "
              "24 64-bit words).");
    h.Line("const uint64_t kTwoOverPiBits[24] = {");
    for (size_t i = 0; i < words.size(); i += 3) {
        h.Line("    " + HexWord(words[i]) + ", " + HexWord(words[i + 1]) + ", " + HexWord(words[i + 2]) + ",");
    }
    h.Line("};");

    const Real halfPi = Pi() / Real(2);
    const std::vector<double> pio2 = Parts(halfPi, 3);
    h.Constant("kPio2", pio2,
               "pi/2 as a triple-double: each part the nearest double to what the parts before leave "
               "of pi/2 (about 2^-161 left).");
    const double hi0 = NearestWithBits(Real(pio2[0]), 26), hi1 = NearestWithBits(Real(pio2[1]), 26);
    h.Constant("kPio2Hi0", hi0, "kPio2[0] rounded to nearest to 26 bits (the halves of Veltkamp's split).");
    h.Constant("kPio2Lo0", pio2[0] - hi0, "kPio2[0] - kPio2Hi0, exact.");
    h.Constant("kPio2Hi1", hi1, "kPio2[1] rounded to nearest to 26 bits.");
    h.Constant("kPio2Lo1", pio2[1] - hi1, "kPio2[1] - kPio2Hi1, exact.");
    const double short0 = NearestWithBits(halfPi, 27);
    const double short1 = NearestWithBits(halfPi - Real(short0), 25);
    h.Constant("kPio2Short0", short0, "pi/2 rounded to nearest to 27 bits.");
    h.Constant("kPio2Short1", short1, "pi/2 - kPio2Short0 rounded to nearest to 25 bits.");
    h.Constant("kPio2Short2", Nearest(halfPi - Real(short0) - Real(short1)),
               "The nearest double to pi/2 - kPio2Short0 - kPio2Short1 (about 2^-114 left).");
    h.Constant("kTwoOverPi", Nearest(Real(2) / Pi()), "The nearest double to 2/pi.");
    return h;
}

}  // namespace tablegen
