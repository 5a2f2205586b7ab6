// LogTables.h: the logarithm kernel's reduction tables (fast and accurate),
// its splits of ln 2 and its series coefficients. The generator also checks
// what Log.cpp relies on for every interval (|z| < 2^-9, and a table value
// at least |z| where c != 1) and stops if a change breaks it.
#include "TableGen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tablegen {

namespace {

// Copies the bits into a double, so the table's bounds can be stepped as integers (offset + (i <<
// 43)) and read back as the doubles with those bits.
double FromBits(unsigned long long bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

double Abs(double d) { return d < 0 ? -d : d; }

// On a broken condition, prints the interval and the reason to stderr and exits with status 2, so
// no header is written.
void Require(bool condition, const char* what, unsigned long long interval) {
    if (condition) return;
    std::fprintf(stderr, "LogTables: interval %llu: %s\n", interval, what);
    std::exit(2);
}

}  // namespace

Header LogTables() {
    Header h("LogTables.h", "Tables and constants of the logarithm kernel (Log.cpp).");

    // The mantissa range [0.703125, 1.40625) in 512 steps of 2^43 in the
    // bits of a double: 304 intervals of width 2^-10 below 1, 208 of width
    // 2^-9 above.
    const unsigned long long offset = 0x3FE6800000000000ull;
    h.IntegerConstant("kLogOffset", offset, "The bits of 0.703125, where the log tables' range begins.");
    h.Comment("Log reduction: interval i (i = 0 .. 511) holds the doubles whose bits lie in kLogOffset "
              "+ [i, i + 1) 2^43. kLogC[i] is c, the reciprocal of the interval's midpoint rounded to "
              "nearest to 10 significant bits, except c = 1 on the two intervals that meet at 1. Then "
              "for every m of the interval z = m c - 1 is a multiple of 2^-62 below 2^-9 in magnitude, "
              "a double, and where c != 1, the fast path's -log(c) (below) is at least |z| in magnitude.");
    std::vector<double> cs;
    std::vector<std::vector<double>> fast, accurate;
    for (unsigned long long i = 0; i < 512; ++i) {
        // lo is the interval's first double and hi the next interval's first; last, one below hi's
        // bits, is the largest double inside, the end that z is checked at.
        const double lo = FromBits(offset + (i << 43)), hi = FromBits(offset + ((i + 1) << 43));
        const double last = FromBits(offset + ((i + 1) << 43) - 1);
        // c is forced to 1 on the two intervals with an end exactly at 1; elsewhere 2/(lo + hi),
        // the reciprocal of the midpoint, is rounded to 10 significant bits.
        const double c = (lo == 1 || hi == 1) ? 1.0 : NearestWithBits(Real(2) / (Real(lo) + Real(hi)), 10);
        const Real minusLog = Real(0) - Log(Real(c));  // 0 - 0 = +0 at c = 1
        // z at the interval's ends (z is monotonic in m), exactly.
        double zMax = 0;
        // Only the two ends are checked: with c > 0, m c - 1 grows with m, so the ends bound |z|
        // over the whole interval.
        for (double m : {lo, last}) {
            const Real z = Real(m) * Real(c) - Real(1);
            Require(Abs(Nearest(z)) < 0x1p-9, "|m c - 1| reaches 2^-9", i);
            // mpfr_cmp_d compares the exact z with its nearest double; equality means z itself is
            // a double.
            Require(mpfr_cmp_d(z.get(), Nearest(z)) == 0, "m c - 1 is not a double", i);
            if (Abs(Nearest(z)) > zMax) zMax = Abs(Nearest(z));
        }
        // The check below uses this rounded multiple of 2^-42, the value the fast path reads, not
        // the exact -log(c).
        const double lh = NearestMultiple(minusLog, -42);
        Require(c == 1 || Abs(lh) >= zMax, "|-log(c)| (rounded) below |z| where c != 1", i);
        cs.push_back(c);
        // lo is taken from the exact -log(c) minus lh, so lh + lo keeps what the 2^-42 cut drops.
        fast.push_back({lh, Nearest(minusLog - Real(lh))});
        accurate.push_back(Parts(minusLog, 3));
    }
    h.Line("alignas(16) const double kLogC[512] = {");
    // Prints four values per line, which needs the table's length to be a multiple of 4; 512 is.
    for (size_t i = 0; i < cs.size(); i += 4) {
        h.Line("    " + Hex(cs[i]) + ", " + Hex(cs[i + 1]) + ", " + Hex(cs[i + 2]) + ", " + Hex(cs[i + 3]) + ",");
    }
    h.Line("};");
    h.Comment("-log(c) for the fast path, {hi, lo}: hi rounded to nearest to a multiple of 2^-42 (so "
              "that k kLn2Hi42 + hi is exact), lo the nearest double to -log(c) - hi.");
    h.Table("alignas(16) const double kLogMinusLogC[512][2]", fast, 2);
    h.Comment("-log(c) for the accurate path, a triple-double: each part the nearest double to what "
              "the parts before leave.");
    h.Table("const double kLogMinusLogC3[512][3]", accurate, 3);

    const Real ln2 = Log(Real(2));
    const double hi42 = NearestWithBits(ln2, 42);
    h.Constant("kLn2Hi42", hi42, "ln 2 rounded to nearest to 42 bits: k kLn2Hi42 is exact for |k| < 2^11.");
    h.Constant("kLn2Mid", Nearest(ln2 - Real(hi42)), "The nearest double to ln 2 - kLn2Hi42.");
    h.Constant("kLogLn2", Parts(ln2, 3),
               "ln 2 as a triple-double: each part the nearest double to what the parts before leave.");

    std::vector<double> poly;
    // n % 2 picks +1 for odd n: n = 3 gives 1/3, n = 4 gives -1/4, six coefficients up to n = 8.
    for (int n = 3; n <= 8; ++n) poly.push_back(Nearest(Real(n % 2 ? 1 : -1) / Real(n)));
    h.Constant("kLogPoly", poly,
               "The fast path's series log(1 + z) = z - z^2/2 + z^3 (c3 + c4 z + ... + c8 z^5): cn "
               "the nearest double to (-1)^(n+1)/n, n = 3 .. 8.");
    h.Comment("The accurate path's series log(1 + z) = z (1 - z/2 + z^2/3 - ... + z^16/17): entry n "
              "- 1 is (-1)^(n+1)/n, n = 1 .. 17, as a triple-double.");
    std::vector<std::vector<double>> series;
    // Row n - 1 holds (-1)^(n+1)/n: row 0 is 1, row 1 is -1/2, 17 rows in all.
    for (int n = 1; n <= 17; ++n) series.push_back(Parts(Real(n % 2 ? 1 : -1) / Real(n), 3));
    h.Table("const double kLogSeries3[17][3]", series, 3);
    return h;
}

}  // namespace tablegen
