// Every form of the kernels against MPFR on the hard-to-round arguments:
// the CORE-MATH project's worst-case lists of sin, cos, log and exp2
// (data/worst-cases, with the published Lefevre-Muller worst cases among
// them) and the lists of our own searches (data/searches). The exact value
// of f at such an argument lies so close to a midpoint between two doubles
// (as close as 2^-112.4 to 2^-115.0 relative, by function) that only an
// evaluation at least that accurate rounds it correctly. A failure lists,
// for each form, how many arguments it rounded wrong and the first few.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ArgumentLists.h"
#include "ExactMathForms.h"
#include "MpfrReference.h"

namespace {

using mpfrref::Function;

const std::string kData = PARVEX_EXACTMATH_DATA;

void CheckList(Function f, const std::vector<double>& x, const std::string& what) {
    const std::vector<double> want = mpfrref::References(f, x);
    const forms::Outcome outcome = forms::Check(f, x, want);
    EXPECT_EQ(outcome.wrong, 0) << what << ": " << x.size() << " arguments, rounded wrong:\n"
                                << outcome.report;
}

struct WorstCaseList {
    Function function;
    size_t arguments;
};

void PrintTo(const WorstCaseList& list, std::ostream* out) { *out << mpfrref::NameOf(list.function); }

class WorstCases : public testing::TestWithParam<WorstCaseList> {};

TEST_P(WorstCases, EveryFormRoundsEveryArgumentCorrectly) {
    const Function f = GetParam().function;
    const std::string path = kData + "/worst-cases/" + mpfrref::NameOf(f) + ".wc.gz";
    const std::vector<double> x = lists::Read(path);
    ASSERT_EQ(x.size(), GetParam().arguments) << path;
    CheckList(f, x, std::string(mpfrref::NameOf(f)) + ".wc.gz");
}

INSTANTIATE_TEST_SUITE_P(CoreMath, WorstCases,
                         testing::Values(WorstCaseList{Function::Sin, 41692}, WorstCaseList{Function::Cos, 39859},
                                         WorstCaseList{Function::Log, 134956},
                                         WorstCaseList{Function::Exp2, 71621}),
                         [](const testing::TestParamInfo<WorstCaseList>& info) {
                             return std::string(mpfrref::NameOf(info.param.function));
                         });

// data/searches/<function>-<what>.txt: arguments our own searches found
// near rounding boundaries (see the README there).
TEST(OwnSearches, EveryFormRoundsEveryArgumentCorrectly) {
    size_t files = 0;
    for (Function f : {Function::Sin, Function::Cos, Function::Log, Function::Exp2}) {
        for (const std::string& path :
             lists::FilesStartingWith(kData + "/searches", std::string(mpfrref::NameOf(f)) + "-")) {
            const std::vector<double> x = lists::Read(path);
            EXPECT_FALSE(x.empty()) << path;
            CheckList(f, x, path);
            ++files;
        }
    }
    EXPECT_GT(files, 0u) << "no list in " << kData << "/searches";
}

}  // namespace
