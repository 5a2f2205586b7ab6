// exactmath_search_log_exp2: searches for log and 2^x arguments whose exact
// values lie close to a midpoint between two doubles, over the ranges the
// generators use, and writes the hardest it finds as lists of
// data/searches (exactmath_worst_cases_test checks every form on them;
// accurate_bounds_test measures them). Built with the native tests, run by
// hand (a minute or so on 4 threads):
//
//   <build>/exactmath-host/tests/exactmath_search_log_exp2 tests/exactmath/host/data/searches [threads]
//
// The searches scan whole sets of arguments with the kernels' fast paths
// (LogPairFast, Exp2PairFast): a lane they leave undecided is one whose
// value lies within about 2^-67 of a midpoint, and only those (about 1 in
// 10000) go on to MPFR, which measures their distance at 256 bits. Where the
// set is small enough the scan is exhaustive:
//  - log-uniforms: the white noise's uniforms n 2^-32, n = 1 .. 2^32 - 1;
//  - log-near-one: 1 + n 2^-52 and 1 - n 2^-53, n = 1 .. 2^32 - 1;
//  - log-sweep-ratios: a/b for whole frequencies a != b in 10 .. 22050 Hz;
// elsewhere it follows the structure of the hard cases or samples:
//  - exp2-tiny: 2^-54 <= |x| <= 2^-45, where 2^x = 1 + x ln 2 + ... has
//    few significant bits after 1: for every midpoint M between doubles in
//    2^x's range, the doubles nearest log2 M (found with MPFR) are the
//    hardest arguments, at most ulp(x) ln 2 / 2 from M;
//  - exp2-sweep: the log sweep's powers index * octaves / (S - 1) for
//    sweeps of whole frequencies 10 .. 22050 Hz, 0.5 .. 120 s, at the
//    usual sample rates, octaves computed as the sweep does (exactmath Log).
// Every list is sorted (hardest first, then by argument) and carries its
// distance as a note, so a run gives the same files.
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "ExactMathInternal.h"
#include "MidpointDistance.h"
#include "MpfrReference.h"

namespace {

enum class Kind { Log, Exp2 };

struct Found {
    double x;
    double distance;
};

// One thread's MPFR numbers (256 bits: every distance kept here is above
// 2^-200).
class Meter {
public:
    Meter() {
        for (mpfr_ptr v : {x_, y_, a_, b_}) mpfr_init2(v, 256);
    }
    ~Meter() {
        for (mpfr_ptr v : {x_, y_, a_, b_}) mpfr_clear(v);
    }
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;
    double Distance(Kind kind, double x) {
        mpfr_set_d(x_, x, MPFR_RNDN);
        if (kind == Kind::Log) {
            mpfr_log(y_, x_, MPFR_RNDN);
        } else {
            mpfr_exp2(y_, x_, MPFR_RNDN);
        }
        return midpoint::RelativeDistance(y_, a_, b_);
    }

private:
    mpfr_t x_, y_, a_, b_;
};

unsigned gThreads = 4;

// Arguments argument(i), i < count, scanned two at a time with the fast
// path; the undecided ones measured, those closer than `keep` kept.
std::vector<Found> Scan(Kind kind, uint64_t count, const std::function<double(uint64_t)>& argument, double keep,
                        uint64_t* undecidedCount) {
    std::vector<Found> found;
    std::mutex mutex;
    uint64_t undecided = 0;
    const uint64_t chunk = 1 << 20;
    mpfrref::ParallelFor<Meter>((count + chunk - 1) / chunk, gThreads, [&](uint64_t c, Meter& meter) {
        std::vector<Found> local;
        uint64_t localUndecided = 0;
        const uint64_t start = c * chunk, end = std::min(count, start + chunk);
        for (uint64_t i = start; i < end; i += 2) {
            const double x0 = argument(i), x1 = i + 1 < end ? argument(i + 1) : x0;
            __m128d y;
            const __m128d x = _mm_set_pd(x1, x0);
            const int mask = kind == Kind::Log ? exactmath::LogPairFast(x, y) : exactmath::Exp2PairFast(x, y);
            if (mask == 0) continue;
            for (int lane = 0; lane < 2; ++lane) {
                if (!(mask & (1 << lane)) || (lane == 1 && i + 1 >= end)) continue;
                const double v = lane ? x1 : x0;
                ++localUndecided;
                const double d = meter.Distance(kind, v);
                if (d > 0 && d < keep) local.push_back({v, d});
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        found.insert(found.end(), local.begin(), local.end());
        undecided += localUndecided;
    });
    *undecidedCount = undecided;
    return found;
}

// The hardest `limit` of found, without repeats, hardest first.
std::vector<Found> Hardest(std::vector<Found> found, size_t limit) {
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.x < b.x;
    });
    found.erase(std::unique(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.x == b.x; }),
                found.end());
    if (found.size() > limit) found.resize(limit);
    return found;
}

