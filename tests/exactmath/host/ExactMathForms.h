// Every form in which the kernels compute a function, for the native tests:
// the scalar function, SinCos's sine or cosine, each lane of a block's pairs
// (with another argument of the same list as the other lane; for LogBlock
// and Exp2Block each lane at either width), a block of one argument (the
// odd tail), and the accurate phase on its own (for the sine and cosine
// also their last, triple-double stage on its own). Checking each
// against MPFR, and saying compactly which arguments each form got wrong.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ExactMathInternal.h"
#include "MpfrReference.h"

namespace forms {

using mpfrref::Function;

// y[i] = the form's value at x[i].
struct Form {
    std::string name;
    std::function<void(const std::vector<double>& x, std::vector<double>& y)> evaluate;
};

// A block kernel over the arguments laid out two by two: x[i] in `lane`,
// x[i + 1] (cyclically) in the other, so every argument is computed in that
// lane beside another argument of the same kind; y[i] is x[i]'s lane.
using Block = std::function<void(const double* x, double* y, unsigned count)>;
inline Form InLane(const std::string& name, Block block, int lane) {
    return Form{name + " lane " + std::to_string(lane), [block, lane](const std::vector<double>& x, std::vector<double>& y) {
                    const size_t n = x.size();
                    std::vector<double> pairs(2 * n), out(2 * n);
                    for (size_t i = 0; i < n; ++i) {
                        pairs[2 * i + lane] = x[i];
                        pairs[2 * i + 1 - lane] = x[(i + 1) % n];
                    }
                    block(pairs.data(), out.data(), static_cast<unsigned>(2 * n));
                    for (size_t i = 0; i < n; ++i) y[i] = out[2 * i + lane];
                }};
}

// The same for kernels that take `width` lanes at a time (LogBlock and
// Exp2Block: four with AVX2, two without): x[i] in lane `lane` of a group of
// `width`, the group's other lanes its neighbours in the list; `wide` says
// whether the four-lane path may be used (UseWidePaths).
inline Form InLanes(const std::string& name, Block block, int lane, int width, bool wide) {
    return Form{name + (wide ? " four lanes, lane " : " two lanes, lane ") + std::to_string(lane),
                [block, lane, width, wide](const std::vector<double>& x, std::vector<double>& y) {
                    const size_t n = x.size();
                    std::vector<double> groups(width * n), out(width * n);
                    for (size_t i = 0; i < n; ++i) {
                        for (int l = 0; l < width; ++l) groups[width * i + l] = x[(i + (l - lane + width) % width) % n];
                    }
                    exactmath::UseWidePaths(wide);
                    block(groups.data(), out.data(), static_cast<unsigned>(width * n));
                    exactmath::UseWidePaths(true);
                    for (size_t i = 0; i < n; ++i) y[i] = out[width * i + lane];
                }};
}

// Every lane of a block kernel at both widths (the four-lane path only where
// the processor has AVX2).
inline void AddLanes(std::vector<Form>& forms, const std::string& name, Block block) {
    for (int lane = 0; lane < 2; ++lane) forms.push_back(InLanes(name, block, lane, 2, false));
    if (!exactmath::UseWidePaths(true)) return;
    for (int lane = 0; lane < 4; ++lane) forms.push_back(InLanes(name, block, lane, 4, true));
}

inline Form Scalar(const std::string& name, std::function<double(double)> f) {
    return Form{name, [f](const std::vector<double>& x, std::vector<double>& y) {
                    for (size_t i = 0; i < x.size(); ++i) y[i] = f(x[i]);
                }};
}

// A block of one argument: the odd tail of a block.
inline Form Alone(const std::string& name, Block block) {
    return Form{name + " of one", [block](const std::vector<double>& x, std::vector<double>& y) {
                    for (size_t i = 0; i < x.size(); ++i) block(&x[i], &y[i], 1);
                }};
}

inline std::vector<Form> FormsOf(Function f) {
    using namespace exactmath;
    const Block sinCosSine = [](const double* x, double* y, unsigned n) {
        std::vector<double> cosine(n);
        SinCosBlock(x, y, cosine.data(), n);
    };
    const Block sinCosCosine = [](const double* x, double* y, unsigned n) {
        std::vector<double> sine(n);
        SinCosBlock(x, sine.data(), y, n);
    };
    switch (f) {
        case Function::Sin:
            return {Scalar("Sin", Sin),
                    Scalar("SinCos sine", [](double x) { double s, c; SinCos(x, s, c); return s; }),
                    InLane("SinBlock", SinBlock, 0), InLane("SinBlock", SinBlock, 1), Alone("SinBlock", SinBlock),
                    InLane("SinCosBlock sine", sinCosSine, 0), InLane("SinCosBlock sine", sinCosSine, 1),
                    Alone("SinCosBlock sine", sinCosSine), Scalar("SinAccurate", SinAccurate),
                    Scalar("SinTripleDouble", SinTripleDouble)};
        case Function::Cos:
            return {Scalar("Cos", Cos),
                    Scalar("SinCos cosine", [](double x) { double s, c; SinCos(x, s, c); return c; }),
                    InLane("SinCosBlock cosine", sinCosCosine, 0), InLane("SinCosBlock cosine", sinCosCosine, 1),
                    Alone("SinCosBlock cosine", sinCosCosine), Scalar("CosAccurate", CosAccurate),
                    Scalar("CosTripleDouble", CosTripleDouble)};
        case Function::Log: {
            std::vector<Form> forms{Scalar("Log", Log), Alone("LogBlock", LogBlock), Scalar("LogAccurate", LogAccurate)};
            AddLanes(forms, "LogBlock", LogBlock);
            return forms;
        }
        case Function::Exp2: {
            std::vector<Form> forms{Scalar("Exp2", Exp2), Alone("Exp2Block", Exp2Block),
                                    Scalar("Exp2Accurate", Exp2Accurate)};
            AddLanes(forms, "Exp2Block", Exp2Block);
            return forms;
        }
    }
    return {};
}

// The forms' mismatches against the references. The report has a line
// per set of forms that got the same arguments wrong (usually all of them
// or none): "Sin, SinCos sine, ...: 4 of 41692 wrong: x -> got (MPFR want),
// ..." with the first few.
struct Outcome {
    long wrong = 0;  // over all forms
    std::string report;
};

inline Outcome Check(Function f, const std::vector<double>& x, const std::vector<double>& want,
                     unsigned shown = 4) {
    struct Group {
        std::string forms;
        std::vector<size_t> wrong;
        std::vector<double> got;  // of the first form, at the first `shown` arguments
    };
    std::vector<Group> groups;
    Outcome outcome;
    std::vector<double> y(x.size());
    for (const Form& form : FormsOf(f)) {
        form.evaluate(x, y);
        std::vector<size_t> wrong;
        for (size_t i = 0; i < x.size(); ++i) {
            if (!mpfrref::Same(y[i], want[i])) wrong.push_back(i);
        }
        if (wrong.empty()) continue;
        outcome.wrong += static_cast<long>(wrong.size());
        bool joined = false;
        for (Group& g : groups) {
            if (g.wrong == wrong) {
                g.forms += ", " + form.name;
                joined = true;
                break;
            }
        }
        if (!joined) {
            Group g{form.name, wrong, {}};
            for (size_t k = 0; k < wrong.size() && k < shown; ++k) g.got.push_back(y[wrong[k]]);
            groups.push_back(g);
        }
    }
    for (const Group& g : groups) {
        char line[200];
        std::snprintf(line, sizeof line, ": %zu of %zu wrong: ", g.wrong.size(), x.size());
        outcome.report += g.forms + line;
        for (size_t k = 0; k < g.got.size(); ++k) {
            const size_t i = g.wrong[k];
            std::snprintf(line, sizeof line, "%s%a -> %a (MPFR %a)", k ? ", " : "", x[i], g.got[k], want[i]);
            outcome.report += line;
        }
        outcome.report += g.wrong.size() > g.got.size() ? ", ...\n" : "\n";
    }
    return outcome;
}

}  // namespace forms
