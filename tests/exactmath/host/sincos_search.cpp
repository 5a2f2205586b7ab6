// sincos_search: finds arguments whose sine or cosine lies close to a
// midpoint between two doubles (hard to round), and arguments close to
// multiples of pi/2 (hard to reduce), and writes them as lists for
// exactmath_worst_cases_test (data/searches/<function>-<search>.txt).
//
//   <build>/exactmath-host/tests/sincos_search <folder> [search ...]
//
// writes the lists of the searches named (all when none is) into <folder>,
// normally tests/exactmath/host/data/searches; a few minutes on 4 threads.
// Hardness: the distance of the exact value to the nearest midpoint,
// relative to the value, from MPFR at 256 bits; a stage of the kernels with
// a relative error below that decides the argument.
//
// The searches:
//  - tiny-sin: 2^-26 <= x < 2^-16. sin x = x - c ulps of x, c = (x - sin
//    x) / ulp(x) grows slowly (by about x^2/2 a step), so the arguments
//    whose sine is nearly a midpoint are those next to where c crosses
//    k + 1/2 (k + 1/4 and k + 3/4 where sin x falls a binade below x): each
//    crossing solved (Newton's method in MPFR), its two neighbouring doubles
//    kept if harder than 2^-98. Every such argument of the range is found.
//  - tiny-cos: 2^-27 <= x < 2^-16 (the cosine's hard cases near 3e-7 rad
//    among them). cos x = 1 - (k + 1/2) 2^-53 is a midpoint; x = acos of it
//    for every k, the two doubles around it kept if harder than 2^-98.
//    Every such argument of the range is found.
//  - near-one: sin x near (m + 1/2) pi and cos x near m pi (m = 0..3, value
//    near +-1, at 2^-26.5 <= |t| < 2^-18.5 from the multiple): the same
//    midpoints of 1 - |value|, kept if harder than 2^-85.
//  - half-pi-multiples: for every binade of the doubles from 1 up, the
//    doubles closest to a multiple of pi/2 (candidates from the continued
//    fraction of 2^e 2/pi: the convergents' denominators, their multiples
//    and the intermediate fractions in the binade), the best two of each
//    binade: the reduction's hardest arguments.
//  - row-boundaries: the doubles around +-(k + 1/2) pi/256, where the kernels
//    change rows and x 256/pi rounded may give either k (then |z| is a
//    little over pi/512): k = 0..511 and one k per quarter octave up to
//    2^46.
//  - noise: all 2^32 angles u 6.2831853072 (u = n 2^-32) of the white
//    noise: the fast path filters, MPFR measures the ones it hands over;
//    the hardest kept.
//  - tone: the phases of tones (phase = inc + phase, never wrapped) at
//    1 kHz for 44.1 to 768 kHz and 440 and 997 Hz at 48 kHz, 2^28 samples
//    each; the hardest kept.
//  - sweep: the phases of linear sweeps 20 Hz to 20 kHz and back over 60 s
//    at 48 and 768 kHz in 512-frame buffers (wrapped below 2 pi after each
//    buffer, as the sweep does); the hardest kept.
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ExactMathInternal.h"
#include "MidpointDistance.h"
#include "MpfrReference.h"

namespace {

const int kPrecision = 256;

struct Found {
    double x;
    double hardness;  // log2 of the relative distance to the nearest midpoint
    std::string note;
};

// One thread's MPFR numbers.
struct Mpfr {
    mpfr_t x, y, t, u;
    Mpfr() {
        mpfr_inits2(kPrecision, x, y, t, u, static_cast<mpfr_ptr>(nullptr));
    }
    ~Mpfr() { mpfr_clears(x, y, t, u, static_cast<mpfr_ptr>(nullptr)); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;

    // log2 of |f(a) - nearest midpoint| / |f(a)|; 0 where there is none to
    // measure (sin 0).
    double Hardness(bool cosine, double a) {
        mpfr_set_d(x, a, MPFR_RNDN);
        if (cosine) mpfr_cos(y, x, MPFR_RNDN);
        else mpfr_sin(y, x, MPFR_RNDN);
        const double distance = midpoint::RelativeDistance(y, t, u);
        return distance > 0 ? std::log2(distance) : 0;
    }
};

// Runs work(i, mpfr) for i < count on a few threads.
template <typename Work> void ParallelFor(uint64_t count, Work work) {
    mpfrref::ParallelFor<Mpfr>(count, mpfrref::DefaultThreads(), work);
}

// The two doubles around v (one if v is a double).
void Around(mpfr_t v, double& below, double& above) {
    below = mpfr_get_d(v, MPFR_RNDD);
    above = mpfr_get_d(v, MPFR_RNDU);
}

struct List {
    std::string function;  // "sin" or "cos"
    std::string name;
    std::string description;
    std::vector<Found> found;
    std::mutex lock;