void Write(const std::string& path, const std::string& header, const std::vector<Found>& found) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fputs(header.c_str(), file);
    for (const Found& f : found) std::fprintf(file, "%a  2^%.1f\n", f.x, std::log2(f.distance));
    std::fclose(file);
    std::printf("wrote %s: %zu arguments, the closest 2^%.1f\n", path.c_str(), found.size(),
                found.empty() ? 0.0 : std::log2(found.front().distance));
}

std::string Comment(const std::string& text) {
    // "# " before each line of text.
    std::string out = "# ";
    for (char c : text) {
        out += c;
        if (c == '\n') out += "# ";
    }
    return out.substr(0, out.size() - 2);
}

std::string Counts(uint64_t scanned, uint64_t undecided, size_t kept) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%llu arguments scanned, %llu left undecided by the fast path and measured,\n"
                  "the %zu closest kept; the note is each value's distance to the nearest midpoint,\n"
                  "relative to the value.\n",
                  static_cast<unsigned long long>(scanned), static_cast<unsigned long long>(undecided), kept);
    return text;
}

const size_t kKeep = 200;

void LogUniforms(const std::string& dir) {
    const uint64_t count = 0xFFFFFFFFull;
    uint64_t undecided;
    const std::vector<Found> found = Hardest(
        Scan(Kind::Log, count, [](uint64_t i) { return static_cast<double>(i + 1) * 0x1p-32; }, 0x1p-70, &undecided),
        kKeep);
    Write(dir + "/log-uniforms.txt",
          Comment("The white noise's uniforms n 2^-32, n = 1 .. 2^32 - 1 (GaussRandom's radius\n"
                  "arguments), all of them: exactmath_search_log_exp2 (tests/exactmath/host).\n" +
                  Counts(count, undecided, found.size())) + "\n",
          found);
}

void LogNearOne(const std::string& dir) {
    const uint64_t perSide = 0xFFFFFFFFull;
    uint64_t undecided;
    const std::vector<Found> found = Hardest(Scan(Kind::Log, 2 * perSide, [perSide](uint64_t i) {
        const double n = static_cast<double>(i % perSide + 1);
        return i < perSide ? 1 + n * 0x1p-52 : 1 - n * 0x1p-53;
    }, 0x1p-70, &undecided), kKeep);
    Write(dir + "/log-near-one.txt",
          Comment("Next to 1, where log x is about x - 1: 1 + n 2^-52 and 1 - n 2^-53 for\n"
                  "n = 1 .. 2^32 - 1, all of them: exactmath_search_log_exp2 (tests/exactmath/host).\n" +
                  Counts(2 * perSide, undecided, found.size())) + "\n",
          found);
}

void LogSweepRatios(const std::string& dir) {
    const uint64_t side = 22050 - 10 + 1;
    uint64_t undecided;
    const std::vector<Found> found = Hardest(Scan(Kind::Log, side * side, [side](uint64_t i) {
        const double a = static_cast<double>(10 + i / side), b = static_cast<double>(10 + i % side);
        return a == b ? 2.0 : a / b;
    }, 0x1p-70, &undecided), kKeep);
    Write(dir + "/log-sweep-ratios.txt",
          Comment("The sweeps' ratios a/b of whole frequencies a != b in 10 .. 22050 Hz (the\n"
                  "sweep's octaves are log(end/start)/log 2), all of them:\n"
                  "exactmath_search_log_exp2 (tests/exactmath/host).\n" +
                  Counts(side * side, undecided, found.size())) + "\n",
          found);
}

