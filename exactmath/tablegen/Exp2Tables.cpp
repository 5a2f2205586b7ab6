// Exp2Tables.h: the 2^x kernel's table of 2^(j/64) and its ln 2.
#include "TableGen.h"

namespace tablegen {

Header Exp2Tables() {
    Header h("Exp2Tables.h", "Tables and constants of the 2^x kernel (Exp2.cpp).");
    h.Comment("2^(j/64) for j = 0..63 as {hi, lo}: hi the nearest double, lo the nearest double "
              "to 2^(j/64) - hi.");
    std::vector<std::vector<double>> rows;
    for (int j = 0; j < 64; ++j) rows.push_back(Parts(Exp2(Real(j) / Real(64)), 2));
    h.Table("alignas(16) const double kExp2Table[64][2]", rows, 2);
    h.Constant("kLn2", Parts(Log(Real(2)), 3),
               "ln 2 as a triple-double: each part the nearest double to what the parts before "
               "leave of ln 2.");
    return h;
}

}  // namespace tablegen
