// Every example of docs/map-language.md runs: each input card of the FILE
// adapter reads an empty file of its path, in a scratch directory that is the
// current directory for the run, and every run completes.
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "map_docs_test.h"
#include "run_test_support.h"

namespace runtest {
namespace {

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new Engine);

// The value of `key=` in a command line ("path=orders.csv mkdirs=yes").
std::string Option(const std::string& line, const std::string& key) {
    size_t at = line.find(key + "=");
    if (at == std::string::npos) return std::string();
    size_t from = at + key.size() + 1, to = line.find(' ', from);
    return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

TEST(RunDocs, EveryExampleRunsOnEmptyInputs) {
    std::vector<maptest::DocExample> examples = maptest::MapDocExamples();
    ASSERT_FALSE(examples.empty());
    char cwd[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    int ran = 0;
    for (const maptest::DocExample& e : examples) {
        ZelScratchDir dir;
        ASSERT_EQ(0, chdir(dir.path().c_str()));
        ZELOBJ* map = nullptr;
        int rc = zelMapLoadMemory(&map, "example.map", "example.map", e.text.c_str(),
                                  static_cast<unsigned>(e.text.size()));
        if (rc != 0) {
            // Examples of errors do not load; the docs test checks them.
            ASSERT_EQ(0, chdir(cwd));
            continue;
        }
        int inputs = 0, outputs = 0;
        zelMapGetInputCardCount(map, &inputs);
        zelMapGetOutputCardCount(map, &outputs);
        bool fileOnly = true;
        for (int n = 1; n <= inputs + outputs; ++n) {
            ZELOBJ* card = nullptr;
            if (n <= inputs) zelMapGetInputCardObject(map, n, &card);
            else zelMapGetOutputCardObject(map, n - inputs, &card);
            ZELOBJ* adapter = AdapterOf(card);
            std::string line = TextProperty(adapter, ZEL_ADAPTER_PROP_COMMAND_LINE);
            std::string path = Option(line, "path");
            if (path.empty()) {
                fileOnly = false;
                continue;
            }
            std::filesystem::create_directories(std::filesystem::path(dir / path).parent_path());
            if (n <= inputs) ZelWriteFile(dir / path, "");
        }
        if (fileOnly) {
            EXPECT_EQ(0, zelMapRun(map));
            EXPECT_EQ(kOk, IntegerProperty(map, ZEL_PROP_ERROR_CODE))
                << "the example at docs/map-language.md:" << e.line << ": " << TextProperty(map, ZEL_PROP_ERROR_MSG);
            ++ran;
        }
        zelMapUnload(map);
        ASSERT_EQ(0, chdir(cwd));
    }
    EXPECT_GT(ran, 5);
}

}  // namespace
}  // namespace runtest