// The doubles nearest log2 M for every midpoint M of 2^x's doubles with
// 2^-54 <= |x| <= 2^-45, and their neighbours.
void Exp2Tiny(const std::string& dir) {
    mpfr_t m, x;
    mpfr_init2(m, 256);
    mpfr_init2(x, 256);
    Meter meter;
    std::vector<Found> found;
    uint64_t midpoints = 0;
    // Above 1: M = 1 + (2i + 1) 2^-53; below: M = 1 - (2i + 1) 2^-54.
    for (int side = 0; side < 2; ++side) {
        for (uint64_t i = 0;; ++i) {
            mpfr_set_ui(m, 2 * i + 1, MPFR_RNDN);
            mpfr_mul_2si(m, m, side == 0 ? -53 : -54, MPFR_RNDN);
            if (side == 0) {
                mpfr_add_ui(m, m, 1, MPFR_RNDN);
            } else {
                mpfr_ui_sub(m, 1, m, MPFR_RNDN);
            }
            mpfr_log2(x, m, MPFR_RNDN);
            const double nearest = mpfr_get_d(x, MPFR_RNDN);
            if (std::fabs(nearest) > 0x1p-45) break;
            ++midpoints;
            double v = std::nextafter(std::nextafter(nearest, -1.0), -1.0);
            for (int k = 0; k < 5; ++k, v = std::nextafter(v, 1.0)) {
                if (std::fabs(v) < 0x1p-54) continue;
                const double d = meter.Distance(Kind::Exp2, v);
                if (d > 0 && d < 0x1p-90) found.push_back({v, d});
            }
        }
    }
    mpfr_clear(m);
    mpfr_clear(x);
    found = Hardest(found, found.size());
    char counts[200];
    std::snprintf(counts, sizeof counts, "%llu midpoints, 5 doubles around each; those closer than 2^-90 kept.\n",
                  static_cast<unsigned long long>(midpoints));
    Write(dir + "/exp2-tiny.txt",
          Comment("2^x for 2^-54 <= |x| <= 2^-45, where 2^x = 1 + x ln 2 + ...: for each\n"
                  "midpoint M between doubles in that range of 2^x (1 + (2i + 1) 2^-53 above 1,\n"
                  "1 - (2i + 1) 2^-54 below), the doubles next to log2 M, which 2^x maps to within\n"
                  "about ulp(x) ln 2 / 2 of M: exactmath_search_log_exp2 (tests/exactmath/host).\n" +
                  std::string(counts) + "The note is each value's distance to the nearest midpoint, relative to the value.\n") +
              "\n",
          found);
}

void Exp2Sweep(const std::string& dir) {
    // Sweeps: (rate, seconds, start, end) from a seeded generator, all
    // their powers; about 2^30 arguments.
    struct Sweep {
        double octavesPerSample;
        uint64_t samples;  // S + 1 powers: index 0 .. S
        uint64_t first;    // the sweep's first argument number
    };
    const double rates[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000};
    std::mt19937_64 rng(0x5eeb0001);
    std::vector<Sweep> sweeps;
    uint64_t total = 0;
    while (total < (1ull << 30)) {
        const double rate = rates[rng() % 10];
        const double seconds = 0.5 + static_cast<double>(rng() % 1196) / 10;  // 0.5 .. 120 s
        const double a = static_cast<double>(10 + rng() % 22041), b = static_cast<double>(10 + rng() % 22041);
        if (a == b) continue;
        const int S = static_cast<int>(std::floor(rate * seconds + 0.5));
        const double octaves = exactmath::Log(std::max(a, b) / std::min(a, b)) / exactmath::Log(2.0);
        sweeps.push_back({octaves / (S - 1), static_cast<uint64_t>(S) + 1, total});
        total += static_cast<uint64_t>(S) + 1;
    }
    uint64_t undecided;
    const std::vector<Found> found = Hardest(Scan(Kind::Exp2, total, [&sweeps](uint64_t i) {
        const auto it = std::upper_bound(sweeps.begin(), sweeps.end(), i,
                                         [](uint64_t v, const Sweep& s) { return v < s.first; }) - 1;
        return static_cast<double>(static_cast<int>(i - it->first)) * it->octavesPerSample;
    }, 0x1p-70, &undecided), kKeep);
    char what[160];
    std::snprintf(what, sizeof what, "%zu sweeps from a seeded generator; ", sweeps.size());
    Write(dir + "/exp2-sweep.txt",
          Comment("The log sweep's powers index * octavesPerSample, index 0 .. S, for sweeps of\n"
                  "whole frequencies 10 .. 22050 Hz (either direction), 0.5 .. 120 s, at 44100 ..\n"
                  "768000 Hz, octaves computed as the sweep does: exactmath_search_log_exp2\n"
                  "(tests/exactmath/host).\n" + std::string(what) + Counts(total, undecided, found.size())) +
              "\n",
          found);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <data/searches> [threads] [search ...]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    if (argc > 2) gThreads = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
    struct Search {
        const char* name;
        void (*run)(const std::string&);
    };
    const Search searches[] = {{"exp2-tiny", Exp2Tiny},         {"exp2-sweep", Exp2Sweep},
                               {"log-uniforms", LogUniforms},   {"log-near-one", LogNearOne},
                               {"log-sweep-ratios", LogSweepRatios}};
    for (const Search& s : searches) {
        bool wanted = argc <= 3;
        for (int i = 3; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], s.name) == 0;
        if (wanted) s.run(dir);
    }
    return 0;
}