    void Add(double x, double hardness, const std::string& note = "") {
        std::lock_guard<std::mutex> guard(lock);
        found.push_back(Found{x, hardness, note});
    }
    // Keeps the `count` hardest (all when count is 0), each argument once,
    // ordered by argument.
    void Keep(size_t count) {
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return a.x < b.x || (a.x == b.x && a.hardness < b.hardness);
        });
        found.erase(std::unique(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.x == b.x; }),
                    found.end());
        if (count != 0 && found.size() > count) {
            std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.hardness < b.hardness; });
            found.resize(count);
            std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.x < b.x; });
        }
    }
    bool Write(const std::string& folder) {
        const std::string path = folder + "/" + function + "-" + name + ".txt";
        FILE* out = std::fopen(path.c_str(), "w");
        if (!out) return false;
        double hardest = 0;
        for (const Found& f : found) hardest = std::min(hardest, f.hardness);
        std::string text = description;
        // The comment wrapped at 78 columns after "# ".
        std::string line;
        for (size_t i = 0; i <= text.size(); ++i) {
            const size_t end = text.find(' ', i);
            const std::string word = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
            if (!line.empty() && line.size() + 1 + word.size() > 76) {
                std::fprintf(out, "# %s\n", line.c_str());
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
            if (end == std::string::npos) break;
            i = end;
        }
        if (!line.empty()) std::fprintf(out, "# %s\n", line.c_str());
        std::fprintf(out, "# Found by sincos_search %s (tests/exactmath/host/sincos_search.cpp):\n"
                          "# %zu arguments, each with log2 of the distance of its %s to the nearest\n"
                          "# midpoint, relative (the hardest 2^%.1f).\n",
                     name.c_str(), found.size(), function.c_str(), hardest);
        for (const Found& f : found) {
            std::fprintf(out, "%a  # 2^%.1f%s%s\n", f.x, f.hardness, f.note.empty() ? "" : ", ", f.note.c_str());
        }
        std::fclose(out);
        std::printf("wrote %s: %zu arguments, the hardest 2^%.1f\n", path.c_str(), found.size(), hardest);
        return true;
    }
};

// ---- tiny-sin ----

void TinySin(List& list) {
    // Crossings of c = (x - sin x) / ulp(x) through the values that put sin x
    // on a midpoint, binade by binade: k + 1/2 where sin x stays in x's
    // binade, k + 1/4 and k + 3/4 (the midpoints of the binade below) where it
    // falls below 2^e.
    struct Target {
        int e;
        double c;  // the value of c, below 2^33 (exact)
    };
    std::vector<Target> targets;
    for (int e = -26; e < -16; ++e) {
        const double ulp = std::ldexp(1.0, e - 52);
        const double lo = std::ldexp(1.0, e), hi = std::ldexp(1.0, e + 1);
        // c at the binade's ends (from doubles: only the range matters).
        const double c0 = (lo - std::sin(lo)) / ulp, c1 = (hi - std::sin(hi)) / ulp;
        for (double k = std::floor(c0 * 4) / 4; k <= c1 + 1; k += 0.25) {
            if (std::fmod(k, 1.0) != 0.0) targets.push_back(Target{e, k});
        }
    }
    ParallelFor(targets.size(), [&](uint64_t i, Mpfr& m) {
        const Target& target = targets[i];
        const double ulp = std::ldexp(1.0, target.e - 52);
        // Solve x - sin x = c ulp by Newton's method from (6 c ulp)^(1/3).
        mpfr_t x, f, d, goal;
        mpfr_inits2(kPrecision, x, f, d, goal, static_cast<mpfr_ptr>(nullptr));
        mpfr_set_d(goal, target.c, MPFR_RNDN);
        mpfr_mul_d(goal, goal, ulp, MPFR_RNDN);
        mpfr_mul_ui(x, goal, 6, MPFR_RNDN);
        mpfr_cbrt(x, x, MPFR_RNDN);
        for (int it = 0; it < 12; ++it) {
            mpfr_sin(f, x, MPFR_RNDN);
            mpfr_sub(f, x, f, MPFR_RNDN);
            mpfr_sub(f, f, goal, MPFR_RNDN);
            mpfr_cos(d, x, MPFR_RNDN);
            mpfr_ui_sub(d, 1, d, MPFR_RNDN);
            mpfr_div(f, f, d, MPFR_RNDN);
            mpfr_sub(x, x, f, MPFR_RNDN);
        }
        double below, above;
        Around(x, below, above);
        mpfr_clears(x, f, d, goal, static_cast<mpfr_ptr>(nullptr));
        for (double a : {below, above}) {
            if (a < std::ldexp(1.0, target.e) || a >= std::ldexp(1.0, target.e + 1)) continue;
            const double h = m.Hardness(false, a);
            if (h < -98) {
                list.Add(a, h);
                list.Add(-a, h);
            }
        }
    });
    list.Keep(0);
}

