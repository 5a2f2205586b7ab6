// SharedTables.h: series coefficients that more than one family uses.
#include "TableGen.h"

namespace tablegen {

Header SharedTables() {
    Header h("SharedTables.h", "Series coefficients that more than one kernel uses.");
    std::vector<std::vector<double>> rows;
    for (unsigned n = 0; n <= 16; ++n) rows.push_back(Parts(Real(1) / Factorial(n), 2));
    h.Comment("1/n! for n = 0..16 as {hi, lo}: hi the nearest double to 1/n!, lo the nearest "
              "double to 1/n! - hi.");
    h.Table("const double kInvFactorial[17][2]", rows, 2);
    return h;
}

}  // namespace tablegen
