#ifndef ZANDAVOR_TESTS_README_QUOTE_H
#define ZANDAVOR_TESTS_README_QUOTE_H

// README.md quotes examples that tests build and run. The example sits in
// its test's source between "// README <name> begin" and "// README <name>
// end"; README.md holds it as the one C++ block after "<!-- README <name>:".
// The check fails when the two copies differ.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "test_support.h"

namespace readme_quote {

// The lines between the markers in `text`, each with its line end.
inline std::string between(const std::string& text, const std::string& begin,
                           const std::string& end) {
    std::istringstream in(text);
    std::string line;
    std::string out;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside) {
            inside = line == begin;
            continue;
        }
        if (line == end) return out;
        out += line + "\n";
    }
    return "";  // a marker is missing
}

// `sourceFile` is the test's __FILE__, in tests/<folder>/ below the root
// that holds README.md.
inline void expectQuoted(const std::string& sourceFile, const std::string& name) {
    const std::filesystem::path here = sourceFile;
    const std::filesystem::path root = here.parent_path().parent_path().parent_path();
    const std::string source = test_support::readFile(here.string());
    const std::string readme = test_support::readFile((root / "README.md").string());
    ASSERT_FALSE(source.empty()) << here;
    ASSERT_FALSE(readme.empty()) << "README.md not found beside tests/";
    const std::string example =
        between(source, "// README " + name + " begin", "// README " + name + " end");
    ASSERT_FALSE(example.empty());
    const std::string quoted = between(
        readme.substr(std::min(readme.find("<!-- README " + name + ":"), readme.size())),
        "```cpp", "```");
    EXPECT_EQ(quoted, example) << "README.md's " << name << " differs from "
                               << (here.parent_path().parent_path().filename() /
                                   here.parent_path().filename() / here.filename())
                                      .generic_string()
                               << "; copy it over";
}

}  // namespace readme_quote

#endif
