// Seeds of fuzz_validators: validator texts of every form, valid and
// rejected, each with pages ('#' lines of blank-separated words) on which
// they find their tuples or look-alikes.

#include <string>
#include <vector>

#include "fuzz/seed_registry.h"

namespace {

void writeValidatorSeeds(const std::string& dir) {
    struct Seed {
        const char* name;
        std::string input;
    };
    // The numbers on the pages are chosen to fit the formulas. In bnms, 119 = 100 + 19 = 100 *
    // 1.19. In bnms5, 172.50 = 100 + 19 + 50 + 3.50, with 100 * 0.19 = 19 and 50 * 0.07 = 3.50. In
    // all-forms, 6 = 2 + 1 + 2 + 1 serves the five-part formula and 2 = 1 + 1 = 1 * 2 the
    // three-part one. Change a number only together with its formula.
    const std::vector<Seed> list = {
        {"range", "0 < Total < 100000\n# Invoice 4711 119,00 100,00 19,00 12/31/2019\n"},
        {"range-pairs", "0<Total<100\n200<Total<300\n# 250 100 99.99 12 0.5 210\n"},
        {"bnms", "Total = Net + Vat && Total = Net * 1.19\n# 119,00 100,00 19,00 7.50 EUR12\n"},
        {"bnms-two",
         "Total=Net+Vat&&Total=Net*1.19\nTotal=Net+Vat&&Total=Net*1.07\n"
         "# 119.00 100.00 19.00\n# 107.00 100.00 7.00 0.00\n"},
        {"bnms5",
         "Total=Net+Vat+Net2+Vat2&&Net*0.19=Vat&&Net2*0.07=Vat2\n"
         "# 172,50 100,00 19,00 50,00 3,50 INV-2019-0042\n"},
        {"all-forms",
         "Total=Net+Vat+Net2+Vat2&&Net*0.5=Vat&&Net2*0.5=Vat2\n"
         "Total=Net+Vat&&Total=Net*2\n0<Rate<1,5\n"
         "# 2.00 2.00 2.00 1.00 1.00 1.00 6.00\n# 0,75 3^50 -17 x0 0\n"},
        {"rejected",
         "100 < Total < 0\n-5<Total<5\n0<total<100\nTotal=Net+Vat&&Total=Vat*1.19\n"
         "Total=Net+Vat&&Total=Net*1\n# 1 2 3\n"},
        {"numbers", "0,5 < Rate < 1,5\n1.000,00<Total<5\n0<Total<\n# 0,75 1,2 3 1.234,56\n"},
        {"never-fires",
         "Total=Net+Vat&&Total=Net*2.5\nTotal=Net+Vat&&Total=Net*1.005\n"
         "Total=Net+Vat+Net2+Vat2&&Net*0.005=Vat&&Net2*0.07=Vat2\n"
         "# 250 100 150 100.5 0.5\n"},
    };
    // The text is written as it stands, without a leading mode or length byte, so a seed can be
    // read and edited as plain text.
    for (const Seed& s : list) seeds::writeSeed(dir, s.name, s.input);
}

}  // namespace

ZNDVR_SEEDS(validators, writeValidatorSeeds);
