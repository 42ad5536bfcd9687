// Writes a profile's synthetic documents as POS files (pages from 1) into a
// directory, with truth.tsv beside them: per document and field its set,
// vendor, field id and name, printed value and page. Tests that read POS
// files (the Java end-to-end test) run it as a fixture step.
//
//   zandavor_write_pos <cycle|invoice> <directory>

#include <cstdio>
#include <fstream>
#include <string>

#include "pos_writer.h"
#include "synthetic_invoices.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <cycle|invoice> <directory>\n", argv[0]);
        return 2;
    }
    const std::string profileName = argv[1];
    if (profileName != "cycle" && profileName != "invoice") {
        std::fprintf(stderr, "unknown profile <%s>\n", argv[1]);
        return 2;
    }
    const synthetic::Profile profile =
        profileName == "cycle" ? synthetic::Profile::LearningCycle : synthetic::Profile::Invoice;
    const std::string dir = argv[2];
    std::ofstream truth(dir + "/truth.tsv", std::ios::binary | std::ios::trunc);
    if (!truth) {
        std::fprintf(stderr, "cannot write %s/truth.tsv\n", dir.c_str());
        return 1;
    }
    truth << "file\tset\tvendor\tfield\tname\tprinted\tpage\n";
    for (const synthetic::SyntheticDocument& d : synthetic::generate(profile)) {
        std::string base = d.document.GetDocumentFileName();
        base = base.substr(0, base.rfind('.')) + ".pos";
        if (!synthetic::writePosFile(dir + "/" + base, d.document)) {
            std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), base.c_str());
            return 1;
        }
        for (const synthetic::FieldTruth& t : d.truth)
            truth << base << '\t' << (d.learning ? "learn" : "unseen") << '\t' << d.vendorId << '\t'
                  << t.id << '\t' << t.name << '\t' << t.printed << '\t' << t.page << '\n';
    }
    truth.flush();
    return truth ? 0 : 1;
}
