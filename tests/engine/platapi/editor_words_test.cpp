// The function names editors know (zelrun's completion list and the map
// grammar's built-ins) are the engine's: every function of the table and
// the functions the compiler knows itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "map_words.h"
#include "platapi/types/functions.h"

TEST(EditorWords, TheFunctionsAreTheEngines) {
    std::vector<std::string> engine = {"lookup", "exists", "count", "sum", "min", "max", "average"};
    for (const zelengine::FunctionDef& f : zelengine::functionTable()) engine.push_back(f.name);
    std::sort(engine.begin(), engine.end());
    std::vector<std::string> editor = ZelrunMapFunctions();
    std::sort(editor.begin(), editor.end());
    EXPECT_EQ(editor, engine);
}

TEST(EditorWords, TheGrammarsBuiltInsAreTheEditorsFunctions) {
    std::ifstream in(ZEL_EDITORS_DIR "/zelmap/syntaxes/zelmap.tmLanguage.json");
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;  // the built-ins' rule: the one list of names that starts with "abs"
    std::string grammar = text.str();
    ASSERT_TRUE(std::regex_search(grammar, m, std::regex(R"re("match": "\\\\b\((abs\|[a-z_|0-9]+)\))re")));
    std::vector<std::string> names;
    std::stringstream list(m[1].str());
    for (std::string name; std::getline(list, name, '|');) names.push_back(name);
    std::sort(names.begin(), names.end());
    std::vector<std::string> editor = ZelrunMapFunctions();
    std::sort(editor.begin(), editor.end());
    EXPECT_EQ(names, editor);
}