// ---- tiny-cos and near-one ----

// The arguments next to center + sign t with 1 - |f| = (k + 1/2) 2^-53 for
// k in [kFirst, kLast), t = acos(1 - (k + 1/2) 2^-53); kept if harder than
// 2^limit.
void MidpointsNearOne(List& list, bool cosine, mpfr_t center, int sign, uint64_t kFirst, uint64_t kLast,
                      double limit, const std::string& note) {
    ParallelFor(kLast - kFirst, [&](uint64_t i, Mpfr& m) {
        mpfr_t v;
        mpfr_init2(v, kPrecision);
        // 1 - (k + 1/2) 2^-53, exact at this precision.
        mpfr_set_ui(v, 2 * (kFirst + i) + 1, MPFR_RNDN);
        mpfr_mul_2si(v, v, -54, MPFR_RNDN);
        mpfr_ui_sub(v, 1, v, MPFR_RNDN);
        mpfr_acos(v, v, MPFR_RNDN);
        if (sign < 0) mpfr_neg(v, v, MPFR_RNDN);
        mpfr_add(v, v, center, MPFR_RNDN);
        double below, above;
        Around(v, below, above);
        mpfr_clear(v);
        for (double a : {below, above}) {
            const double h = m.Hardness(cosine, a);
            if (h < limit) list.Add(a, h, note);
        }
    });
}

void TinyCos(List& list) {
    mpfr_t zero;
    mpfr_init2(zero, kPrecision);
    mpfr_set_zero(zero, 1);
    // 1 - cos x below (2^-16)^2 / 2 = 2^-33: k below 2^20.
    MidpointsNearOne(list, true, zero, 1, 0, 1u << 20, -98, "");
    mpfr_clear(zero);
    for (size_t i = 0, n = list.found.size(); i < n; ++i) list.found.push_back({-list.found[i].x, list.found[i].hardness, ""});
    list.Keep(0);
}

void NearOne(List& list, bool cosine) {
    mpfr_t center;
    mpfr_init2(center, kPrecision);
    for (int m = cosine ? 1 : 0; m <= (cosine ? 4 : 3); ++m) {
        // (m + 1/2) pi for the sine, m pi for the cosine.
        mpfr_const_pi(center, MPFR_RNDN);
        mpfr_mul_d(center, center, cosine ? m : m + 0.5, MPFR_RNDN);
        char note[40];
        std::snprintf(note, sizeof note, "%s pi", cosine ? std::to_string(m).c_str() : (std::to_string(2 * m + 1) + "/2").c_str());
        // |t| from 2^-26.5 (k = 0) to 2^-18.5 (k < 2^16).
        for (int sign : {-1, 1}) MidpointsNearOne(list, cosine, center, sign, 0, 1u << 16, -85, note);
    }
    mpfr_clear(center);
    list.Keep(0);
}

// ---- half-pi-multiples ----

