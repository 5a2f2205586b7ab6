// exactmath_tablegen: writes or checks the generated headers of the
// exactmath kernels (exactmath/src/*Tables.h).
//
//   exactmath_tablegen <dir>          writes every header into <dir>
//   exactmath_tablegen --check <dir>  compares them with the files in <dir>
//
// The program is built for the build machine with the native tests (see
// exactmath/host/CMakeLists.txt), as <build>/exactmath-host/exactmath_tablegen.
// After changing a family's file here, rebuild and run it on exactmath/src:
//
//   cmake --build build && build/exactmath-host/exactmath_tablegen exactmath/src
//
// The test exactmath_tables_test runs the check: the committed headers are
// exactly what this program prints.
#include "TableGen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tablegen {

// Every Real is allocated at kPrecision bits and starts as +0 (sign argument 1); the operators
// below write their results into such a fresh value.
Real::Real() {
    mpfr_init2(value_, kPrecision);
    mpfr_set_zero(value_, 1);
}
// Exact: a 53-bit double significand fits in 2048 bits, so MPFR_RNDN never has to round here.
Real::Real(double d) {
    mpfr_init2(value_, kPrecision);
    mpfr_set_d(value_, d, MPFR_RNDN);
}
Real::Real(const Real& other) {
    mpfr_init2(value_, kPrecision);
    mpfr_set(value_, other.value_, MPFR_RNDN);
}
// Both sides already hold kPrecision bits, so the copy is exact and nothing is reallocated.
Real& Real::operator=(const Real& other) {
    mpfr_set(value_, other.value_, MPFR_RNDN);
    return *this;
}
Real::~Real() { mpfr_clear(value_); }

namespace {

// r = op(a, b) and r = op(a), rounded to nearest at kPrecision bits.
Real Apply(int (*op)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t), const Real& a, const Real& b) {
    // MPFR rounds op's result once to kPrecision bits; the ternary value it returns, which says
    // whether rounding happened, is dropped.
    Real r;
    op(r.get(), a.get(), b.get(), MPFR_RNDN);
    return r;
}
Real Apply(int (*op)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), const Real& a) {
    Real r;
    op(r.get(), a.get(), MPFR_RNDN);
    return r;
}

}  // namespace

Real operator+(const Real& a, const Real& b) { return Apply(mpfr_add, a, b); }
Real operator-(const Real& a, const Real& b) { return Apply(mpfr_sub, a, b); }
Real operator*(const Real& a, const Real& b) { return Apply(mpfr_mul, a, b); }
Real operator/(const Real& a, const Real& b) { return Apply(mpfr_div, a, b); }
Real operator-(const Real& a) { return Apply(mpfr_neg, a); }
Real Sin(const Real& x) { return Apply(mpfr_sin, x); }
Real Cos(const Real& x) { return Apply(mpfr_cos, x); }
Real Log(const Real& x) { return Apply(mpfr_log, x); }
Real Exp2(const Real& x) { return Apply(mpfr_exp2, x); }
Real Pi() {
    Real r;
    mpfr_const_pi(r.get(), MPFR_RNDN);
    return r;
}
// n! is exact while it fits in 2048 bits; 16!, the largest that SharedTables uses, is below 2^45.
Real Factorial(unsigned n) {
    Real r;
    mpfr_fac_ui(r.get(), n, MPFR_RNDN);
    return r;
}
Real Scale(const Real& x, long e) {
    Real r;
    mpfr_mul_2si(r.get(), x.get(), e, MPFR_RNDN);
    return r;
}

// Setting x into a variable of `bits` precision rounds once from the 2048-bit value, so there is
// no double rounding through 53 bits; SinCosTables uses 26 bits for B1.
double NearestWithBits(const Real& x, int bits) {
    mpfr_t t;
    mpfr_init2(t, bits);
    mpfr_set(t, x.get(), MPFR_RNDN);
    const double d = mpfr_get_d(t, MPFR_RNDN);  // exact: bits <= 53
    mpfr_clear(t);
    return d;
}

double Nearest(const Real& x) { return NearestWithBits(x, 53); }

// x is scaled to units of 2^exponent, rounded to an integer with ties to even, and scaled back
// exactly. Example: pi/256 with exponent -24 scales to pi 2^16 = 205887.4..., which rounds to
// 205887, an 18-bit integer, giving 205887 2^-24.
double NearestMultiple(const Real& x, long exponent) {
    Real scaled = Scale(x, -exponent);
    mpfr_rint(scaled.get(), scaled.get(), MPFR_RNDN);
    return Nearest(Scale(scaled, exponent));
}

// Each part is at most half an ulp of the one before. An x that a double holds exactly, such as
// 1/0! = 1, yields {1.0, 0.0}, and Hex prints the trailing zero as 0.0.
std::vector<double> Parts(const Real& x, int count) {
    std::vector<double> parts;
    Real rest = x;
    for (int i = 0; i < count; ++i) {
        parts.push_back(Nearest(rest));
        rest = rest - Real(parts.back());  // exact at 2048 bits
    }
    return parts;
}

// Each step shifts rest up 64 bits, takes its floor as the next word in [0, 2^64) and keeps the
// fraction in [0, 1). For 2/pi at 2048 bits, 24 words read 1536 of its fraction bits.
std::vector<unsigned long long> FractionWords(const Real& x, int count) {
    static_assert(sizeof(unsigned long) == 8, "a word is read as an unsigned long");
    std::vector<unsigned long long> words;
    Real rest = x;
    for (int i = 0; i < count; ++i) {
        rest = Scale(rest, 64);
        Real word;
        mpfr_rint_floor(word.get(), rest.get(), MPFR_RNDN);
        words.push_back(mpfr_get_ui(word.get(), MPFR_RNDN));
        rest = rest - word;
    }
    return words;
}

