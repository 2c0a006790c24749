// The bundled examples run as a user runs them: each example map with
// zelrun on its sample data in a fresh folder, its outputs compared with the
// expected ones, and the C host examples on a map of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "tools/process.h"

namespace {

namespace fs = std::filesystem;

class Examples : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(ZEL_EXAMPLE_MAPS, dir_.path(), fs::copy_options::recursive);
        fs::create_directories(dir_ / "out");
    }
    ZelProgramResult Zelrun(std::vector<std::string> args) {
        args.insert(args.begin(), ZELRUN_PATH);
        return ZelRunProgram(args, dir_.path());
    }
    ZelScratchDir dir_;
};

// Every file of expected/<map>/ equals the one the map wrote to out/ (with
// the folder the maps ran in left out, as a reader's would differ). The maps
// run in the order of their names, so that sqlite_import reads the table
// sqlite_export created and filled (without any set-up: the SQLITE plug-in
// is found beside libzel, and the database and table are created).
TEST_F(Examples, EveryExampleMapWritesTheExpectedOutputs) {
    ASSERT_FALSE(ZelFileExists(dir_ / "data/shop.db"));
    std::vector<fs::path> maps;
    for (const auto& expected : fs::directory_iterator(ZEL_EXAMPLES_EXPECTED)) maps.push_back(expected.path());
    std::sort(maps.begin(), maps.end());
    ASSERT_EQ(maps.size(), 8u);
    for (const fs::path& expected : maps) {
        std::string map = expected.filename().string() + ".map";
        ZelProgramResult r = Zelrun({"--quiet", map});
        EXPECT_EQ(r.status, 0) << map << ": " << r.err;
        EXPECT_EQ(r.err, "") << map;
        for (const auto& file : fs::directory_iterator(expected)) {
            std::string name = file.path().filename().string();
            std::string written = ZelReadFile(dir_ / ("out/" + name));
            for (size_t at; (at = written.find(dir_.path() + "/")) != std::string::npos;)
                written.erase(at, dir_.path().size() + 1);
            EXPECT_EQ(written, ZelReadFile(file.path().string())) << map << ": " << name;
        }
    }
}

TEST_F(Examples, TheCHostRunsPausesContinuesAndAborts) {
    ZelProgramResult run = ZelRunProgram({ZEL_HOST_RUN_PATH, "daily_orders.map"}, dir_.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (const char* line : {"loaded daily_orders.map", "  input card 1: Orders", "  output card 3: Rejects",
                             "paused after ", "continued", "result 0: ", "audit document, "})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;

    ZelWriteFile(dir_ / "out/shipped.csv", "kept\n");
    ZelProgramResult aborted = ZelRunProgram({ZEL_HOST_RUN_PATH, "daily_orders.map", "--abort"}, dir_.path());
    EXPECT_EQ(aborted.status, 0) << aborted.out << aborted.err;
    EXPECT_NE(aborted.out.find("aborted"), std::string::npos) << aborted.out;
    EXPECT_EQ(ZelReadFile(dir_ / "out/shipped.csv"), "kept\n") << "an aborted run leaves the target as it was";
}

TEST_F(Examples, TheToolboxTourRuns) {
    ZelProgramResult r = ZelRunProgram({ZEL_EXAMPLE_HOST_PATH});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
}

}  // namespace