// For the binade [2^e, 2^(e+1)) (x = M 2^(e-52), M in [2^52, 2^53)): the
// candidates M for the smallest |x - j pi/2|, from the continued fraction of
// beta = 2^(e-52) 2/pi modulo 1 (|x - j pi/2| = pi/2 ||M beta||).
void HalfPiMultiples(List& sinList, List& cosList) {
    ParallelFor(1024, [&](uint64_t ei, Mpfr&) {
        const int e = static_cast<int>(ei);
        const long precision = 1400 + 200;
        mpfr_t beta, r, a, v, w;
        mpfr_inits2(precision, beta, r, a, v, w, static_cast<mpfr_ptr>(nullptr));
        mpfr_const_pi(beta, MPFR_RNDN);
        mpfr_ui_div(beta, 2, beta, MPFR_RNDN);
        mpfr_mul_2si(beta, beta, e - 52, MPFR_RNDN);
        mpfr_frac(beta, beta, MPFR_RNDN);
        // Convergents p/q of beta, q < 2^53.
        std::vector<unsigned __int128> q{1, 0};  // q[-2], q[-1]
        mpfr_set(r, beta, MPFR_RNDN);
        std::vector<unsigned __int128> denominators;
        for (int n = 0; n < 200; ++n) {
            mpfr_rint_floor(a, r, MPFR_RNDN);
            const double an = mpfr_get_d(a, MPFR_RNDN);
            if (an > 1e30) break;
            const unsigned __int128 aq = static_cast<unsigned __int128>(an);
            const unsigned __int128 qn = aq * q[q.size() - 1] + q[q.size() - 2];
            denominators.push_back(qn);
            q.push_back(qn);
            if (qn >= (static_cast<unsigned __int128>(1) << 54)) break;
            mpfr_sub(r, r, a, MPFR_RNDN);
            if (mpfr_zero_p(r)) break;
            mpfr_ui_div(r, 1, r, MPFR_RNDN);
        }
        // Candidates: multiples t q_n and intermediate fractions q_(n-1) + j q_n
        // landing in [2^52, 2^53), the ones nearest the binade's ends.
        const unsigned __int128 lo = static_cast<unsigned __int128>(1) << 52, hi = lo << 1;
        std::vector<uint64_t> candidates;
        auto consider = [&](unsigned __int128 m) {
            if (m >= lo && m < hi) candidates.push_back(static_cast<uint64_t>(m));
        };
        for (size_t n = 0; n < denominators.size(); ++n) {
            const unsigned __int128 qn = denominators[n];
            if (qn == 0 || qn >= hi) continue;
            const unsigned __int128 qprev = n > 0 ? denominators[n - 1] : 0;
            // t q_n + s q_(n-1), |s| <= 2, for the t nearest both ends of the
            // binade: the multiples and the intermediate fractions.
            for (int s = -2; s <= 2; ++s) {
                const __int128 offset = static_cast<__int128>(s) * static_cast<__int128>(qprev);
                const __int128 first = (static_cast<__int128>(lo) - offset + static_cast<__int128>(qn) - 1) /
                                       static_cast<__int128>(qn);
                const __int128 last = (static_cast<__int128>(hi) - 1 - offset) / static_cast<__int128>(qn);
                for (__int128 t = first; t <= last && t < first + 3; ++t) {
                    if (t > 0) consider(static_cast<unsigned __int128>(t * static_cast<__int128>(qn) + offset));
                }
                for (__int128 t = last; t >= first && t > last - 3; --t) {
                    if (t > 0) consider(static_cast<unsigned __int128>(t * static_cast<__int128>(qn) + offset));
                }
            }
        }
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        // ||M beta|| for each: the best two.
        std::vector<std::pair<double, uint64_t>> scored;
        for (uint64_t m : candidates) {
            mpfr_mul_ui(v, beta, static_cast<unsigned long>(m), MPFR_RNDN);
            mpfr_rint(w, v, MPFR_RNDN);
            mpfr_sub(v, v, w, MPFR_RNDN);
            mpfr_abs(v, v, MPFR_RNDN);
            mpfr_const_pi(w, MPFR_RNDN);
            mpfr_mul(v, v, w, MPFR_RNDN);
            mpfr_div_2ui(v, v, 1, MPFR_RNDN);
            scored.push_back({std::log2(mpfr_get_d(v, MPFR_RNDN)), m});
        }
        mpfr_clears(beta, r, a, v, w, static_cast<mpfr_ptr>(nullptr));
        std::sort(scored.begin(), scored.end());
        Mpfr hard;
        for (size_t i = 0; i < scored.size() && i < 2; ++i) {
            const double x = std::ldexp(static_cast<double>(scored[i].second), e - 52);
            char note[64];
            std::snprintf(note, sizeof note, "2^%.1f from a multiple of pi/2", scored[i].first);
            sinList.Add(x, hard.Hardness(false, x), note);
            cosList.Add(x, hard.Hardness(true, x), note);
        }
    });
    sinList.Keep(0);
    cosList.Keep(0);
}

// ---- row-boundaries ----

