// docs/map-language.md: its examples compile, and it names every function
// and statement the language has.
#include <gtest/gtest.h>

#include "map_docs_test.h"
#include "map_test_support.h"
#include "platapi/types/functions.h"
#include "platapi/lang/parser.h"

namespace {

// Holds the map language document to the code, with the error check, the function table and the
// keyword list as the references for its text.
TEST(MapLanguageDoc, EveryExampleCompiles) {
    std::vector<maptest::DocExample> examples = maptest::MapDocExamples();
    // Without a floor, an extraction that found nothing would pass the loop below untested.
    ASSERT_GE(examples.size(), 8u);
    for (const maptest::DocExample& e : examples) {
        EXPECT_EQ(maptest::Errors(e.text), "") << "example at docs/map-language.md:" << e.line;
    }
}

TEST(MapLanguageDoc, NamesEveryFunctionAndStatement) {
    std::string doc = maptest::MapLanguageDoc();
    for (const zelengine::FunctionDef& f : zelengine::functionTable()) {
        EXPECT_NE(doc.find(std::string("`") + f.signature + "`"), std::string::npos) << f.name;
    }
    for (const std::string& k : zelengine::CardKeywords()) {
        // Only the opening backtick is matched, so more text may follow the keyword.
        EXPECT_NE(doc.find("`" + k), std::string::npos) << k;
    }
}

}  // namespace
