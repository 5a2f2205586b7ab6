// The table and constant generator of the exactmath kernels: the few tools
// every family's file uses. A family's file (SinCosTables.cpp, ...) builds
// the text of one header of exactmath/src from exact values computed with
// MPFR; TableGen.cpp writes the headers or checks them.
//
// Numbers: a Real is an MPFR number of kPrecision bits; every function of
// MPFR used here rounds correctly to that precision, far more than the 53,
// 106 or 159 bits a table keeps, so a value rounded from it to a double is
// the double nearest to the exact value (barring an exact value within
// 2^-2000 of a midpoint, which none of these values comes near).
//
// Adding a table: in the file of the family that uses it (so that work on
// one family touches neither another's tables nor this file), compute its
// entries as Reals, split each with Parts (double-double: 2 parts,
// triple-double: 3 parts, normalized as ExactMathCore.h's TD wants) or
// round it with Nearest / NearestWithBits, and print it with Table or
// Constant after a comment saying what exact value each column is and how
// it was rounded. Then run the generator (TableGen.cpp says how) and commit
// the header with the change. A new header also needs its function here and
// in TableGen.cpp's list.
#pragma once

#include <mpfr.h>

#include <string>
#include <vector>

namespace tablegen {

constexpr mpfr_prec_t kPrecision = 2048;

class Real {
public:
    Real();
    Real(double d);  // exact
    Real(const Real& other);
    Real& operator=(const Real& other);
    ~Real();
    mpfr_ptr get() { return value_; }
    mpfr_srcptr get() const { return value_; }

private:
    mpfr_t value_;
};

Real operator+(const Real& a, const Real& b);
Real operator-(const Real& a, const Real& b);
Real operator*(const Real& a, const Real& b);
Real operator/(const Real& a, const Real& b);
Real operator-(const Real& a);
Real Pi();
Real Sin(const Real& x);
Real Cos(const Real& x);
Real Log(const Real& x);
Real Exp2(const Real& x);
Real Factorial(unsigned n);
// x 2^e, exact.
Real Scale(const Real& x, long e);

// x rounded to nearest (ties to even) to a double, or to a number of
// `bits` significant bits (a double too).
double Nearest(const Real& x);
double NearestWithBits(const Real& x, int bits);
// x rounded to nearest (ties to even) to a multiple of 2^exponent; a
// double when |x| 2^-exponent < 2^53.
double NearestMultiple(const Real& x, long exponent);
// x as `count` doubles: the first the nearest double to x, each next the
// nearest double to what the ones before leave of x. Two parts are a
// double-double, three a triple-double (about 106 and 159 bits).
std::vector<double> Parts(const Real& x, int count);
// The fraction bits of x (0 <= x < 1) as `count` 64-bit words, most
// significant first, truncated.
std::vector<unsigned long long> FractionWords(const Real& x, int count);

// C++ text: a double in hexadecimal with 13 digits ("0x1.921fb54442d18p+0",
// "-0x1.0000000000000p-1", "0.0"); a row "{a, b, c}".
std::string Hex(double d);
std::string HexWord(unsigned long long w);
std::string Row(const std::vector<double>& values);

// Header text. Lines of a comment are wrapped at 80 columns.
class Header {
public:
    // name: the file name in exactmath/src; purpose: the first comment line.
    Header(const std::string& name, const std::string& purpose);
    void Comment(const std::string& text);
    void Line(const std::string& text);
    // "// origin\nconstexpr double name = value;"
    void Constant(const std::string& name, double value, const std::string& origin);
    void Constant(const std::string& name, const std::vector<double>& values, const std::string& origin);
    void IntegerConstant(const std::string& name, unsigned long long value, const std::string& origin);
    // A table of rows: "alignas(16) const double name[rows][columns] = {...};"
    // after its comment; rows of fewer values are padded with 0.0 up to
    // `columns` (to keep a row 16-byte aligned).
    void Table(const std::string& declaration, const std::vector<std::vector<double>>& rows,
               unsigned columns);
    const std::string& name() const { return name_; }
    std::string Text() const;

private:
    std::string name_;
    std::string body_;
    std::string purpose_;
};

// The families' headers.
Header SinCosTables();
Header LogTables();
Header Exp2Tables();

}  // namespace tablegen