void RowBoundaries(List& sinList, List& cosList) {
    std::vector<double> ks;
    for (int k = 0; k < 512; ++k) ks.push_back(k);
    for (int j = 37; j <= 4 * 46; ++j) ks.push_back(std::floor(std::pow(2.0, j / 4.0)));
    ParallelFor(ks.size(), [&](uint64_t i, Mpfr& m) {
        mpfr_t v;
        mpfr_init2(v, kPrecision);
        mpfr_const_pi(v, MPFR_RNDN);
        mpfr_mul_d(v, v, ks[i] + 0.5, MPFR_RNDN);  // exact: k + 1/2 below 2^52
        mpfr_div_2ui(v, v, 8, MPFR_RNDN);
        double below, above;
        Around(v, below, above);
        mpfr_clear(v);
        for (double a : {below, above, -below, -above}) {
            sinList.Add(a, m.Hardness(false, a));
            cosList.Add(a, m.Hardness(true, a));
        }
    });
    sinList.Keep(0);
    cosList.Keep(0);
}

// ---- noise, tone, sweep: sequences filtered by the fast path ----

// The arguments of `source` (each block of up to 4096 filled by it) that the
// fast path hands over, measured; those harder than 2^limit kept.
void Filtered(List& list, bool cosine, uint64_t blocks, const std::function<unsigned(uint64_t, double*)>& source,
              double limit, const std::string& note) {
    ParallelFor(blocks, [&](uint64_t b, Mpfr& m) {
        std::vector<double> x(4096);
        const unsigned n = source(b, x.data());
        for (unsigned i = 0; i + 1 < n; i += 2) {
            __m128d r;
            const int undecided = cosine ? exactmath::CosPairFast(_mm_loadu_pd(&x[i]), r)
                                         : exactmath::SinPairFast(_mm_loadu_pd(&x[i]), r);
            for (int lane = 0; lane < 2; ++lane) {
                if (!(undecided & (1 << lane))) continue;
                const double h = m.Hardness(cosine, x[i + lane]);
                if (h < limit) list.Add(x[i + lane], h, note);
            }
        }
    });
}

void Noise(List& list, bool cosine) {
    // u = n 2^-32 for n = 0 .. 2^32 - 1, angle u 6.2831853072, 2^20 blocks.
    Filtered(list, cosine, 1u << 20, [](uint64_t b, double* x) {
        for (unsigned i = 0; i < 4096; ++i) x[i] = static_cast<double>(b * 4096 + i) * 0x1p-32 * 6.2831853072;
        return 4096u;
    }, -78, "");
    list.Keep(200);
}

void Tone(List& list, bool cosine) {
    const double kTwoPi = 6.283185307179586;
    const double tones[][2] = {{44100, 1000}, {48000, 1000}, {96000, 1000}, {192000, 1000},
                               {384000, 1000}, {768000, 1000}, {48000, 440},  {48000, 997}};
    for (const auto& tone : tones) {
        const double inc = kTwoPi / (tone[0] / tone[1]);
        // The running sum, one sequential pass in blocks: 2^16 blocks of
        // 4096 (2^28 samples), each started from the sum that ends the one
        // before.
        const uint64_t blocks = 1u << 16;
        std::vector<double> starts(blocks);
        double phase = 0;
        for (uint64_t b = 0; b < blocks; ++b) {
            starts[b] = phase;
            for (int i = 0; i < 4096; ++i) phase = inc + phase;
        }
        char note[48];
        std::snprintf(note, sizeof note, "%g Hz at %g Hz", tone[1], tone[0]);
        Filtered(list, cosine, blocks, [&](uint64_t b, double* x) {
            double p = starts[b];
            for (unsigned i = 0; i < 4096; ++i) x[i] = p = inc + p;
            return 4096u;
        }, -76, note);
    }
    list.Keep(300);
}

