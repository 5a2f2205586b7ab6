// Exp2Tables.h: the 2^x kernel's tables of 2^(j/256) (fast and accurate)
// and its series coefficients.
#include "TableGen.h"

namespace tablegen {

Header Exp2Tables() {
    Header h("Exp2Tables.h", "Tables and constants of the 2^x kernel (Exp2.cpp).");
    const Real ln2 = Log(Real(2));

    h.Comment("The fast path's rows for j = 0 .. 255, {Th, Tl, Ah, Al} with T = 2^(j/256): Th the "
              "nearest double to T, Tl the nearest double to T - Th; Ah is T ln 2 rounded to nearest "
              "to 27 significant bits (so that Ah times a double of 26 bits is exact), Al the nearest "
              "double to T ln 2 - Ah.");
    std::vector<std::vector<double>> fast, accurate;
    for (int j = 0; j < 256; ++j) {
        const Real t = Exp2(Real(j) / Real(256));
        std::vector<double> row = Parts(t, 2);
        const double ah = NearestWithBits(t * ln2, 27);
        row.push_back(ah);
        row.push_back(Nearest(t * ln2 - Real(ah)));
        fast.push_back(row);
        accurate.push_back(Parts(t, 3));
    }
    h.Table("alignas(32) const double kExp2Fast[256][4]", fast, 4);

    std::vector<double> poly;
    Real power = ln2;
    for (unsigned n = 2; n <= 6; ++n) {
        power = power * ln2;
        poly.push_back(Nearest(power / Factorial(n)));
    }
    h.Constant("kExp2Poly", poly,
               "The fast path's series 2^r = 1 + r ln 2 + r^2 (c2 + c3 r + ... + c6 r^4): cn the "
               "nearest double to (ln 2)^n / n!, n = 2 .. 6.");

    h.Comment("2^(j/256) for j = 0 .. 255 as a triple-double, for the accurate path: each part the "
              "nearest double to what the parts before leave.");
    h.Table("const double kExp2T3[256][3]", accurate, 3);
    std::vector<std::vector<double>> series;
    power = Real(1);
    for (unsigned n = 0; n <= 12; ++n) {
        series.push_back(Parts(power / Factorial(n), 3));
        power = power * ln2;
    }
    h.Comment("The accurate path's series 2^r = sum of (ln 2)^n / n! r^n for n = 0 .. 12, the "
              "coefficients as triple-doubles.");
    h.Table("const double kExp2Series3[13][3]", series, 3);
    return h;
}

}  // namespace tablegen
