// Exp2Tables.h: the 2^x kernel's tables of 2^(j/512) (fast and accurate)
// and its series coefficients.
#include "TableGen.h"

namespace tablegen {

// Emits the header in the order of the h calls: the fast rows and the triple-double rows come from
// one loop over j, then the fast series, the triple-double table and the accurate series.
Header Exp2Tables() {
    Header h("Exp2Tables.h", "Tables and constants of the 2^x kernel (Exp2.cpp).");
    const Real ln2 = Log(Real(2));
    const Real step = ln2 / Real(512);  // d 2^(u/512) / du at u = 0

    h.Comment("The fast path's rows for j = 0 .. 511, {Th, Tl, Bh, Bl} with T = 2^(j/512) and B = T "
              "ln 2 / 512: Th the nearest double to T, Tl the nearest double to T - Th; Bh is B "
              "rounded to nearest to 27 significant bits (so that Bh times a double of 26 bits is "
              "exact), Bl the nearest double to B - Bh.");
    std::vector<std::vector<double>> fast, accurate;
    for (int j = 0; j < 512; ++j) {
        const Real t = Exp2(Real(j) / Real(512));
        // Parts(t, 2) supplies Th and Tl; Bh and Bl are appended below, so each row holds the four
        // doubles that the [512][4] declaration expects.
        std::vector<double> row = Parts(t, 2);
        const double bh = NearestWithBits(t * step, 27);
        row.push_back(bh);
        // Bl comes from the exact t step minus the already rounded Bh, so Bh + Bl carries B to
        // about two doubles' precision despite Bh's 27-bit cut.
        row.push_back(Nearest(t * step - Real(bh)));
        fast.push_back(row);
        accurate.push_back(Parts(t, 3));
    }
    h.Table("alignas(32) const double kExp2Fast[512][4]", fast, 4);

    std::vector<double> poly;
    Real power = step;
    // power starts at step and is multiplied before use, so n = 2 takes step^2; four coefficients,
    // c2 to c5.
    for (unsigned n = 2; n <= 5; ++n) {
        power = power * step;
        poly.push_back(Nearest(power / Factorial(n)));
    }
    h.Constant("kExp2Poly", poly,
               "The fast path's series in u = 512 r: 2^r = 1 + u ln 2 / 512 + u^2 (c2 + c3 u + c4 u^2 + "
               "c5 u^3) + ...: cn the nearest double to (ln 2 / 512)^n / n!, n = 2 .. 5.");

    h.Comment("2^(j/512) for j = 0 .. 511 as a triple-double, for the accurate path: each part the "
              "nearest double to what the parts before leave.");
    h.Table("const double kExp2T3[512][3]", accurate, 3);
    std::vector<std::vector<double>> series;
    power = Real(1);
    // Here power is multiplied after each push: entry n is (ln 2)^n / n!, so n = 0 gives 1, giving
    // the 12 rows of kExp2Series3.
    for (unsigned n = 0; n <= 11; ++n) {
        series.push_back(Parts(power / Factorial(n), 3));
        power = power * ln2;
    }
    h.Comment("The accurate path's series 2^r = sum of (ln 2)^n / n! r^n for n = 0 .. 11, the "
              "coefficients as triple-doubles.");
    h.Table("const double kExp2Series3[12][3]", series, 3);
    return h;
}

}  // namespace tablegen