void Sweep(List& list, bool cosine) {
    const double kTwoPi = 6.283185307179586;
    for (double rate : {48000.0, 768000.0}) {
        for (bool up : {true, false}) {
            // The linear sweep's recurrences (SineSweep.cpp), 60 s.
            const unsigned F = 512;
            const unsigned B = static_cast<unsigned>(std::floor(rate * 60 / F + 0.5));
            const double incStart = kTwoPi / (rate / (up ? 20.0 : 20000.0));
            const double incEnd = kTwoPi / (rate / (up ? 20000.0 : 20.0));
            const double step = (incStart - incEnd) / (F * (B + 1));
            std::vector<double> phases;
            phases.reserve(static_cast<size_t>(B) * F);
            double phase = 0, inc = incStart;
            for (unsigned b = 0; b < B; ++b) {
                for (unsigned i = 0; i < F; ++i) {
                    phases.push_back(phase);
                    phase += inc;
                    inc -= step;
                }
                if (phase >= kTwoPi) phase = std::fmod(phase, kTwoPi);
            }
            char note[64];
            std::snprintf(note, sizeof note, "sweep %s at %g Hz", up ? "20 Hz to 20 kHz" : "20 kHz to 20 Hz", rate);
            Filtered(list, cosine, (phases.size() + 4095) / 4096, [&](uint64_t b, double* x) {
                const size_t first = b * 4096, n = std::min<size_t>(4096, phases.size() - first);
                std::memcpy(x, &phases[first], n * sizeof(double));
                return static_cast<unsigned>(n);
            }, -73, note);
        }
    }
    list.Keep(300);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [tiny-sin tiny-cos near-one half-pi-multiples row-boundaries noise tone sweep]\n",
                     argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<std::string> wanted(argv + 2, argv + argc);
    auto want = [&](const char* name) { return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end(); };
    bool ok = true;
    auto write = [&](List& list) { ok = list.Write(folder) && ok; };
    if (want("tiny-sin")) {
        List l{"sin", "tiny", "Tiny arguments, 2^-26 <= |x| < 2^-16, whose sine lies within 2^-98 of a midpoint: every one of the range (the crossings of (x - sin x) / ulp(x) through the midpoints' offsets).", {}, {}};
        TinySin(l);
        write(l);
    }
    if (want("tiny-cos")) {
        List l{"cos", "tiny", "Tiny arguments, 2^-27 <= |x| < 2^-16 (3e-7 rad among them), whose cosine lies within 2^-98 of a midpoint: every one of the range (the two doubles around acos of each midpoint below 1).", {}, {}};
        TinyCos(l);
        write(l);
    }
    if (want("near-one")) {
        List s{"sin", "near-one", "Arguments 2^-26.5 to 2^-18.5 from (m + 1/2) pi, m = 0..3, whose sine (near +-1) lies within 2^-85 of a midpoint (the two doubles around each solution of 1 - |sin x| = (k + 1/2) 2^-53).", {}, {}};
        NearOne(s, false);
        write(s);
        List c{"cos", "near-one", "Arguments 2^-26.5 to 2^-18.5 from m pi, m = 1..4, whose cosine (near +-1) lies within 2^-85 of a midpoint (the two doubles around each solution of 1 - |cos x| = (k + 1/2) 2^-53).", {}, {}};
        NearOne(c, true);
        write(c);
    }
    if (want("half-pi-multiples")) {
        List s{"sin", "half-pi-multiples", "The doubles closest to multiples of pi/2, two per binade from 1 to the largest (candidates from the continued fraction of 2^e 2/pi), with their distance to the multiple: the hardest arguments for the reduction.", {}, {}};
        List c{"cos", "half-pi-multiples", s.description, {}, {}};
        HalfPiMultiples(s, c);
        write(s);
        write(c);
    }
    if (want("row-boundaries")) {
        List s{"sin", "row-boundaries", "The two doubles around +-(k + 1/2) pi/256 for k = 0..511 and one k per quarter octave up to 2^46: where the kernels change rows of their tables, and x 256/pi rounded may give either k.", {}, {}};
        List c{"cos", "row-boundaries", s.description, {}, {}};
        RowBoundaries(s, c);
        write(s);
        write(c);
    }
    for (bool cosine : {false, true}) {
        const std::string f = cosine ? "cos" : "sin";
        if (want("noise")) {
            List l{f, "noise", "The hardest (within 2^-78 of a midpoint, at most 200) of the white noise's 2^32 angles u 6.2831853072 (u = n 2^-32) for the " + f + " (the fast path's hand-overs measured).", {}, {}};
            Noise(l, cosine);
            write(l);
        }
        if (want("tone")) {
            List l{f, "tone", "The hardest (within 2^-76, at most 300) phases of tones (phase = inc + phase, inc = 2 pi / (rate / frequency), never wrapped) over their first 2^28 samples: 1 kHz at 44.1 to 768 kHz, 440 and 997 Hz at 48 kHz, for the " + f + ".", {}, {}};
            Tone(l, cosine);
            write(l);
        }
        if (want("sweep")) {
            List l{f, "sweep", "The hardest (within 2^-73, at most 300) phases of linear sweeps between 20 Hz and 20 kHz over 60 s at 48 and 768 kHz (512-frame buffers, wrapped below 2 pi after each), for the " + f + ".", {}, {}};
            Sweep(l, cosine);
            write(l);
        }
    }
    return ok ? 0 : 1;
}
