// SinCosTables.h: the sine and cosine kernels' tables of sin and cos at the
// multiples of pi/256, their splits of pi/256, the bits of 2/pi and the
// series coefficients.
#include "TableGen.h"

#include <cmath>

namespace tablegen {

namespace {

// sin and cos of j pi/256, exact at the multiples of pi/2 (MPFR's pi/2 is
// within 2^-2048 of the true one, and the cosine there would be that small
// rather than 0).
Real SinOfStep(int j) {
    if (j % 256 == 0) return Real(0);
    if (j % 256 == 128) return Real((j / 128) % 4 == 1 ? 1 : -1);
    return Sin(Pi() * Real(j) / Real(256));
}
Real CosOfStep(int j) { return SinOfStep(j + 128); }

}  // namespace

Header SinCosTables() {
    Header h("SinCosTables.h", "Tables and constants of the sine and cosine kernels (SinCos.cpp).");
    const Real step = Pi() / Real(256);

    h.Comment("The fast path's rows: sin(a + z) = A + A (cos z - 1) + B sin z at a = j pi/256, "
              "j = 0..511 (a whole turn), row {A hi, A lo, B1, B2} with A = sin a and B = cos a: "
              "{A hi, A lo} is A as a double-double (hi the nearest double, lo the nearest double "
              "to the rest); B1 is B rounded to nearest to 26 significant bits (B1 times a 26-bit "
              "number is exact) and B2 the nearest double to B - B1. Exact at the multiples of "
              "pi/2.");
    std::vector<std::vector<double>> rows;
    for (int j = 0; j < 512; ++j) {
        const Real A = SinOfStep(j), B = CosOfStep(j);
        const std::vector<double> a = Parts(A, 2);
        const double b1 = NearestWithBits(B, 26);
        rows.push_back({a[0], a[1], b1, Nearest(B - Real(b1))});
    }
    h.Table("alignas(16) const double kStepRows[512][4]", rows, 4);

    h.Comment("The accurate paths' rows: sin a and cos a at a = j pi/256, j = 0..127 (a quarter "
              "turn), each as a triple-double (each part the nearest double to what the parts "
              "before leave); the first two parts are the double-double nearest to the value. "
              "Exact at j = 0.");
    rows.clear();
    for (int j = 0; j < 128; ++j) {
        std::vector<double> row = Parts(SinOfStep(j), 3);
        for (double d : Parts(CosOfStep(j), 3)) row.push_back(d);
        rows.push_back(row);
    }
    h.Table("alignas(16) const double kStepTriples[128][6]", rows, 6);

    const std::vector<unsigned long long> words = FractionWords(Real(2) / Pi(), 24);
    h.Comment("The bits of 2/pi after the binary point, most significant first (truncated after "
              "24 64-bit words).");
    h.Line("const uint64_t kTwoOverPiBits[24] = {");
    for (size_t i = 0; i < words.size(); i += 3) {
        h.Line("    " + HexWord(words[i]) + ", " + HexWord(words[i + 1]) + ", " + HexWord(words[i + 2]) + ",");
    }
    h.Line("};");

    h.Constant("kInvStep", Nearest(Real(256) / Pi()), "The nearest double to 256/pi.");
    h.Constant("kStep", Parts(step, 3),
               "pi/256 as a triple-double: each part the nearest double to what the parts before "
               "leave (about 2^-165 left).");
    // Each part of the short split has at most 18 significant bits, so that
    // k times it is exact for |k| < 2^35.
    const double p0 = NearestMultiple(step, -24);
    const double p1 = NearestMultiple(step - Real(p0), -42);
    const double p2 = NearestMultiple(step - Real(p0) - Real(p1), -60);
    const std::vector<double> tail = Parts(step - Real(p0) - Real(p1) - Real(p2), 2);
    h.Constant("kStepShort", {p0, p1, p2, tail[0], tail[1]},
               "pi/256 split for |k| < 2^35: [0] pi/256 rounded to nearest to a multiple of 2^-24, "
               "[1] the rest rounded to a multiple of 2^-42, [2] the rest rounded to a multiple of "
               "2^-60 (so |pi/256 - [0] - [1] - [2]| <= 2^-61), [3] the nearest double to the rest "
               "and [4] the nearest double to what [3] leaves (about 2^-167 left).");
    // Each part of the long split has at most 26 significant bits, so that
    // a 27-bit number times it is exact.
    const double r0 = NearestMultiple(step, -32);
    const double r1 = NearestMultiple(step - Real(r0), -58);
    const double r2 = NearestMultiple(step - Real(r0) - Real(r1), -84);
    h.Constant("kStepLong", {r0, r1, r2, Nearest(step - Real(r0) - Real(r1) - Real(r2))},
               "pi/256 split for |k| < 2^47: [0] pi/256 rounded to nearest to a multiple of 2^-32, "
               "[1] the rest rounded to a multiple of 2^-58, [2] the rest rounded to a multiple of "
               "2^-84, [3] the nearest double to the rest (about 2^-139 left).");

    rows.clear();
    for (unsigned n = 1; n <= 7; ++n) {
        const Real c = Real(n % 2 ? -1 : 1) / Factorial(2 * n + 1);
        rows.push_back(Parts(c, 3));
    }
    h.Comment("sin z = z + z w (c[0] + w (c[1] + ... + w c[6])), w = z^2: c[n - 1] = (-1)^n / "
              "(2n + 1)! as a triple-double (its first part the nearest double, its first two the "
              "nearest double-double).");
    h.Table("constexpr double kSinSeries[7][3]", rows, 3);
    rows.clear();
    for (unsigned n = 1; n <= 7; ++n) {
        const Real c = Real(n % 2 ? -1 : 1) / Factorial(2 * n);
        rows.push_back(Parts(c, 3));
    }
    h.Comment("cos z - 1 = w (c[0] + w (c[1] + ... + w c[6])), w = z^2: c[n - 1] = (-1)^n / (2n)! "
              "as a triple-double.");
    h.Table("constexpr double kCosSeries[7][3]", rows, 3);
    return h;
}

}  // namespace tablegen
