/*
 * Reads the map language document from the directory in ZEL_MAP_DOCS and cuts its fenced map
 * blocks into examples that tests can compile or load.
 */
#ifndef ZEL_TESTS_ENGINE_PLATAPI_MAP_DOCS_TEST_H
#define ZEL_TESTS_ENGINE_PLATAPI_MAP_DOCS_TEST_H

// The examples of docs/map-language.md: every ```map block, with the line
// where it starts.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace maptest {

struct DocExample {
    int line = 0;
    std::string text;
};

inline std::string MapLanguageDoc() {
    std::ifstream in(std::string(ZEL_MAP_DOCS) + "/map-language.md");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<DocExample> MapDocExamples() {
    std::vector<DocExample> out;
    std::istringstream doc(MapLanguageDoc());
    std::string line;
    int n = 0;
    DocExample* open = nullptr;
    while (std::getline(doc, line)) {
        ++n;
        if (!open && line == "```map") {
            out.push_back(DocExample{n + 1, std::string()});
            // Stays valid because nothing is pushed until the closing fence resets it.
            open = &out.back();
        } else if (open && line == "```") {
            open = nullptr;
        } else if (open) {
            open->text += line + "\n";
        }
    }
    return out;
}

}  // namespace maptest

#endif
