// The getting-started guide, followed as a reader would: its map and data
// saved as the guide says, its commands run, their output compared with
// what the guide shows, and its first host compiled and run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "tools/process.h"

namespace {

// The fenced blocks of a Markdown text, in order.
std::vector<std::string> Blocks(const std::string& text) {
    std::vector<std::string> blocks;
    size_t at = 0;
    while ((at = text.find("\n```", at)) != std::string::npos) {
        size_t start = text.find('\n', at + 1);
        size_t end = text.find("\n```", start);
        if (start == std::string::npos || end == std::string::npos) break;
        blocks.push_back(text.substr(start + 1, end - start));
        at = end + 4;
    }
    return blocks;
}

// The block that begins with `head`; fails the test when there is none.
std::string Block(const std::vector<std::string>& blocks, const std::string& head) {
    for (const std::string& b : blocks)
        if (b.rfind(head, 0) == 0) return b;
    ADD_FAILURE() << "no block begins with " << head;
    return std::string();
}

// What a console block shows after the line "$ `command`", up to the next
// prompt.
std::string Shown(const std::string& block, const std::string& command) {
    size_t at = block.find("$ " + command + "\n");
    if (at == std::string::npos) return std::string();
    size_t start = at + command.size() + 3;
    size_t end = block.find("\n$ ", start - 1);
    return block.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

class GettingStarted : public ::testing::Test {
protected:
    void SetUp() override {
        blocks_ = Blocks(ZelReadFile(std::string(ZEL_DOCS) + "/getting-started.md"));
        ZelWriteFile(dir_ / "orders.map", Block(blocks_, "# The shipped orders of the day"));
        ZelWriteFile(dir_ / "orders.csv", Block(blocks_, "id,customer,amount,status\n"));
    }
    ZelProgramResult Zelrun(const std::vector<std::string>& args) {
        std::vector<std::string> all = {ZELRUN_PATH};
        all.insert(all.end(), args.begin(), args.end());
        return ZelRunProgram(all, dir_.path());
    }
    std::vector<std::string> blocks_;
    ZelScratchDir dir_;
};

TEST_F(GettingStarted, TheFirstMapChecksAndRunsAsShown) {
    std::string session = Block(blocks_, "$ zelrun --check orders.map\n");
    ZelProgramResult check = Zelrun({"--check", "orders.map"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, Shown(session, "zelrun --check orders.map"));

    ZelProgramResult summary = Zelrun({"--summary", "orders.map"});
    EXPECT_EQ(summary.status, 0) << summary.err;
    // Times differ from run to run: compare the table without them.
    auto untimed = [](std::string table) {
        std::string out;
        size_t start = 0;
        while (start < table.size()) {
            size_t end = table.find('\n', start);
            std::string line = table.substr(start, end - start);
            size_t s = line.rfind(" s");
            if (s != std::string::npos && s + 2 == line.size()) line = line.substr(0, line.rfind(' ', s - 1));
            s = line.rfind(" s)");
            if (s != std::string::npos && s + 3 == line.size()) line = line.substr(0, line.rfind('(', s));
            out += line + "\n";
            start = end == std::string::npos ? table.size() : end + 1;
        }
        return out;
    };
    EXPECT_EQ(untimed(summary.out), untimed(Shown(session, "zelrun --summary orders.map")));
    EXPECT_EQ(ZelReadFile(dir_ / "shipped.csv"), Shown(session, "cat shipped.csv"));
}

TEST_F(GettingStarted, AMistakeIsReportedWithItsPlace) {
    std::string map = ZelReadFile(dir_ / "orders.map");
    size_t at = map.find("field amount   = amount");
    ASSERT_NE(at, std::string::npos);
    map.replace(at, 23, "field amount   = ammount");
    ZelWriteFile(dir_ / "orders.map", map);
    std::string session = Block(blocks_, "$ zelrun --check orders.map\norders.map:18:");
    ZelProgramResult check = Zelrun({"--check", "orders.map"});
    EXPECT_EQ(check.status, 3);
    EXPECT_EQ(check.err, Shown(session, "zelrun --check orders.map"));
}

TEST_F(GettingStarted, TheFirstHostBuildsAndRuns) {
    ZelWriteFile(dir_ / "myhost.c", Block(blocks_, "#include \"zel.h\"\n#include <stdio.h>\n"));
    std::vector<std::string> cc = {ZEL_CC, "-std=c11", "-Wall", "-Werror", "-o", dir_ / "myhost", dir_ / "myhost.c",
                                   "-I" ZEL_INCLUDE, "-L" ZEL_LIB, "-lzel", "-Wl,-rpath," ZEL_LIB};
    if (*ZEL_CC_SANITIZE) cc.push_back(ZEL_CC_SANITIZE);  // as the library was built
    ZelProgramResult built = ZelRunProgram(cc);
    ASSERT_EQ(built.status, 0) << built.err;
    ZelProgramResult run = ZelRunProgram({dir_ / "myhost", "orders.map"}, dir_.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "0: Map completed successfully\n");
}

}  // namespace