// Zeros keep their sign. Subnormals, infinities and NaNs end the program with code 2 because the
// printed form assumes a leading 1 bit. Example: 0.5 has biased exponent 1022 and zero fraction,
// giving 0x1.0000000000000p-1.
std::string Hex(double d) {
    if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
    unsigned long long bits;
    std::memcpy(&bits, &d, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased == 0 || biased == 0x7FF) {
        std::fprintf(stderr, "a table entry is subnormal, infinite or NaN: %a\n", d);
        std::exit(2);
    }
    char text[40];
    std::snprintf(text, sizeof text, "%s0x1.%013llxp%+d", (bits >> 63) ? "-" : "",
                  bits & ((1ull << 52) - 1), biased - 1023);
    return text;
}

// Prints 16 uppercase hex digits, zero-padded, followed by ULL: 21 characters plus the terminator
// fit in 24.
std::string HexWord(unsigned long long w) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llXULL", w);
    return text;
}

// Adds no trailing comma; an empty vector prints {}.
std::string Row(const std::vector<double>& values) {
    std::string text = "{";
    for (size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + Hex(values[i]);
    return text + "}";
}

Header::Header(const std::string& name, const std::string& purpose) : name_(name), purpose_(purpose) {}

// Runs of whitespace collapse to single spaces. A line holds at most 77 characters so that with
// the three-character prefix it fits 80, and a single longer word gets a line of its own,
// unbroken. Empty or blank text adds nothing.
void Header::Comment(const std::string& text) {
    // Words wrapped at 80 columns, "// " before each line.
    std::istringstream words(text);
    std::string word, line;
    while (words >> word) {
        if (!line.empty() && line.size() + 1 + word.size() > 77) {
            body_ += "// " + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) body_ += "// " + line + "\n";
}

void Header::Line(const std::string& text) { body_ += text + "\n"; }

void Header::Constant(const std::string& name, double value, const std::string& origin) {
    Comment(origin);
    Line("constexpr double " + name + " = " + Hex(value) + ";");
}

void Header::Constant(const std::string& name, const std::vector<double>& values,
                      const std::string& origin) {
    Comment(origin);
    Line("constexpr double " + name + "[" + std::to_string(values.size()) + "] = " + Row(values) + ";");
}

void Header::IntegerConstant(const std::string& name, unsigned long long value,
                             const std::string& origin) {
    Comment(origin);
    Line("constexpr uint64_t " + name + " = " + HexWord(value) + ";");
}

// row is a copy, so padding never changes the caller's rows; a row longer than columns is printed
// whole.
void Header::Table(const std::string& declaration, const std::vector<std::vector<double>>& rows,
                   unsigned columns) {
    Line(declaration + " = {");
    for (std::vector<double> row : rows) {
        while (row.size() < columns) row.push_back(0.0);
        Line("    " + Row(row) + ",");
    }
    Line("};");
}

// <cstdint> is included for the uint64_t of kTwoOverPiBits and IntegerConstant. The text depends
// only on the generator, and the check compares it byte for byte.
std::string Header::Text() const {
    std::string text = "// " + purpose_ + "\n//\n";
    text +=
        "// Generated by exactmath/tablegen from exact values computed with MPFR;\n"
        "// change the generator and run it (see tablegen/TableGen.cpp), not this\n"
        "// file: a test checks that the two agree.\n"
        "#pragma once\n\n#include <cstdint>\n\nnamespace exactmath {\nnamespace tables {\n\n";
    return text + body_ + "\n}  // namespace tables\n}  // namespace exactmath\n";
}

}  // namespace tablegen

int main(int argc, char** argv) {
    using namespace tablegen;
    // Only two forms are accepted, `<dir>` and `--check <dir>`; any other argument list gets the
    // usage text and exit code 2.
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: %s [--check] <exactmath/src>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[argc - 1];
    int differing = 0;
    // Check mode goes on past a differing header, so every stale file is reported in one run.
    for (const Header& header : {SinCosTables(), LogTables(), Exp2Tables()}) {
        const std::string path = dir + "/" + header.name();
        const std::string text = header.Text();
        if (!check) {
            // Binary mode writes newlines unconverted on every platform, matching the binary read
            // of check mode.
            std::ofstream out(path, std::ios::binary);
            out << text;
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            std::printf("wrote %s\n", path.c_str());
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        // A missing or unreadable file reads as empty text, so it counts as differing rather than
        // as an error.
        const std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (committed == text) {
            std::printf("%s: unchanged\n", path.c_str());
            continue;
        }
        ++differing;
        // The first line that differs, to say where.
        std::istringstream a(committed), b(text);
        std::string lineA, lineB;
        int number = 1;
        while (true) {
            const bool moreA = static_cast<bool>(std::getline(a, lineA));
            const bool moreB = static_cast<bool>(std::getline(b, lineB));
            if (!moreA && !moreB) break;
            // When one text runs out first, its side is shown as (end).
            if (!moreA || !moreB || lineA != lineB) {
                std::printf("%s differs from the generator's output at line %d:\n  file:      %s\n  generated: %s\n",
                            path.c_str(), number, moreA ? lineA.c_str() : "(end)", moreB ? lineB.c_str() : "(end)");
                break;
            }
            ++number;
        }
    }
    // Exits with 1 when any header differs and 0 when all match.
    return differing ? 1 : 0;
}
