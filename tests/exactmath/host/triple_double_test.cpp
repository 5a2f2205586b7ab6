// The triple-double arithmetic of ExactMathCore.h against MPFR: each
// operation's result is normalized and within its stated error bound of the
// exact result (Renormalize3 and RoundToNearest exactly), on random
// operands of every sign and a wide range of magnitudes, on operands at the
// edges of normalization (mid a whole ulp of hi, hi a power of two with a
// mid of the other sign) and on sums that cancel.
#include <gtest/gtest.h>

#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ExactMathCore.h"

namespace {

using exactmath::core::TD;

// An exact real: 4000 bits hold any sum or product of the doubles here.
class Exact {
public:
    Exact() {
        mpfr_init2(v_, 4000);
        mpfr_set_zero(v_, 1);
    }
    explicit Exact(TD a) : Exact() {
        for (double d : {a.hi, a.mid, a.lo}) mpfr_add_d(v_, v_, d, MPFR_RNDN);
    }
    ~Exact() { mpfr_clear(v_); }
    Exact(const Exact&) = delete;
    Exact& operator=(const Exact&) = delete;
    mpfr_ptr get() { return v_; }

private:
    mpfr_t v_;
};

double Ulp(double x) {
    int e;
    std::frexp(x, &e);  // |x| in [2^(e-1), 2^e)
    return std::ldexp(1.0, e - 53);
}

// |mid| <= ulp(hi), |lo| <= ulp(mid), zeros only at the end.
bool Normalized(TD a) {
    if (a.hi == 0) return a.mid == 0 && a.lo == 0;
    if (a.mid == 0) return a.lo == 0;
    return std::fabs(a.mid) <= Ulp(a.hi) && std::fabs(a.lo) <= Ulp(a.mid);
}

std::string Show(TD a) {
    char text[120];
    std::snprintf(text, sizeof text, "{%a, %a, %a}", a.hi, a.mid, a.lo);
    return text;
}

// |got - exact| / scale, as a double (log2 of it is the bits of accuracy).
double ErrorOver(TD got, Exact& exact, double scale) {
    Exact diff(got);
    mpfr_sub(diff.get(), diff.get(), exact.get(), MPFR_RNDN);
    return std::fabs(mpfr_get_d(diff.get(), MPFR_RNDN)) / scale;
}

// A random normalized triple-double of magnitude about 2^e: most with the
// parts each the nearest double to the rest, some at the edges (mid a
// whole ulp of hi, lo a whole ulp of mid, hi a power of two).
TD RandomTD(std::mt19937_64& rng, int e) {
    std::uniform_real_distribution<double> unit(1, 2), symmetric(-1, 1);
    const double hi = std::ldexp((rng() % 8 == 0) ? 1.0 : unit(rng), e) * ((rng() & 1) ? -1 : 1);
    double mid, lo;
    switch (rng() % 4) {
        case 0:  // the edges
            mid = Ulp(hi) * ((rng() & 1) ? -1 : 1);
            lo = Ulp(mid) * ((rng() & 1) ? -1 : 1);
            break;
        case 1:  // within a whole ulp
            mid = Ulp(hi) * symmetric(rng);
            lo = Ulp(mid) * symmetric(rng);
            break;
        default:  // within half an ulp, as Parts gives
            mid = Ulp(hi) * 0.5 * symmetric(rng);
            lo = Ulp(mid) * 0.5 * symmetric(rng);
            break;
    }
    const TD a{hi, mid, lo};
    EXPECT_TRUE(Normalized(a)) << Show(a);
    return a;
}

int RandomExponent(std::mt19937_64& rng) { return static_cast<int>(rng() % 201) - 100; }

TEST(TripleDouble, Renormalize3IsExactAndNormalizedForAnyThreeDoubles) {
    std::mt19937_64 rng(0x3d0001);
    std::uniform_real_distribution<double> unit(-2, 2);
    for (int i = 0; i < 300000; ++i) {
        double x[3];
        const int e = RandomExponent(rng);
        for (double& d : x) {
            // Parts of any relative size and order, some cancelling exactly
            // or nearly (the same magnitude, the other sign, a few ulps off).
            d = std::ldexp(unit(rng), e + static_cast<int>(rng() % 120) - 60);
        }
        if (rng() % 4 == 0) x[1] = -x[0] * (1 + (static_cast<double>(rng() % 5) - 2) * 0x1p-52);
        if (rng() % 4 == 0) x[2] = -(x[0] + x[1]);
        if (rng() % 8 == 0) x[rng() % 3] = 0;
        const TD r = exactmath::core::Renormalize3(x[0], x[1], x[2]);
        Exact want, got(r);
        for (double d : x) mpfr_add_d(want.get(), want.get(), d, MPFR_RNDN);
        ASSERT_EQ(mpfr_cmp(got.get(), want.get()), 0) << x[0] << " " << x[1] << " " << x[2] << " -> " << Show(r);
        ASSERT_TRUE(Normalized(r)) << std::hexfloat << x[0] << " " << x[1] << " " << x[2] << " -> " << Show(r);
    }
}

TEST(TripleDouble, AddIsWithin2ToTheMinus154OfTheSumOfTheHighParts) {
    std::mt19937_64 rng(0x3d0002);
    double worst = 0;
    for (int i = 0; i < 300000; ++i) {
        const int e = RandomExponent(rng);
        TD a = RandomTD(rng, e);
        TD b = RandomTD(rng, e - static_cast<int>(rng() % 60));
        switch (rng() % 4) {
            case 0: {  // cancelling: b's hi the negation of a's or a few ulps off,
                       // its mid the negation of a's or any other
                std::uniform_real_distribution<double> symmetric(-0.5, 0.5);
                b.hi = -a.hi * (1 + (static_cast<double>(rng() % 5) - 2) * 0x1p-52);
                b.mid = (b.hi == -a.hi && rng() % 2) ? -a.mid : Ulp(b.hi) * symmetric(rng);
                b.lo = (b.mid == -a.mid && rng() % 2) ? -a.lo : Ulp(b.mid) * symmetric(rng);
                if (b.mid == 0) b.lo = 0;
                ASSERT_TRUE(Normalized(b)) << Show(b);
                break;
            }
            case 1:  // the smaller operand first
                std::swap(a, b);
                break;
            default:
                break;
        }
        const TD r = exactmath::core::Add(a, b);
        Exact want(a), bb(b);
        mpfr_add(want.get(), want.get(), bb.get(), MPFR_RNDN);
        const double error = ErrorOver(r, want, std::fabs(a.hi) + std::fabs(b.hi));
        worst = std::max(worst, error);
        ASSERT_LE(error, 0x1p-154) << Show(a) << " + " << Show(b) << " = " << Show(r);
        ASSERT_TRUE(Normalized(r)) << Show(a) << " + " << Show(b) << " = " << Show(r);
    }
    std::printf("Add: largest error 2^%.1f (|a.hi| + |b.hi|)\n", std::log2(worst));
}

TEST(TripleDouble, MulIsWithin2ToTheMinus152OfTheProductOfTheHighParts) {
    std::mt19937_64 rng(0x3d0003);
    double worst = 0;
    for (int i = 0; i < 300000; ++i) {
        TD a = RandomTD(rng, RandomExponent(rng) / 2), b = RandomTD(rng, RandomExponent(rng) / 2);
        if (rng() % 8 == 0) a = TD{a.hi, 0.0, 0.0};  // a double times a triple-double
        if (rng() % 8 == 0) b = TD{b.hi, b.mid, 0.0};  // a double-double
        const TD r = exactmath::core::Mul(a, b);
        Exact want(a), bb(b);
        mpfr_mul(want.get(), want.get(), bb.get(), MPFR_RNDN);
        const double error = ErrorOver(r, want, std::fabs(a.hi * b.hi));
        worst = std::max(worst, error);
        ASSERT_LE(error, 0x1p-152) << Show(a) << " * " << Show(b) << " = " << Show(r);
        ASSERT_TRUE(Normalized(r)) << Show(a) << " * " << Show(b) << " = " << Show(r);
    }
    std::printf("Mul: largest error 2^%.1f |a.hi b.hi|\n", std::log2(worst));
}

// Values at and next to midpoints between doubles: hi + (half an ulp of hi
// towards either side) with lo nudging the value to either side or not at
// all, and random ones; the answer is MPFR's rounding of the exact value.
TEST(TripleDouble, RoundToNearestRoundsTheExactValue) {
    std::mt19937_64 rng(0x3d0004);
    std::uniform_real_distribution<double> unit(1, 2), symmetric(-1, 1);
    mpfr_t rounded;
    mpfr_init2(rounded, 53);
    int ties = 0;
    for (int i = 0; i < 300000; ++i) {
        const double hi = std::ldexp((rng() % 4 == 0) ? 1.0 : unit(rng), RandomExponent(rng)) * ((rng() & 1) ? -1 : 1);
        // Half the gap to hi's neighbour on the chosen side (a quarter of
        // an ulp below a power of two).
        const bool up = rng() & 1;
        const double towards = std::nextafter(hi, up ? HUGE_VAL : -HUGE_VAL);
        double mid = (towards - hi) / 2;
        if (rng() % 4 == 0) mid = Ulp(hi) * symmetric(rng);
        double lo = 0;
        switch (rng() % 3) {
            case 0: lo = Ulp(mid) * symmetric(rng); break;
            case 1: lo = Ulp(mid) * 0x1p-40 * symmetric(rng); break;
            default: break;
        }
        const TD a{hi, mid, lo};
        if (!Normalized(a)) continue;
        if (mid == (towards - hi) / 2 && lo == 0) ++ties;
        Exact exact(a);
        mpfr_set(rounded, exact.get(), MPFR_RNDN);
        const double want = mpfr_get_d(rounded, MPFR_RNDN);
        const double got = exactmath::core::RoundToNearest(a);
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << Show(a) << ": " << got << " want " << want;
    }
    mpfr_clear(rounded);
    EXPECT_GT(ties, 10000);  // exact ties were among them, decided to even
}

}  // namespace
