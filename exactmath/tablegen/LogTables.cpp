// LogTables.h: the logarithm kernel's reduction table, its split of ln 2
// and the series coefficients 1/n.
#include "TableGen.h"

#include <cstring>

namespace tablegen {

namespace {

double FromBits(unsigned long long bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace

Header LogTables() {
    Header h("LogTables.h", "Tables and constants of the logarithm kernel (Log.cpp).");

    // The mantissa range [0.703125, 1.40625) in 128 steps of 2^45 in the
    // bits of a double: 76 intervals of width 2^-8 below 1, 52 of width
    // 2^-7 above.
    const unsigned long long offset = 0x3FE6800000000000ull;
    h.IntegerConstant("kLogOffset", offset, "The bits of 0.703125, where the log table's range begins.");
    h.Comment("Log reduction: for the 128 intervals of the mantissa range [0.703125, 1.40625) "
              "(interval i: the doubles whose bits lie in kLogOffset + [i, i + 1) 2^45), {c, -log(c) "
              "hi, -log(c) lo, 0}: c is the reciprocal of the interval's midpoint rounded to nearest "
              "to 9 significant bits, except c = 1 on the two intervals that meet at 1; -log(c) as a "
              "double-double (hi the nearest double, lo the nearest double to the rest); the 0 pads "
              "a row to 32 bytes.");
    std::vector<std::vector<double>> rows;
    for (unsigned long long i = 0; i < 128; ++i) {
        const double lo = FromBits(offset + (i << 45)), hi = FromBits(offset + ((i + 1) << 45));
        const double c = (lo == 1 || hi == 1) ? 1.0 : NearestWithBits(Real(2) / (Real(lo) + Real(hi)), 9);
        const std::vector<double> minusLog = Parts(Real(0) - Log(Real(c)), 2);  // 0 - 0 = +0 at c = 1
        rows.push_back({c, minusLog[0], minusLog[1]});
    }
    h.Table("alignas(16) const double kLogTable[128][4]", rows, 4);

    const Real ln2 = Log(Real(2));
    const double hi42 = NearestWithBits(ln2, 42);
    const double mid = Nearest(ln2 - Real(hi42));
    h.Constant("kLn2Hi42", hi42, "ln 2 rounded to nearest to 42 bits (k kLn2Hi42 is exact for |k| < 2^11).");
    h.Constant("kLn2Mid", mid, "The nearest double to ln 2 - kLn2Hi42.");
    h.Constant("kLn2Lo", Nearest(ln2 - Real(hi42) - Real(mid)),
               "The nearest double to ln 2 - kLn2Hi42 - kLn2Mid.");

    h.Comment("1/n for n = 0..17 as {hi, lo} (entry 0 unused): hi the nearest double to 1/n, lo "
              "the nearest double to 1/n - hi.");
    std::vector<std::vector<double>> inverse{{0.0, 0.0}};
    for (int n = 1; n <= 17; ++n) inverse.push_back(Parts(Real(1) / Real(n), 2));
    h.Table("const double kInverse[18][2]", inverse, 2);
    return h;
}

}  // namespace tablegen
